/*
 * Copies each chunk of a download to the next free place of a fixed buffer and counts its bytes.
 * finish then stores that count where the caller asked, before the base finish runs.
 */
#include "framework/urllib/BuffRequestClass.h"

#include <cstring>

namespace URLLIB {

BuffRequestClass::BuffRequestClass(const std::string& url, char* buffer, size_t capacity,
                                   uint64_t* byte_count, bool wait, const SessionId* session,
                                   int32_t type)
    : RequestClass(url, wait, session, type),
      m_cursor(buffer),
      m_buffer(buffer),
      m_capacity(capacity),
      m_count_out(byte_count) {}

size_t BuffRequestClass::write_data(const char* data, size_t length) {
    // The room left is the capacity minus the bytes already copied. With 100 of 100 bytes used, a
    // 1-byte chunk gets 0, and that stops the transfer.
    if (length > m_capacity - static_cast<size_t>(m_cursor - m_buffer)) {
        return 0;
    }
    std::memcpy(m_cursor, data, length);
    m_cursor += length;
    m_byte_count += length;
    return length;
}

bool BuffRequestClass::finish() {
    // Stored before the completion message goes, so that its receiver finds
    // the count in place.
    if (m_count_out != nullptr) {
        *m_count_out = m_byte_count;
    }
    return RequestClass::finish();
}

}  // namespace URLLIB
