#pragma once

#include "framework/urllib/FTPFileCommandRequestClass.h"

namespace URLLIB {

// Renames the file of the URL to a new name ("RNFR", "RNTO"). Its first
// listing runs on a connection of its own.
class FTPRenameRequestClass : public FTPFileCommandRequestClass {
public:
    FTPRenameRequestClass(const std::string& url, const std::string& new_name, bool wait,
                          const SessionId* session);

    bool prepare() override;

private:
    std::string m_new_name;
};

}  // namespace URLLIB
