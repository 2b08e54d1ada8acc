/*
 * Reads and writes an enum field held as 32 unsigned bits at the bound address, always through
 * memcpy. Text is parsed as a signed 32-bit decimal and stored bit for bit; output is the unsigned
 * decimal value.
 */
#include "fieldtypes/EnumFieldType.h"

#include <charconv>
#include <cstring>

#include "fieldtypes/DecimalText.h"

namespace QOR_NAMESPACE {

namespace {

uint32_t load(const unsigned char* address) {
    uint32_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

}  // namespace

EnumFieldType::EnumFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

EnumFieldType::~EnumFieldType() = default;

bool EnumFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    int32_t number = 0;
    if (!DecimalText::to_int32(node_text(node), number)) {
        return false;
    }
    // The cast keeps the two's-complement bits, so "-2" stores 4294967294, while "3000000000"
    // first saturates to 2147483647.
    uint32_t value = static_cast<uint32_t>(number);
    std::memcpy(m_address, &value, sizeof value);
    return true;
}

uint32_t EnumFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    // Twelve bytes hold the ten digits of 4294967295 with room to spare.
    char text[12];
    auto result = std::to_chars(text, text + sizeof text, load(m_address));
    return put_text(out, size, text, static_cast<size_t>(result.ptr - text));
}

int EnumFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    if (other_type != E_HVN_TYPE_UINT32_ENUM) {
        throw "incompatible type comparison";
    }
    uint32_t a = load(m_address);
    uint32_t b = load(other->get_address());
    return a == b ? 0 : (a < b ? -1 : 1);
}

uint32_t EnumFieldType::get_enum_val() const {
    return load(m_address);
}

}  // namespace QOR_NAMESPACE
