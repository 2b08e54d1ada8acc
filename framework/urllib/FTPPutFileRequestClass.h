#pragma once

#include <cstdio>

#include "framework/urllib/FTPPutRequestClass.h"

namespace URLLIB {

// An FTP upload of a local file, read unchanged.
class FTPPutFileRequestClass : public FTPPutRequestClass {
public:
    FTPPutFileRequestClass(const std::string& url, const std::string& local_path, bool wait,
                           const SessionId* session, const char* temporary_name);
    ~FTPPutFileRequestClass() override;

    // Opens the local file, then the upload's own preparation.
    bool prepare() override;
    size_t read_data(char* buffer, size_t capacity) override;

private:
    std::string m_path;
    std::FILE* m_file;
};

}  // namespace URLLIB
