// Field type of the dictionary's text (type 17): the text conversion of
// BufferFieldType.

#ifndef FIELDTYPES_ASCIIBUFFERFIELDTYPE_H
#define FIELDTYPES_ASCIIBUFFERFIELDTYPE_H

#include "fieldtypes/BufferFieldType.h"

namespace QOR_NAMESPACE {

class AsciiBufferFieldType final : public BufferFieldType {
public:
    explicit AsciiBufferFieldType(unsigned char* address = nullptr,
                                  HVNDataType type = E_HVN_TYPE_BUFFER_ASCII_STRING)
        : BufferFieldType(address, type) {}
    AsciiBufferFieldType(const AsciiBufferFieldType& other) = default;
    AsciiBufferFieldType& operator=(const AsciiBufferFieldType& other) = default;
    ~AsciiBufferFieldType() override = default;

    // 0 for the same length and bytes, else -1; another type throws.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override {
        return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_ASCII_STRING);
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_ASCIIBUFFERFIELDTYPE_H
