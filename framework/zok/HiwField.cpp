/*
 * Builds a field name from a possibly null text and reports its length, checked to fit in 32 bits.
 */
#include "framework/zok/HiwField.h"

#include "framework/zok/Downcast.h"
#include "framework/zok/TextOrEmpty.h"

namespace zok {

HiwField::HiwField(const char* name) : m_name(TextOrEmpty(name)) {}

std::uint32_t HiwField::FieldLength() const {
    // Downcast turns a name of 2^32 or more characters into a thrown error instead of a silently
    // cut length.
    return Downcast<unsigned int>(m_name.size(), "zok::HiwField::FieldLength");
}

}  // namespace zok
