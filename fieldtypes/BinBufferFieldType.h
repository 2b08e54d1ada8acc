// Field type of the dictionary's binary buffers (type 19), written as
// upper-case hexadecimal digits, the low nibble of each byte first (0xAB is
// "BA").
//
// xml_to_znqb reads the digits in either case into `data` (`length` is its
// capacity on entry): an odd last digit gives a byte holding only its low
// nibble. A text with a non-hexadecimal character, or with more digits than
// the capacity holds, is refused (false, length 0). An empty text gives
// length 0.
// znqb_to_xml writes two digits per byte, as many whole bytes as size
// holds.

#ifndef FIELDTYPES_BINBUFFERFIELDTYPE_H
#define FIELDTYPES_BINBUFFERFIELDTYPE_H

#include "fieldtypes/BufferFieldType.h"

namespace QOR_NAMESPACE {

class BinBufferFieldType final : public BufferFieldType {
public:
    explicit BinBufferFieldType(unsigned char* address = nullptr,
                                HVNDataType type = E_HVN_TYPE_BUFFER_BINARY);
    BinBufferFieldType(const BinBufferFieldType& other) = default;
    BinBufferFieldType& operator=(const BinBufferFieldType& other) = default;
    ~BinBufferFieldType() override;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_BINBUFFERFIELDTYPE_H
