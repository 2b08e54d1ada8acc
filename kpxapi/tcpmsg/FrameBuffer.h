#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace TCPMSG {

// Received bytes of one connection and the cutting of them into messages.
// Bytes are received straight into the free tail (prepare, then commit) and
// consumed in place: the read offset moves forward and payloads are copied
// out. Consumed bytes are dropped when everything is consumed, or when more
// than 64 KB and more than half the held bytes are consumed.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Room for at least size more bytes at the end; returns where they go.
    char* prepare(std::size_t size);
    // Makes count bytes written at prepare's pointer part of the buffer.
    void commit(std::size_t count);
    // prepare + copy + commit.
    void append(const void* data, std::size_t size);

    // Takes the next complete frame: true with its payload in *message (empty
    // for the disconnect notice), false when no complete frame is held.
    // A frame whose checksum does not match empties the buffer and throws
    // InvalidMsgException "ConnectionImpl::message_from_input_buff:string
    // check failed" with the header's checksum byte as the code; *message
    // then holds that frame's payload.
    bool next(std::string* message);

    // Forgets every held byte (and gives back a large block).
    void clear();

    std::size_t buffered() const { return m_end - m_offset; }

private:
    void reserve(std::size_t capacity);

    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_offset = 0;  // first byte not yet consumed
    std::size_t m_end = 0;     // one past the last byte received
};

}  // namespace TCPMSG
