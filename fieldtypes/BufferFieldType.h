// Base of the buffer field types: the value at the address is a QelBuffer
// {length, data} whose bytes belong to the field record.
//
// xml_to_znqb (text types 17 and 18): on entry `length` is the capacity of
// `data`. The element's text is copied with the entities "&#39;", "&amp;",
// "&gt;", "&lt;" and "&quot;" decoded once more (the parser already decoded
// one level), `length` becomes the bytes written and the result is true; an
// empty text gives length 0. A text that does not fit the capacity is
// refused (false) and nothing is written past it.
// znqb_to_xml writes the bytes escaped (add_escape_chars: cut before the
// first control byte; what XML cannot hold becomes '?'), without a NUL.
// When the escaped text is longer than size it is cut before the first
// entity or UTF-8 character that does not fit whole.

#ifndef FIELDTYPES_BUFFERFIELDTYPE_H
#define FIELDTYPES_BUFFERFIELDTYPE_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class BufferFieldType : public BaseFieldType {
public:
    explicit BufferFieldType(unsigned char* address = nullptr,
                             HVNDataType type = E_HVN_TYPE_BUFFER_ASCII_STRING);
    BufferFieldType(const BufferFieldType& other) = default;
    // Rebinds to the other object's value.
    BufferFieldType& operator=(const BufferFieldType& other) = default;
    ~BufferFieldType() override;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;

    // Escapes length bytes of data into out (as add_escape_chars), never
    // past size and never cutting an entity or a UTF-8 character; returns
    // the bytes written.
    static uint32_t write_escaped(unsigned char* out, uint32_t size, const unsigned char* data,
                                  uint32_t length);

protected:
    QelBuffer get() const;
    void set_length(uint32_t length);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_BUFFERFIELDTYPE_H
