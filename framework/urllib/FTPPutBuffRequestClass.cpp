/*
 * Feeds an FTP upload from the caller's memory, using the byte count so far as the read offset.
 */
#include "framework/urllib/FTPPutBuffRequestClass.h"

#include <algorithm>
#include <cstring>

namespace URLLIB {

FTPPutBuffRequestClass::FTPPutBuffRequestClass(const std::string& url, const char* data,
                                               size_t size, bool wait, const SessionId* session,
                                               const char* temporary_name)
    : FTPPutRequestClass(url, wait, session, kTypePutBuffer, temporary_name),
      m_data(data),
      m_size(size) {}

size_t FTPPutBuffRequestClass::read_data(char* buffer, size_t capacity) {
    // Copies at most what is left. With 10 bytes and a capacity of 4, the calls return 4, 4, 2 and
    // then 0, which ends the upload.
    const size_t n = std::min(capacity, m_size - static_cast<size_t>(m_byte_count));
    std::memcpy(buffer, m_data + m_byte_count, n);
    m_byte_count += n;
    return n;
}

}  // namespace URLLIB
