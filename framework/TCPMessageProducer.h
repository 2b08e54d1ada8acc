#pragma once

#include <cstdint>
#include <memory>

#include "framework/Exception.h"
#include "framework/LogHandle.h"
#include "framework/TCPConnection.h"

namespace ONX {

class CommandConsumer;

ONX_PLAIN_EXCEPTION(
    TCPMessageLengthSizeException,
    "TCPMessageLengthSizeException: An invalid integer size is being used for message length");

// Reads what arrives on one connection into a receive buffer of fixed size,
// cuts it into messages and hands each complete one, as a new TCPMessage,
// to its component's process_tcp_message, on the calling thread and before
// read_tcp_connection returns. The component owns each message from that
// call on. The component calls read_tcp_connection from its
// process_tcp_read.
//
// Framings:
// - newline: a message ends with, and includes, a line feed; carriage
//   returns and every other byte value are ordinary data;
// - length: each message carries its total length (the field itself and
//   whatever precedes it included) in a field of `length size` bytes at
//   `length offset` from its start, as decimal text or as an unsigned
//   little-endian integer (a field of 8 bytes is read as its first 4).
//
// A message must fit in the buffer. A length below the field's size (or 0),
// a length above the buffer size, and a buffer filled without a complete
// message all log ERR_10535 and disconnect the connection; the reader must
// then be reset before it is used again.
//
// An exception from process_tcp_message passes out of read_tcp_connection;
// that message counts as delivered, and the messages behind it are
// delivered by the next call. The component may reset or delete the reader
// from inside process_tcp_message. No lock: used on the thread that
// receives the connection's read events.
class TCPMessageProducer {
public:
    // Newline framing.
    TCPMessageProducer(CommandConsumer* consumer, TCPConnection* connection,
                       std::uint32_t buffer_size);
    // Length framing. Throws TCPMessageLengthSizeException (ERR_10543) for a
    // binary field of other than 1, 2, 4 or 8 bytes.
    TCPMessageProducer(CommandConsumer* consumer, TCPConnection* connection,
                       std::uint32_t length_offset, std::uint32_t length_size, bool ascii,
                       std::uint32_t buffer_size);
    virtual ~TCPMessageProducer();
    TCPMessageProducer(const TCPMessageProducer&) = delete;
    TCPMessageProducer& operator=(const TCPMessageProducer&) = delete;

    // Reads once and delivers every complete message. *state is what the
    // connection's read reported, or DISCONNECTED after a framing error.
    virtual void read_tcp_connection(TCPConnectionState* state);
    // Binds the reader to connection and forgets every buffered byte.
    virtual void reset(TCPConnection* connection);

private:
    // Each returns false when the reader was deleted inside a delivery.
    bool parse(TCPConnectionState* state);
    bool parse_using_newline(TCPConnectionState* state);
    bool parse_using_length(TCPConnectionState* state);
    // Hands the message of length bytes at m_read_pos to the component.
    bool deliver(std::uint32_t length);
    std::uint32_t length_field() const;
    void shift_left();
    void fail(std::uint64_t length, const char* text, TCPConnectionState* state);

    TCPConnection* m_connection;
    LogHandle m_log_handle;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint32_t m_buffer_size;
    std::uint32_t m_unparsed = 0;
    std::uint32_t m_write_pos = 0;
    std::uint32_t m_read_pos = 0;
    std::uint32_t m_length_offset = 0;
    std::uint32_t m_length_size = 0;
    std::uint32_t m_message_length = 0;
    bool m_ascii = false;
    bool m_length_known = false;
    CommandConsumer* m_consumer;
    bool m_newline;
    // A parse was cut short by a throwing component: complete messages may
    // still wait in the buffer.
    bool m_parse_pending = false;
    // Set during a delivery; the destructor clears what it points to.
    bool* m_alive = nullptr;
};

}  // namespace ONX
