// Writes decimal numbers zero-padded to a width into a character area the
// caller sized.

#ifndef FIELDTYPES_PADDEDWRITER_H
#define FIELDTYPES_PADDEDWRITER_H

#include <cstddef>
#include <cstdint>

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class PaddedWriter {
public:
    explicit PaddedWriter(char* area) : m_begin(area), m_pos(area) {}

    // At least width digits; a wider number keeps all its digits (at most 20).
    PaddedWriter& number(uint64_t value, int width);
    PaddedWriter& put(char c);
    size_t length() const { return static_cast<size_t>(m_pos - m_begin); }

private:
    char* m_begin;
    char* m_pos;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_PADDEDWRITER_H
