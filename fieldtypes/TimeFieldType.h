// Field type of the dictionary's times of day: a znqbTime (precision, count
// of seconds, milliseconds or microseconds since midnight).
//
// xml_to_znqb reads "%u:%u:%u.%u.%u" (hours, minutes, seconds, milliseconds,
// microseconds): three numbers give precision 0, four (milliseconds below
// 1000) precision 1, five (both fractions below 1000) precision 2; the text
// "::" clears the value. Anything else is refused and keeps the value. The
// count is computed in 64 bits.
// znqb_to_xml writes "HH:MM:SS", "HH:MM:SS.mmm" or "HH:MM:SS.mmm.uuu" by
// precision, and a NUL; hours are not wrapped at 24 and are written whole.
// Nothing (0) for another precision or when the text and NUL do not fit.

#ifndef FIELDTYPES_TIMEFIELDTYPE_H
#define FIELDTYPES_TIMEFIELDTYPE_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/BaseFieldType.h"

namespace QOR_NAMESPACE {

class TimeFieldType final : public BaseFieldType {
public:
    explicit TimeFieldType(unsigned char* address = nullptr, HVNDataType type = E_HVN_TYPE_TIME);
    TimeFieldType(const TimeFieldType& other) = default;
    ~TimeFieldType() override;
    // Copies the other object's 16-byte value, not its binding.
    TimeFieldType& operator=(const TimeFieldType& other);

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) override;
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override;
    // Type 14 only: 0 when both values have the same text, else 1.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override;

    // "HH:MM:SS" of a count of units per second into area (at least 32
    // bytes), returning its length; the units left below a second are stored
    // in fraction.
    static size_t format_clock(uint64_t count, uint64_t per_second, char* area, uint64_t& fraction);
    znqbTime get() const;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_TIMEFIELDTYPE_H
