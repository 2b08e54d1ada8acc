/*
 * Carries out a rename or a delete of one FTP file in three stages. prepare lists the directory
 * and requires the file to be there. The transfer itself is a names-only listing of the directory,
 * after which libcurl sends the queued commands. finish then lists again on the same session and
 * succeeds only if the name has gone. Both listings stay in their fields until the destructor
 * frees them.
 */
#include "framework/urllib/FTPFileCommandRequestClass.h"

#include "framework/urllib/FtpListing.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

FTPFileCommandRequestClass::FTPFileCommandRequestClass(const std::string& url, bool wait,
                                                       const SessionId* session, int32_t type,
                                                       const char* operation)
    : FTPRequestClass(url, wait, session, type),
      m_before(nullptr),
      m_after(nullptr),
      m_operation(operation) {}

FTPFileCommandRequestClass::~FTPFileCommandRequestClass() {
    // Only a request whose base set up a session resets that session's options. The listings are
    // freed either way, and freeing a null chain does nothing.
    if (m_constructed) {
        urllib_set_option(m_session, CURLOPT_POSTQUOTE, nullptr);
        urllib_set_option(m_session, CURLOPT_DIRLISTONLY, 0L);
    }
    urllib_free_listing(m_before);
    urllib_free_listing(m_after);
}

bool FTPFileCommandRequestClass::read_target() {
    std::string escaped;
    // The URL splits into the directory URL, which both listings use, and the last segment, still
    // escaped.
    if (!split_file_url(m_url, &m_directory_url, &escaped)) {
        urllib_log(4, "urllib: invalid ftp url for %s: %s", m_operation,
                   url_without_password(m_url).c_str());
        return false;
    }
    // The unescaped name goes into a raw FTP command line, so a name holding a line break or NUL
    // is refused.
    if (!url_unescape(escaped, &m_name) || !safe_ftp_name(m_name)) {
        urllib_log(4, "urllib: refused ftp name holding CR, LF or NUL");
        return false;
    }
    return true;
}

bool FTPFileCommandRequestClass::prepare_commands(bool list_on_session,
                                                  const std::vector<std::string>& commands) {
    // Only kRequestFailed stops here. The listing before the commands lands in m_before and is
    // searched below.
    if (urllib_ftp_list(m_directory_url, &m_before, true, list_on_session ? &m_session : nullptr) ==
        kRequestFailed) {
        return false;
    }
    // A file missing from the directory fails the request before any command is queued, so the
    // commands are never sent for an absent name.
    if (urllib_find_entry(m_name, m_before) == nullptr) {
        return false;
    }
    // Any append failure stops here. The commands appended so far are still freed with the
    // request.
    for (const std::string& command : commands) {
        if (!add_command(command)) {
            return false;
        }
    }
    // The commands go after the transfer, when libcurl has changed into the
    // file's directory, so the names in them are the plain file names.
    m_url = m_directory_url;
    // Names-only mode makes the transfer a short listing whose bytes write_data drops, and
    // POSTQUOTE sends the commands after it.
    return urllib_set_option(m_session, CURLOPT_DIRLISTONLY, 1L) &&
           urllib_set_option(m_session, CURLOPT_POSTQUOTE, m_commands);
}

// Each chunk is accepted whole, so the listing transfer is never cut short; only the count grows.
size_t FTPFileCommandRequestClass::write_data(const char*, size_t length) {
    m_byte_count += length;
    return length;
}

bool FTPFileCommandRequestClass::finish() {
    // The check listing must neither repeat the commands nor lose its sizes.
    if (!urllib_set_option(m_session, CURLOPT_POSTQUOTE, nullptr) ||
        !urllib_set_option(m_session, CURLOPT_DIRLISTONLY, 0L)) {
        return false;
    }
    // The listing after the commands always uses the request's session, the connection the
    // commands ran on.
    if (urllib_ftp_list(m_directory_url, &m_after, true, &m_session) == kRequestFailed) {
        return false;
    }
    // If the name is still listed, the commands did not remove it, so the request fails without
    // the base finish.
    if (urllib_find_entry(m_name, m_after) != nullptr) {
        return false;
    }
    return RequestClass::finish();
}

}  // namespace URLLIB
