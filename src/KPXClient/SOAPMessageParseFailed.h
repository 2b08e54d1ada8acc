#pragma once

#include <string>

#include "framework/Exception.h"

namespace PLUV {

// A SOAP body that cannot be taken as the request or answer it claims to be;
// the reason is the info.
class SOAPMessageParseFailed : public ONX::Exception {
public:
    SOAPMessageParseFailed(const char* file, int line, const std::string& reason)
        : ONX::Exception("SOAPMessageParseFailed: ", file, line, reason) {}
};

}  // namespace PLUV
