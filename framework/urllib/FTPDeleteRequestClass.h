#pragma once

#include "framework/urllib/FTPFileCommandRequestClass.h"

namespace URLLIB {

// Deletes the file of the URL ("DELE"). Its first listing runs on the
// request's own session.
class FTPDeleteRequestClass : public FTPFileCommandRequestClass {
public:
    FTPDeleteRequestClass(const std::string& url, bool wait, const SessionId* session);

    bool prepare() override;
};

}  // namespace URLLIB
