// Field type of the dictionary's time stamps: a znqbDateTime (a date, then a
// time) read from and written as "YYYY-MM-DDTHH:MM:SS.hh" (hundredths).
//
// xml_to_znqb needs all seven numbers "%hu-%hu-%huT%hu:%hu:%hu.%hu", each
// saturated at 16 bits; it stores the date and the time at precision 1 as
// (seconds * 1000 + hundredths * 10) milliseconds, and refuses any other
// text, keeping the value.
// znqb_to_xml writes the date as DateFieldType does, "T", the clock and the
// hundredths of the time's precision (microseconds are lost), and a NUL; an
// unknown precision writes the clock as 00:00:00.00. Wider fields are
// written whole; nothing (0) when the text and NUL do not fit.

#ifndef FIELDTYPES_DATETIMEFIELDTYPE_H
#define FIELDTYPES_DATETIMEFIELDTYPE_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class DateTimeFieldType final : public BaseFieldType {
public:
    explicit DateTimeFieldType(unsigned char* address = nullptr,
                               HVNDataType type = E_HVN_TYPE_DATETIME);
    DateTimeFieldType(const DateTimeFieldType& other) = default;
    ~DateTimeFieldType() override;
    // Copies the other object's 24-byte value, not its binding.
    DateTimeFieldType& operator=(const DateTimeFieldType& other);

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 15 only: 0 when both values have the same text, else 1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;

    znqbDateTime get() const;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_DATETIMEFIELDTYPE_H
