/*
 * Builds the "ERROR: "-prefixed text of every zok error by streaming into the LogMsg base.
 */
#include "framework/zok/Error.h"

namespace zok {

Error::Error(const char* text) : LogMsg("ERROR: ") {
    *this << text;
}

// The line number is streamed as a 32-bit integer.
Error::Error(const char* file, int line) : LogMsg("ERROR: ") {
    *this << "Error thrown from file " << file << " line number " << std::int32_t{line};
}

}  // namespace zok
