// Field type of the dictionary's signed 16-bit integers (IntegerFieldType).

#ifndef FIELDTYPES_INT16FIELDTYPE_H
#define FIELDTYPES_INT16FIELDTYPE_H

#include "fieldtypes/IntegerFieldType.h"

namespace QOR_NAMESPACE {

class Int16FieldType final
    : public IntegerFieldType<Int16FieldType, int16_t, E_HVN_TYPE_INT16, IntegerReader::Int32> {
public:
    using IntegerFieldType::IntegerFieldType;
    using IntegerFieldType::operator=;
    Int16FieldType(const Int16FieldType& other) = default;
    ~Int16FieldType() override = default;
    // Copies the other object's value, not its binding.
    Int16FieldType& operator=(const Int16FieldType& other) {
        IntegerFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_INT16FIELDTYPE_H
