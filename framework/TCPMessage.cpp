#include "framework/TCPMessage.h"

#include <cstring>

#include "framework/NullPointerException.h"

namespace ONX {

namespace {

// The size, once the bytes are known to be there: nothing is allocated
// for a message that is refused.
std::uint32_t checked_size(const std::uint8_t* bytes, std::uint32_t size) {
    if (bytes == nullptr) {
        throw NullPointerException(__FILE__, __LINE__);
    }
    if (size == 0) {
        throw TCPMessageEmptyBufferException(__FILE__, __LINE__);
    }
    return size;
}

}  // namespace

TCPMessage::TCPMessage(const std::uint8_t* bytes, std::uint32_t size)
    : m_bytes(new std::uint8_t[checked_size(bytes, size)]), m_size(size) {
    std::memcpy(m_bytes.get(), bytes, size);
}

bool TCPMessage::whole_message_written(std::uint32_t n) {
    if (n > m_size - m_write_offset) {
        throw TCPMessageBufferOverflowException(__FILE__, __LINE__);
    }
    m_write_offset += n;
    return m_write_offset == m_size;
}

}  // namespace ONX
