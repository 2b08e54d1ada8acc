#pragma once

#include "framework/zok/Error.h"

namespace zok {

// A misuse of the zok client library by its caller:
// "ERROR: Coding Error: <place>. <what>".
class CodingError : public Error {
public:
    CodingError(const char* place, const char* what);
};

}  // namespace zok
