// A cursor over NUL-terminated text that reads numbers and separators the
// way a scanf format does ("%d-%d-%d"), with saturating numbers and no
// locale.

#ifndef FIELDTYPES_TEXTSCANNER_H
#define FIELDTYPES_TEXTSCANNER_H

#include <cstdint>

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class TextScanner {
public:
    explicit TextScanner(const char* text) : m_pos(text) {}

    // "%d": blanks, an optional sign, digits; saturates at the int32 limits.
    bool read_int(int32_t& value);
    // "%u": blanks, an optional sign, digits; saturates at max, and a
    // leading minus negates modulo max + 1 (max is 2^n - 1).
    bool read_uint(uint32_t& value, uint32_t max = UINT32_MAX);
    // A literal separator, which must be the next character.
    bool literal(char c);

private:
    const char* m_pos;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_TEXTSCANNER_H
