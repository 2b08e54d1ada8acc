// Field type of the dictionary's dates: a znqbDate (day, month, year) read
// from and written as "YYYY-MM-DD".
//
// xml_to_znqb needs three numbers "%d-%d-%d" (year, month, day; blanks
// before a number skipped, text after the day ignored); it stores the day
// and month as their low 8 bits and the year as 32 bits, and refuses any
// other text, keeping the value. Days are not checked against months.
// znqb_to_xml writes the year with at least four digits and the month and
// day with at least two, and a NUL; a year above 9999 is written whole.
// Nothing (0) when the text and NUL do not fit.

#ifndef FIELDTYPES_DATEFIELDTYPE_H
#define FIELDTYPES_DATEFIELDTYPE_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class DateFieldType final : public BaseFieldType {
public:
    explicit DateFieldType(unsigned char* address = nullptr, HVNDataType type = E_HVN_TYPE_DATE);
    DateFieldType(const DateFieldType& other) = default;
    ~DateFieldType() override;
    // Copies the other object's 8-byte value, not its binding.
    DateFieldType& operator=(const DateFieldType& other);

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 13 only: 0 when year, month and day are equal, else 1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;

    // Text of a date ("YYYY-MM-DD", wider when the year is) into area (at
    // least 24 bytes); returns its length. Shared with the date-time type.
    static size_t format(const znqbDate& date, char* area);
    znqbDate get() const;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_DATEFIELDTYPE_H
