// Field type of the dictionary's element lists (type 30): a ZNQB element
// list (no length prefix) of named BUFFER elements; in XML one "REF_ELEM"
// child (name in any letter case) per element, holding "NAM" and "VAL".
//
// xml_to_znqb: `length` is the capacity on entry. Every "REF_ELEM" child
// is one element: name the "NAM" text, value the "VAL" text with each
// "(0xHH)" taken as one byte. Other children are ignored; none at all
// encode to 0 bytes. False when the list does not fit (`length` unchanged).
// znqb_to_xml writes one line per BUFFER element with a name:
// "<REF_ELEM><NAM>name</NAM><VAL>value</VAL></REF_ELEM>\n", both escaped;
// elements of other types are left out. Nothing (0) when the text is empty
// or does not fit size with a byte to spare.

#ifndef FIELDTYPES_ZNQBELEMENTLISTFIELDTYPE_H
#define FIELDTYPES_ZNQBELEMENTLISTFIELDTYPE_H

#include <string>

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class znqbElementListFieldType final : public BaseFieldType {
public:
    explicit znqbElementListFieldType(unsigned char* address = nullptr,
                                      HVNDataType type = E_HVN_TYPE_BUFFER_ELEMENT_LIST);
    znqbElementListFieldType(const znqbElementListFieldType& other) = default;
    ~znqbElementListFieldType() override;
    // Copies nothing.
    znqbElementListFieldType& operator=(const znqbElementListFieldType&) { return *this; }

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 30 only ("incompatible type comparision"): 0 for the same length
    // and bytes, else -1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
    // The text as znqb_to_xml writes it into a 524,288-byte area.
    void print(std::ostream& os) const override;

    // The element lines of an element list held without length prefix.
    static std::string decodeElementListBuffer2String(const QelBuffer& buffer);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_ZNQBELEMENTLISTFIELDTYPE_H
