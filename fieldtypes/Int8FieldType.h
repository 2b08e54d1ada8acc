// Field type of the dictionary's signed 8-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_INT8FIELDTYPE_H
#define FIELDTYPES_INT8FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Int8FieldType final
    : public IntegerFieldType<Int8FieldType, int8_t, E_HVN_TYPE_INT8, IntegerReader::Int32> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Int8FieldType(const Int8FieldType& other) = default;
    ~Int8FieldType() override = default;
    // Copies the other object's value, not its binding.
    Int8FieldType& operator=(const Int8FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_INT8FIELDTYPE_H
