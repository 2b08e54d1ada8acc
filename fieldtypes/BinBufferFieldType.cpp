/*
 * Reads and writes the hexadecimal form of a QelBuffer value in place: xml_to_znqb fills the data
 * the buffer already points to and records the byte count with set_length, and znqb_to_xml turns
 * each stored byte into two digits.
 */
#include "fieldtypes/BinBufferFieldType.h"

#include <cstring>

namespace QOR_NAMESPACE {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

BinBufferFieldType::BinBufferFieldType(unsigned char* address, HVNDataType type)
    : BufferFieldType(address, type) {}

BinBufferFieldType::~BinBufferFieldType() = default;

bool BinBufferFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    const char* text = node_text(node);
    size_t digits = std::strlen(text);
    QelBuffer buffer = get();
    // Checked before any byte is written: with capacity 3, six digits fit and seven are refused.
    if (digits > 2 * static_cast<size_t>(buffer.length) || (digits > 0 && buffer.data == nullptr)) {
        set_length(0);
        return false;
    }
    for (size_t k = 0; k < digits; ++k) {
        int d = digit_value(text[k]);
        if (d < 0) {
            set_length(0);
            return false;
        }
        unsigned char& byte = buffer.data[k / 2];
        // Even k starts a byte with its low nibble and odd k ORs in the high one: "BA" gives 0x0B,
        // then 0x0B | 0xA0 = 0xAB.
        byte = (k % 2 == 0) ? static_cast<unsigned char>(d)
                            : static_cast<unsigned char>(byte | (d << 4));
    }
    set_length(static_cast<uint32_t>((digits + 1) / 2));
    return true;
}

uint32_t BinBufferFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    QelBuffer buffer = get();
    if (buffer.data == nullptr || out == nullptr) {
        return 0;
    }
    // size / 2 whole bytes fit, so with an odd size the last output byte stays unused.
    uint64_t bytes = std::min<uint64_t>(buffer.length, size / 2);
    for (uint64_t i = 0; i < bytes; ++i) {
        out[2 * i] = static_cast<unsigned char>(kDigits[buffer.data[i] & 0x0F]);
        out[2 * i + 1] = static_cast<unsigned char>(kDigits[buffer.data[i] >> 4]);
    }
    return static_cast<uint32_t>(2 * bytes);
}

int BinBufferFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_BINARY);
}

}  // namespace QOR_NAMESPACE
