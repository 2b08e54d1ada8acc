/*
 * Prepares an FTP upload. With a temporary name, the URL is pointed at that name in the same
 * directory, and RNFR and RNTO commands are queued to run after the transfer. prepare then puts
 * the session into upload mode with the command list, and the destructor takes both settings off
 * again.
 */
#include "framework/urllib/FTPPutRequestClass.h"

#include "framework/urllib/Internal.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

namespace {
// Longest directory URL plus temporary name that an upload takes.
const size_t kMaxPutUrl = 520;
}  // namespace

FTPPutRequestClass::FTPPutRequestClass(const std::string& url, bool wait, const SessionId* session,
                                       int32_t type, const char* temporary_name)
    : FTPRequestClass(url, wait, session, type),
      m_has_temporary(temporary_name != nullptr),
      m_temporary(temporary_name != nullptr ? temporary_name : "") {}

FTPPutRequestClass::~FTPPutRequestClass() {
    // Options are reset only when the base managed to set up a session.
    if (m_constructed) {
        urllib_set_option(m_session, CURLOPT_POSTQUOTE, nullptr);
        urllib_set_option(m_session, CURLOPT_UPLOAD, 0L);
    }
}

bool FTPPutRequestClass::prepare() {
    // Without a temporary name, the URL is used as given and the command list stays empty.
    if (m_has_temporary) {
        std::string directory_url, escaped_name, final_name;
        if (!split_file_url(m_url, &directory_url, &escaped_name)) {
            urllib_log(4, "urllib: invalid ftp url for put: %s",
                       url_without_password(m_url).c_str());
            return false;
        }
        // The server gets the real name, not its escaped form.
        if (!url_unescape(escaped_name, &final_name) || !safe_ftp_name(final_name) ||
            !safe_ftp_name(m_temporary)) {
            urllib_log(4, "urllib: refused ftp name holding CR, LF or NUL");
            return false;
        }
        const std::string escaped_temporary = urllib_escape(m_temporary);
        // For example, a 500-byte directory URL and a 20-byte escaped name give 521, which is over
        // the limit, so the upload is refused.
        if (directory_url.size() + escaped_temporary.size() + 1 > kMaxPutUrl) {
            urllib_log(4, "urllib: url length exceeds buffer space");
            return false;
        }
        // The commands carry plain names: the temporary name as given, and the unescaped final
        // name.
        if (!add_command("RNFR " + m_temporary) || !add_command("RNTO " + final_name)) {
            return false;
        }
        // The data goes to the temporary name, so the final name appears only once RNTO runs.
        m_url = directory_url + escaped_temporary;
    }
    return urllib_set_option(m_session, CURLOPT_UPLOAD, 1L) &&
           urllib_set_option(m_session, CURLOPT_POSTQUOTE, m_commands);
}

}  // namespace URLLIB
