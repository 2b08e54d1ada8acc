// Entry text of a list: what a scalar field type writes for one holder.

#ifndef FIELDTYPES_LISTENTRYTEXT_H
#define FIELDTYPES_LISTENTRYTEXT_H

#include <string>

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

// Room for the text of one list entry.
constexpr uint32_t kListEntryText = 272;

// Appends the text that field type T writes for value (bound as type).
template <class T, class V>
void append_element(const V& value, HVNDataType type, std::string& text) {
    V copy = value;
    T field(reinterpret_cast<unsigned char*>(&copy), type);
    unsigned char area[kListEntryText];
    uint32_t n = field.znqb_to_xml(area, kListEntryText);
    text.append(reinterpret_cast<const char*>(area), n);
}

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_LISTENTRYTEXT_H
