#pragma once

#include <curl/curl.h>

#include <string>

#include "framework/urllib/RequestClass.h"

namespace URLLIB {

// The base of the FTP requests that send commands of their own. It always
// runs on a session: given none, it creates one, which it closes when it goes.
class FTPRequestClass : public RequestClass {
public:
    FTPRequestClass(const std::string& url, bool wait, const SessionId* session,
                    int32_t type = kTypeFailure);
    ~FTPRequestClass() override;

protected:
    // Appends a command to the list handed to libcurl.
    bool add_command(const std::string& command);

    curl_slist* m_commands;
    bool m_created_session;
};

}  // namespace URLLIB
