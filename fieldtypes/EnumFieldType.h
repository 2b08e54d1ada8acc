// Field type of the dictionary's enumerations: an unsigned 32-bit number,
// written as plain decimal text.
//
// xml_to_znqb refuses the empty text and a text without a number (the value
// is kept); otherwise it stores the 32-bit decimal reading (DecimalText) as
// 32 bits, so "-1" stores 4294967295.

#ifndef FIELDTYPES_ENUMFIELDTYPE_H
#define FIELDTYPES_ENUMFIELDTYPE_H

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class EnumFieldType final : public BaseFieldType {
public:
    explicit EnumFieldType(unsigned char* address = nullptr,
                           HVNDataType type = E_HVN_TYPE_UINT32_ENUM);
    EnumFieldType(const EnumFieldType& other) = default;
    // Rebinds to the other object's value, as the copy constructor does.
    EnumFieldType& operator=(const EnumFieldType& other) = default;
    ~EnumFieldType() override;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 8 only: -1, 0 or 1 in unsigned order of the two values.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
    uint32_t get_enum_val() const override;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_ENUMFIELDTYPE_H
