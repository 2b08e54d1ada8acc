/*
 * Holds one connection's received bytes in a single growable block and cuts whole frames out of
 * it. Receivers write through prepare and commit, or append; next() reads a header at m_offset,
 * returns false until the full payload is held, then copies and checks it and advances the offset.
 * prepare reclaims consumed space before growing, and clear or a drained oversized block gives
 * memory back.
 */
#include "kpxapi/tcpmsg/FrameBuffer.h"

#include <cstring>

#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"

namespace TCPMSG {

namespace {

// Consumed space is moved out only past 64 KB and only when it exceeds half of what is held, so
// the memmove is rare; example: offset 70000, end 100000 moves 30000 bytes to the front.
constexpr std::size_t kCompactOffset = 0x10000;
// A buffer grown beyond this by a large frame is given back once empty.
constexpr std::size_t kKeepCapacity = 0x40000;

}  // namespace

char* FrameBuffer::prepare(std::size_t size) {
    if (m_offset == m_end) {
        m_offset = m_end = 0;
    } else if (m_offset > kCompactOffset && m_offset > (m_end >> 1)) {
        std::memmove(m_data.get(), m_data.get() + m_offset, m_end - m_offset);
        m_end -= m_offset;
        m_offset = 0;
    }
    if (m_capacity - m_end < size) {
        reserve(m_end + size);
    }
    return m_data.get() + m_end;
}

void FrameBuffer::commit(std::size_t count) {
    m_end += count;
}

void FrameBuffer::append(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::memcpy(prepare(size), data, size);
    commit(size);
}

void FrameBuffer::reserve(std::size_t capacity) {
    // Growth starts at 4096 and doubles until it fits; example: end 3000 plus a 20000-byte request
    // asks for 23000 and goes 4096, 8192, 16384, 32768.
    std::size_t grown = m_capacity < 4096 ? 4096 : m_capacity;
    while (grown < capacity) {
        grown *= 2;
    }
    std::unique_ptr<char[]> data(new char[grown]);
    if (m_end > m_offset) {
        std::memcpy(data.get(), m_data.get() + m_offset, m_end - m_offset);
    }
    m_end -= m_offset;
    m_offset = 0;
    m_data = std::move(data);
    m_capacity = grown;
}

bool FrameBuffer::next(std::string* message) {
    const std::size_t held = m_end - m_offset;
    if (held < Frame::kHeaderSize) {
        return false;
    }
    const unsigned char* header = reinterpret_cast<const unsigned char*>(m_data.get() + m_offset);
    std::uint8_t checksum = 0;
    std::uint32_t length = 0;
    Frame::read_header(header, &checksum, &length);
    // A partial payload stays in place for the next receive; nothing is consumed.
    if (held - Frame::kHeaderSize < length) {
        return false;
    }
    const char* payload = m_data.get() + m_offset + Frame::kHeaderSize;
    // Copied and summed in one pass; a payload that fails is in *message
    // too, but the caller drops it with the connection.
    message->resize(length);
    if (Frame::copy_and_checksum(&(*message)[0], payload, length) != checksum) {
        clear();
        throw InvalidMsgException("ConnectionImpl::message_from_input_buff:string check failed",
                                  checksum);
    }
    m_offset += Frame::kHeaderSize + length;
    if (m_offset == m_end && m_capacity > kKeepCapacity) {
        clear();
    }
    return true;
}

void FrameBuffer::clear() {
    m_offset = m_end = 0;
    if (m_capacity > kKeepCapacity) {
        m_data.reset();
        m_capacity = 0;
    }
}

}  // namespace TCPMSG
