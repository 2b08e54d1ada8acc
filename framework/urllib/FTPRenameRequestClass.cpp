/*
 * Renames one FTP file. It checks the new name, lists the directory on a separate connection, and
 * queues RNFR and RNTO with the plain old and new names.
 */
#include "framework/urllib/FTPRenameRequestClass.h"

#include "framework/urllib/Internal.h"

namespace URLLIB {

FTPRenameRequestClass::FTPRenameRequestClass(const std::string& url, const std::string& new_name,
                                             bool wait, const SessionId* session)
    : FTPFileCommandRequestClass(url, wait, session, kTypeRename, "rename"), m_new_name(new_name) {}

bool FTPRenameRequestClass::prepare() {
    if (!read_target()) {
        return false;
    }
    if (!safe_ftp_name(m_new_name)) {
        urllib_log(4, "urllib: refused ftp name holding CR, LF or NUL");
        return false;
    }
    // false makes the first listing run on a connection of its own rather than on the request's
    // session.
    return prepare_commands(false, {"RNFR " + m_name, "RNTO " + m_new_name});
}

}  // namespace URLLIB
