/*
 * Deletes one FTP file. It reads the name from the URL, lists the directory on the request's own
 * session to check that the file is there, then queues DELE with the plain name.
 */
#include "framework/urllib/FTPDeleteRequestClass.h"

namespace URLLIB {

FTPDeleteRequestClass::FTPDeleteRequestClass(const std::string& url, bool wait,
                                             const SessionId* session)
    : FTPFileCommandRequestClass(url, wait, session, kTypeDelete, "delete") {}

bool FTPDeleteRequestClass::prepare() {
    return read_target() && prepare_commands(true, {"DELE " + m_name});
}

}  // namespace URLLIB
