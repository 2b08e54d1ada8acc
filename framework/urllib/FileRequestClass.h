#pragma once

#include <cstdio>

#include "framework/urllib/RequestClass.h"

namespace URLLIB {

// A download into a local file: created readable and writable by its owner
// only, or emptied when it exists; the bytes are written unchanged.
class FileRequestClass : public RequestClass {
public:
    FileRequestClass(const std::string& url, const std::string& local_path, bool wait,
                     const SessionId* session);
    ~FileRequestClass() override;

    bool prepare() override;
    size_t write_data(const char* data, size_t length) override;
    // Closes the file (a failed close, as on a full disk, fails the request),
    // then the base finish.
    bool finish() override;

private:
    std::string m_path;
    std::FILE* m_file;
};

}  // namespace URLLIB
