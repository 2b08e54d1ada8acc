// Field type of the dictionary's unsigned 8-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_UINT8FIELDTYPE_H
#define FIELDTYPES_UINT8FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Uint8FieldType final
    : public IntegerFieldType<Uint8FieldType, uint8_t, E_HVN_TYPE_UINT8, IntegerReader::Int32> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Uint8FieldType(const Uint8FieldType& other) = default;
    ~Uint8FieldType() override = default;
    // Copies the other object's value, not its binding.
    Uint8FieldType& operator=(const Uint8FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_UINT8FIELDTYPE_H
