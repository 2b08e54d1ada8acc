// Field type of the dictionary's signed 32-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_INT32FIELDTYPE_H
#define FIELDTYPES_INT32FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Int32FieldType final
    : public IntegerFieldType<Int32FieldType, int32_t, E_HVN_TYPE_INT32, IntegerReader::Int32> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Int32FieldType(const Int32FieldType& other) = default;
    ~Int32FieldType() override = default;
    // Copies the other object's value, not its binding.
    Int32FieldType& operator=(const Int32FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_INT32FIELDTYPE_H
