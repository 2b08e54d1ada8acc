/*
 * Feeds an FTP upload from a local file. prepare opens the file in binary mode before the shared
 * upload setup, read_data copies it in chunks, and the destructor closes whatever is still open.
 */
#include "framework/urllib/FTPPutFileRequestClass.h"

#include <errno.h>

#include "framework/urllib/Internal.h"

namespace URLLIB {

FTPPutFileRequestClass::FTPPutFileRequestClass(const std::string& url,
                                               const std::string& local_path, bool wait,
                                               const SessionId* session, const char* temporary_name)
    : FTPPutRequestClass(url, wait, session, kTypePutFile, temporary_name),
      m_path(local_path),
      m_file(nullptr) {}

FTPPutFileRequestClass::~FTPPutFileRequestClass() {
    // A failed close can only be logged here, because a destructor has no result to give.
    if (m_file != nullptr && std::fclose(m_file) != 0) {
        urllib_log(4, "urllib: closing file handle to %s failed (%d)", m_path.c_str(), errno);
    }
}

bool FTPPutFileRequestClass::prepare() {
    // Binary mode keeps the bytes unchanged where text mode would translate line ends. The file is
    // opened first, so a missing file fails before any session option is set.
    m_file = std::fopen(m_path.c_str(), "rb");
    if (m_file == nullptr) {
        urllib_log(4, "urllib: failed to open file %s (%d)", m_path.c_str(), errno);
        return false;
    }
    return FTPPutRequestClass::prepare();
}

size_t FTPPutFileRequestClass::read_data(char* buffer, size_t capacity) {
    size_t n = std::fread(buffer, 1, capacity, m_file);
    // A short read is normal at the end of the file. Only a stream error aborts, and
    // CURL_READFUNC_ABORT tells libcurl to stop the transfer.
    if (n < capacity && std::ferror(m_file)) {
        urllib_log(4, "urllib: read file failed to %s (%d)", m_path.c_str(), errno);
        return CURL_READFUNC_ABORT;
    }
    m_byte_count += n;
    return n;
}

}  // namespace URLLIB
