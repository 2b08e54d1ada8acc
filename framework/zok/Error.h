#pragma once

#include "framework/zok/LogMsg.h"

namespace zok {

// Root of every error of the zok client library; thrown by value and caught
// as zok::Error. The text begins "ERROR: ".
class Error : public LogMsg {
public:
    // "ERROR: " followed by `text`.
    explicit Error(const char* text);

    // "ERROR: Error thrown from file <file> line number <line>".
    Error(const char* file, int line);
};

}  // namespace zok
