// Field type of the dictionary's unsigned 32-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_UINT32FIELDTYPE_H
#define FIELDTYPES_UINT32FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Uint32FieldType final
    : public IntegerFieldType<Uint32FieldType, uint32_t, E_HVN_TYPE_UINT32, IntegerReader::Int64> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Uint32FieldType(const Uint32FieldType& other) = default;
    ~Uint32FieldType() override = default;
    // Copies the other object's value, not its binding.
    Uint32FieldType& operator=(const Uint32FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }

    // The value zero-extended to 32 bits.
    uint32_t get_enum_val() const override { return static_cast<uint32_t>(get()); }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_UINT32FIELDTYPE_H
