/*
 * Saves a download to a local file. prepare creates the file or empties it, write_data appends
 * each chunk, and finish closes the file so that a late write error still fails the request. The
 * destructor closes a file left open when finish never ran.
 */
#include "framework/urllib/FileRequestClass.h"

#include <errno.h>

#include <filesystem>

#include "framework/urllib/Internal.h"

namespace URLLIB {

FileRequestClass::FileRequestClass(const std::string& url, const std::string& local_path, bool wait,
                                   const SessionId* session)
    : RequestClass(url, wait, session, kTypeFile), m_path(local_path), m_file(nullptr) {}

FileRequestClass::~FileRequestClass() {
    if (m_file != nullptr && std::fclose(m_file) != 0) {
        urllib_log(4, "urllib: closing file handle to %s failed (%d)", m_path.c_str(), errno);
    }
}

bool FileRequestClass::prepare() {
    std::error_code ec;
    // Existence is checked before fopen creates the file, since afterwards the path always exists.
    // An error during the check counts as not existing.
    const bool existed = std::filesystem::exists(m_path, ec);
    m_file = std::fopen(m_path.c_str(), "wb");
    if (m_file == nullptr) {
        urllib_log(4, "urllib: couldn't create file %s (%d)", m_path.c_str(), errno);
        return false;
    }
    // Only a newly created file gets owner-only permissions; an existing file keeps its own. A
    // failure here is taken up by ec and ignored.
    if (!existed) {
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ec);
    }
    return true;
}

size_t FileRequestClass::write_data(const char* data, size_t length) {
    size_t written = std::fwrite(data, 1, length, m_file);
    m_byte_count += written;
    // A short write returns 0 so that the transfer stops. The bytes that were written are still
    // counted.
    if (written != length) {
        urllib_log(4, "urllib: writing to file %s failed (%d)", m_path.c_str(), errno);
        return 0;
    }
    return written;
}

bool FileRequestClass::finish() {
    int rc = std::fclose(m_file);
    // Cleared at once, so the destructor never closes the file a second time, even after a failed
    // close.
    m_file = nullptr;
    if (rc != 0) {
        urllib_log(4, "urllib: closing file handle failed to %s (%d)", m_path.c_str(), errno);
        return false;
    }
    return RequestClass::finish();
}

}  // namespace URLLIB
