#pragma once

#include <string>
#include <vector>

#include "framework/urllib/FTPRequestClass.h"
#include "framework/urllib/ListEntry.h"

namespace URLLIB {

// What a rename and a delete of the file of the URL share: the file
// must be listed in its directory first, the commands follow a names-only
// listing of the directory (once the server is in that directory), and the
// request succeeds only when a listing afterwards no longer shows the name.
class FTPFileCommandRequestClass : public FTPRequestClass {
public:
    // operation: "rename" or "delete", for the log lines.
    FTPFileCommandRequestClass(const std::string& url, bool wait, const SessionId* session,
                               int32_t type, const char* operation);
    // Resets the session's options and frees both listings.
    ~FTPFileCommandRequestClass() override;

    // The names-only listing is not needed: its bytes are counted and dropped.
    size_t write_data(const char* data, size_t length) override;
    bool finish() override;

protected:
    // Takes the file name from the URL (escaped there) and the directory URL;
    // false, logged, for a URL without a name or a name unfit for a command.
    bool read_target();
    // Lists the directory (on the request's session, or on a connection of
    // its own), checks that the file is there and sets the commands up.
    bool prepare_commands(bool list_on_session, const std::vector<std::string>& commands);

    std::string m_name;  // the file's real name
    std::string m_directory_url;
    ListEntry* m_before;
    ListEntry* m_after;

private:
    const char* m_operation;
};

}  // namespace URLLIB
