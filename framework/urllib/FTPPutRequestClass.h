#pragma once

#include "framework/urllib/FTPRequestClass.h"

namespace URLLIB {

// An FTP upload to the file of the URL. With a temporary name the data is
// stored under that name in the target directory and then renamed to the
// final name ("RNFR", "RNTO" after the transfer), so the final name appears
// only with the whole file; a refused rename fails the request.
class FTPPutRequestClass : public FTPRequestClass {
public:
    // temporary_name: nullptr for a direct upload.
    FTPPutRequestClass(const std::string& url, bool wait, const SessionId* session, int32_t type,
                       const char* temporary_name);
    // Resets the upload options of the session.
    ~FTPPutRequestClass() override;

    bool is_upload() const override { return true; }
    bool prepare() override;

private:
    bool m_has_temporary;
    std::string m_temporary;
};

}  // namespace URLLIB
