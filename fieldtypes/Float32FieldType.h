// Field type of the dictionary's single-precision floats: "%f"-style text
// with six decimals (FloatFieldType).

#ifndef FIELDTYPES_FLOAT32FIELDTYPE_H
#define FIELDTYPES_FLOAT32FIELDTYPE_H

#include "fieldtypes/FloatFieldType.h"

namespace QOR_NAMESPACE {

class Float32FieldType final
    : public FloatFieldType<Float32FieldType, float, E_HVN_TYPE_FLOAT32, 6> {
public:
    using FloatFieldType::FloatFieldType;
    using FloatFieldType::operator=;
    Float32FieldType(const Float32FieldType& other) = default;
    ~Float32FieldType() override = default;
    // Copies the other object's value, not its binding.
    Float32FieldType& operator=(const Float32FieldType& other) {
        FloatFieldType::operator=(other);
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FLOAT32FIELDTYPE_H
