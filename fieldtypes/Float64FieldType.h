// Field type of the dictionary's double-precision floats: fixed-point text
// with ten decimals (FloatFieldType).

#ifndef FIELDTYPES_FLOAT64FIELDTYPE_H
#define FIELDTYPES_FLOAT64FIELDTYPE_H

#include "fieldtypes/Float32FieldType.h"
#include "fieldtypes/FloatFieldType.h"

namespace QOR_NAMESPACE {

class Float64FieldType final
    : public FloatFieldType<Float64FieldType, double, E_HVN_TYPE_FLOAT64, 10> {
public:
    using FloatFieldType::FloatFieldType;
    using FloatFieldType::operator=;
    Float64FieldType(const Float64FieldType& other) = default;
    ~Float64FieldType() override = default;
    // Copy the other object's value, not its binding.
    Float64FieldType& operator=(const Float64FieldType& other) {
        FloatFieldType::operator=(other);
        return *this;
    }
    Float64FieldType& operator=(const Float32FieldType& other) {
        set(other.get_as_double());
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FLOAT64FIELDTYPE_H
