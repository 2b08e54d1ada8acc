/*
 * Appends the caller's text after the "Critical: " prefix.
 */
#include "framework/zok/CriticalError.h"

namespace zok {

CriticalError::CriticalError(const char* text) : Error("Critical: ") {
    *this << text;
}

}  // namespace zok
