#pragma once

#include "framework/zok/Error.h"

namespace zok {

// An error the caller cannot recover from: "ERROR: Critical: <text>".
class CriticalError : public Error {
public:
    explicit CriticalError(const char* text);
};

}  // namespace zok
