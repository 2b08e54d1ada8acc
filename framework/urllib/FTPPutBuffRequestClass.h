#pragma once

#include "framework/urllib/FTPPutRequestClass.h"

namespace URLLIB {

// An FTP upload of the caller's buffer, which must stay valid until the
// request has completed.
class FTPPutBuffRequestClass : public FTPPutRequestClass {
public:
    FTPPutBuffRequestClass(const std::string& url, const char* data, size_t size, bool wait,
                           const SessionId* session, const char* temporary_name);

    size_t read_data(char* buffer, size_t capacity) override;

private:
    const char* m_data;
    size_t m_size;
};

}  // namespace URLLIB
