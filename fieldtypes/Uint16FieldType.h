// Field type of the dictionary's unsigned 16-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_UINT16FIELDTYPE_H
#define FIELDTYPES_UINT16FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Uint16FieldType final
    : public IntegerFieldType<Uint16FieldType, uint16_t, E_HVN_TYPE_UINT16, IntegerReader::Int32> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Uint16FieldType(const Uint16FieldType& other) = default;
    ~Uint16FieldType() override = default;
    // Copies the other object's value, not its binding.
    Uint16FieldType& operator=(const Uint16FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }

    // The value zero-extended to 32 bits.
    uint32_t get_enum_val() const override { return static_cast<uint32_t>(get()); }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_UINT16FIELDTYPE_H
