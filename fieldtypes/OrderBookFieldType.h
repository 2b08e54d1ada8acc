// Field type of the dictionary's order books (type 28): a map whose entries are field lists,
// in the map XML of MapXmlCodec. The value is a QelBuffer: on entry to
// xml_to_znqb `length` is the capacity, afterwards the encoded length
// (unchanged on failure); an element without children encodes to 0 bytes.
// znqb_to_xml writes the map's XML, or nothing (0) when it does not decode,
// is empty, or does not fit size with a byte to spare.

#ifndef FIELDTYPES_ORDERBOOKFIELDTYPE_H
#define FIELDTYPES_ORDERBOOKFIELDTYPE_H

#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class OrderBookFieldType final : public BaseFieldType {
public:
    explicit OrderBookFieldType(unsigned char* address = nullptr,
                                HVNDataType type = E_HVN_TYPE_BUFFER_MAP_FIELDLIST);
    OrderBookFieldType(const OrderBookFieldType& other) = default;
    ~OrderBookFieldType() override;
    // Copies nothing.
    OrderBookFieldType& operator=(const OrderBookFieldType&) { return *this; }

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Own type only ("incompatible type comparision"): 0 for the same length
    // and bytes, else -1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_ORDERBOOKFIELDTYPE_H
