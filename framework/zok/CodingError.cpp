/*
 * Appends the place and the detail, separated by ". ", after the "Coding Error: " prefix.
 */
#include "framework/zok/CodingError.h"

namespace zok {

CodingError::CodingError(const char* place, const char* what) : Error("Coding Error: ") {
    *this << place << ". " << what;
}

}  // namespace zok
