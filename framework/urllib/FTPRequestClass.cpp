/*
 * Gives FTP requests a session and a libcurl command list. The constructor creates a session when
 * none was given. The destructor frees the list and closes the session only if it created it.
 */
#include "framework/urllib/FTPRequestClass.h"

#include "framework/urllib/urllib.h"

namespace URLLIB {

FTPRequestClass::FTPRequestClass(const std::string& url, bool wait, const SessionId* session,
                                 int32_t type)
    : RequestClass(url, wait, session, type), m_commands(nullptr), m_created_session(false) {
    if (!m_has_session) {
        SessionId own = urllib_create_session();
        if (own == nullptr) {
            // A failed creation marks the request as not constructed, and the subclass destructors
            // check that mark before touching session options.
            m_constructed = false;
            return;
        }
        use_session(own);
        m_created_session = true;
    }
}

FTPRequestClass::~FTPRequestClass() {
    curl_slist_free_all(m_commands);
    if (m_created_session) {
        urllib_close_session(m_session);
    }
}

bool FTPRequestClass::add_command(const std::string& command) {
    // The list is replaced only on success, so after a failed append the earlier commands stay in
    // place and are still freed.
    curl_slist* list = curl_slist_append(m_commands, command.c_str());
    if (list == nullptr) {
        return false;
    }
    m_commands = list;
    return true;
}

}  // namespace URLLIB
