// Field type of the dictionary's unsigned 64-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_UINT64FIELDTYPE_H
#define FIELDTYPES_UINT64FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Uint64FieldType final
    : public IntegerFieldType<Uint64FieldType, uint64_t, E_HVN_TYPE_UINT64, IntegerReader::Uint64> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Uint64FieldType(const Uint64FieldType& other) = default;
    ~Uint64FieldType() override = default;
    // Copies the other object's value, not its binding.
    Uint64FieldType& operator=(const Uint64FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_UINT64FIELDTYPE_H
