// Field type of the dictionary's symbol lists (type 20): an unordered set of
// names, on the wire a ZNQB map (no length prefix) with buffer keys and no
// entry data, in XML one "NAME" element per name.
//
// xml_to_znqb: `length` is the capacity on entry. Every child is a name
// (its element name is not looked at); its text has one more level of
// entities decoded. The count hint is the number of children. A name above
// 269 bytes, or a map that does not fit, is refused (false, `length`
// unchanged).
// znqb_to_xml writes "<NAME>name</NAME>\n" per entry, the name escaped, for
// every entry to the end of the map; 0 for anything that does not decode or
// a map whose keys are not buffers. A text that does not fit size (with one
// byte to spare) throws FieldValueException.

#ifndef FIELDTYPES_SYMBOLLISTFIELDTYPE_H
#define FIELDTYPES_SYMBOLLISTFIELDTYPE_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class SymbolListFieldType final : public BaseFieldType {
public:
    explicit SymbolListFieldType(unsigned char* address = nullptr,
                                 HVNDataType type = E_HVN_TYPE_BUFFER_NAME_LIST);
    SymbolListFieldType(const SymbolListFieldType& other) = default;
    ~SymbolListFieldType() override;
    // Copies nothing.
    SymbolListFieldType& operator=(const SymbolListFieldType&) { return *this; }

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 20 only ("incompatible type comparision"): 0 for the same length
    // and bytes, else -1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_SYMBOLLISTFIELDTYPE_H
