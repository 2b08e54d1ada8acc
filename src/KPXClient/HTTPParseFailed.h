#pragma once

#include <cstdint>
#include <string>

#include "framework/Exception.h"

namespace PLUV {

// A failed HTTP header check. The status is what an accepted session answers
// with; the message is printed as the exception's info.
class HTTPParseFailed : public ONX::Exception {
public:
    HTTPParseFailed(const char* file, int line, std::uint16_t status, const std::string& message)
        : ONX::Exception("HTTPParseFailed: ", file, line, message), m_status(status) {}

    std::uint16_t get_status() const { return m_status; }

private:
    std::uint16_t m_status;
};

}  // namespace PLUV
