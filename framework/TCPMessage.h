#pragma once

#include <cstdint>
#include <memory>

#include "framework/Exception.h"

namespace ONX {

ONX_PLAIN_EXCEPTION(
    TCPMessageEmptyBufferException,
    "TCPMessageEmptyBufferException: An empty TCPMessage internal buffer has been detected");
ONX_PLAIN_EXCEPTION(
    TCPMessageBufferOverflowException,
    "TCPMessageBufferOverflowException: An overflow has occured in the TCPMessage's internal "
    "buffer");

class TCPMessageQueue;

// An owned copy of one message's bytes with a write offset: how much of it
// has gone out so far. A message received by a framed reader is handed to
// its component, which deletes it; a message a queued writer could not send
// at once waits in its queue. The write offset never passes the size.
// Not thread-safe; used on one scheduler thread at a time.
class TCPMessage {
public:
    // Copies size bytes. Throws NullPointerException for a null pointer, then
    // TCPMessageEmptyBufferException for a size of 0.
    TCPMessage(const std::uint8_t* bytes, std::uint32_t size);
    virtual ~TCPMessage() = default;
    TCPMessage(const TCPMessage&) = delete;
    TCPMessage& operator=(const TCPMessage&) = delete;

    // The whole message, whatever has been written.
    const std::uint8_t* buffer() const { return m_bytes.get(); }
    std::uint32_t buffer_size() const { return m_size; }

    // Accounts for n more bytes written; true when the whole message has now
    // been written. When n would take the offset past the size it throws
    // TCPMessageBufferOverflowException and the offset stays as it was.
    bool whole_message_written(std::uint32_t n);

    // The first byte not yet written and how many are left.
    const std::uint8_t* write_buffer() const { return m_bytes.get() + m_write_offset; }
    std::uint32_t write_length() const { return m_size - m_write_offset; }

private:
    friend class TCPMessageQueue;

    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint32_t m_size;
    std::uint32_t m_write_offset = 0;
    TCPMessage* m_next = nullptr;  // the link while the message stands in a queue
};

}  // namespace ONX
