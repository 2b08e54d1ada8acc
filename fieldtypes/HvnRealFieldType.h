// Field type of the dictionary's reals (type 16): 16 bytes at the address,
// a signed 64-bit mantissa, a hint byte (a real format 0..30), 3 bytes of
// padding and an unsigned 32-bit output format carried for the consumer.
// The XML form is the children "outputFormat" and "value".
//
// xml_to_znqb (parts_given required) starts from mantissa 0, hint 16,
// output format 16; an "outputFormat" number sets bit 2, an accepted
// "value" real text (znqbStringToReal, status 32 or more) sets the mantissa
// and hint and bits 0 and 1. With the blank flag set the value text is not
// read and the result is true. False when nothing was taken, or when the
// output format text holds no number.
// znqb_to_xml writes "<outputFormat>N</outputFormat>\n<value>V</value>" with
// a NUL: V is the decimal (hints 0..14, exactly 14 - hint decimals),
// "mantissa/denominator" (22..30) or 0 (other hints); with the blank flag
// the fixed text for output format 16 and "#BLANK#" (no NUL). Nothing (0)
// when it does not fit.
// This is the only type that reads the blank flag.

#ifndef FIELDTYPES_HVNREALFIELDTYPE_H
#define FIELDTYPES_HVNREALFIELDTYPE_H

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class Float32FieldType;
class Float64FieldType;

// The value at a HvnRealFieldType's address.
struct HvnReal {
    int64_t mantissa;
    uint8_t hint;
    uint8_t padding[3];
    uint32_t output_format;
};
static_assert(sizeof(HvnReal) == 16, "HvnReal travels as 16 bytes");

class HvnRealFieldType final : public BaseFieldType {
public:
    explicit HvnRealFieldType(unsigned char* address = nullptr,
                              HVNDataType type = E_HVN_TYPE_HVN_REAL);
    HvnRealFieldType(const HvnRealFieldType& other) = default;
    // Rebinds to the other object's value.
    HvnRealFieldType& operator=(const HvnRealFieldType& other) = default;
    ~HvnRealFieldType() override;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 16 only: 0 when the output formats are equal and either both
    // hints have a number and the numbers are equal, or this hint has none
    // and hints and mantissas are equal; otherwise -1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
    float get_as_float() const override;
    double get_as_double() const override;

    // Each sets the value as a lone "value" child holding the source's text
    // would ("%.14f" for floating point, decimal for integers).
    HvnRealFieldType& operator=(double value);
    HvnRealFieldType& operator=(const Float64FieldType& other);
    HvnRealFieldType& operator=(const Float32FieldType& other);
    // Any integer field type (Int8FieldType .. Uint64FieldType), through
    // get_as_int64 or get_as_uint64: hint 14 with the integer as mantissa.
    template <class Src, typename = decltype(Src::kSigned)>
    HvnRealFieldType& operator=(const Src& other) {
        return assign_integer(other, Src::kSigned);
    }

    HvnReal get() const;

private:
    HvnRealFieldType& assign_integer(const BaseFieldType& other, bool is_signed);
    void set_from_text(const char* begin, const char* end);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_HVNREALFIELDTYPE_H
