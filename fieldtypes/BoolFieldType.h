// Field type of the dictionary's booleans: one byte, 1 true and 0 false.
//
// xml_to_znqb stores 1 for "true" and 0 for "false" (any letter case) or the
// empty text; any other text is refused and changes nothing.
// znqb_to_xml writes "true" for a non-zero byte and "false" for zero, without
// a NUL; 0 (nothing) when they do not fit. get_as_bool is true only for a
// byte of exactly 1.

#ifndef FIELDTYPES_BOOLFIELDTYPE_H
#define FIELDTYPES_BOOLFIELDTYPE_H

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class BoolFieldType final : public BaseFieldType {
public:
    explicit BoolFieldType(unsigned char* address = nullptr, HVNDataType type = E_HVN_TYPE_BOOL);
    BoolFieldType(const BoolFieldType& other) = default;
    ~BoolFieldType() override;
    // Copies the other object's value (through get_as_bool), not its binding.
    BoolFieldType& operator=(const BoolFieldType& other);
    // 1 stores true; every other number stores false.
    BoolFieldType& operator=(unsigned int value);

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 12 only ("incompatible type comparision" otherwise): 0 when both
    // get_as_bool agree, else 1 when this byte is non-zero and -1 when zero.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
    bool get_as_bool() const override;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_BOOLFIELDTYPE_H
