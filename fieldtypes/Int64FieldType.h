// Field type of the dictionary's signed 64-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_INT64FIELDTYPE_H
#define FIELDTYPES_INT64FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Int64FieldType final
    : public IntegerFieldType<Int64FieldType, int64_t, E_HVN_TYPE_INT64, IntegerReader::Int64> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Int64FieldType(const Int64FieldType& other) = default;
    ~Int64FieldType() override = default;
    // Copies the other object's value, not its binding.
    Int64FieldType& operator=(const Int64FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_INT64FIELDTYPE_H
