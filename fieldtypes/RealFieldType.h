// A ZNQB real (a format byte, then a signed 64-bit mantissa at the next
// 8-byte boundary: znqbReal) as the XML children "format" and "value". Not a
// dictionary type and not pooled: the real list and HvnRealFieldType build
// one over their own holder.
//
// xml_to_znqb (parts_given required, cleared first):
// - a "format" child: its "%d" number must be 0..30 (bit 0); a "value" child
//   is then a decimal mantissa (bit 1), and no value means mantissa 0;
// - only a "value" child: a real text as znqbStringToReal reads it ("12.5",
//   "12 1/2"), bits 0 and 1;
// - nothing, an out-of-range format or an unreadable text: false.
// znqb_to_xml writes "<format>F</format>" and, for formats 0..14 and
// 22..30, "\n<value>M</value>", with a NUL; nothing (0) for formats above
// 30 or when the text and NUL do not fit.
// get_as_double: mantissa * 10^(format-14) for 0..14, mantissa / 2^(format-22)
// for 22..30, else 0.

#ifndef FIELDTYPES_REALFIELDTYPE_H
#define FIELDTYPES_REALFIELDTYPE_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class RealFieldType final : public BaseFieldType {
public:
    explicit RealFieldType(unsigned char* address = nullptr,
                           HVNDataType type = E_HVN_TYPE_HVN_REAL);
    RealFieldType(const RealFieldType& other) = default;
    // Rebinds to the other object's value.
    RealFieldType& operator=(const RealFieldType& other) = default;
    ~RealFieldType() override;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Always throws "incompatible type comparison".
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
    float get_as_float() const override;
    double get_as_double() const override;

    // The number a mantissa and format stand for (0 for formats 15..21 and
    // above 30).
    static double to_double(int64_t mantissa, uint8_t format);

private:
    void store_format(uint8_t format);
    void store_mantissa(int64_t mantissa);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_REALFIELDTYPE_H
