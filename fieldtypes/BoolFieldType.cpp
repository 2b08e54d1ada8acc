/*
 * Binds a one-byte boolean value and converts it to and from "true"/"false" text; get_as_bool
 * tests the byte for exactly 1, while writing text tests it for non-zero.
 */
#include "fieldtypes/BoolFieldType.h"

#include <strings.h>

#include <cstring>

namespace QOR_NAMESPACE {

BoolFieldType::BoolFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

BoolFieldType::~BoolFieldType() = default;

BoolFieldType& BoolFieldType::operator=(const BoolFieldType& other) {
    *m_address = other.get_as_bool() ? 1 : 0;
    return *this;
}

BoolFieldType& BoolFieldType::operator=(unsigned int value) {
    *m_address = value == 1 ? 1 : 0;
    return *this;
}

bool BoolFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    const char* text = node_text(node);
    if (strcasecmp(text, "true") == 0) {
        *m_address = 1;
    } else if (*text == '\0' || strcasecmp(text, "false") == 0) {
        *m_address = 0;
    } else {
        return false;
    }
    return true;
}

uint32_t BoolFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    // Any non-zero byte prints "true", even 2, which get_as_bool reports as false.
    const char* text = *m_address != 0 ? "true" : "false";
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (out == nullptr || size < length) {
        return 0;
    }
    std::memcpy(out, text, length);
    return length;
}

int BoolFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    if (other_type != E_HVN_TYPE_BOOL) {
        throw "incompatible type comparision";
    }
    // Equal when both bytes are 1 or neither is: bytes 2 and 0 compare equal, while 1 and 0 give
    // 1.
    if (get_as_bool() == other->get_as_bool()) {
        return 0;
    }
    return *m_address != 0 ? 1 : -1;
}

bool BoolFieldType::get_as_bool() const {
    return *m_address == 1;
}

}  // namespace QOR_NAMESPACE
