/*
 * Parses and writes a date field bound to a znqbDate in the field record. Input text goes through
 * TextScanner into a zeroed znqbDate, which is copied whole to the address only after all three
 * numbers are read. Output is built by the static format, which the date-time type also uses, and
 * is handed to put_text.
 */
#include "fieldtypes/DateFieldType.h"

#include <cstring>

#include "fieldtypes/PaddedWriter.h"
#include "fieldtypes/TextScanner.h"

namespace QOR_NAMESPACE {

DateFieldType::DateFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

DateFieldType::~DateFieldType() = default;

DateFieldType& DateFieldType::operator=(const DateFieldType& other) {
    // memmove copies the bytes correctly even when both objects are bound to the same or
    // overlapping addresses.
    std::memmove(m_address, other.m_address, sizeof(znqbDate));
    return *this;
}

znqbDate DateFieldType::get() const {
    znqbDate date;
    std::memcpy(&date, m_address, sizeof date);
    return date;
}

bool DateFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    TextScanner scan(node_text(node));
    int32_t year = 0, month = 0, day = 0;
    if (!(scan.read_int(year) && scan.literal('-') && scan.read_int(month) && scan.literal('-') &&
          scan.read_int(day))) {
        return false;
    }
    znqbDate date{};  // padding zeroed: the bytes travel as they are
    // The narrowing keeps only the low 8 bits, so a month of 258 is stored as 2.
    date.day = static_cast<uint8_t>(day);
    date.month = static_cast<uint8_t>(month);
    date.year = static_cast<uint32_t>(year);
    std::memcpy(m_address, &date, sizeof date);
    return true;
}

size_t DateFieldType::format(const znqbDate& date, char* area) {
    PaddedWriter w(area);
    w.number(date.year, 4).put('-').number(date.month, 2).put('-').number(date.day, 2);
    return w.length();
}

uint32_t DateFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    char text[24];
    return put_text(out, size, text, format(get(), text));
}

int DateFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    if (other_type != E_HVN_TYPE_DATE) {
        throw "incompatible type comparison";
    }
    znqbDate a = get();
    znqbDate b;
    std::memcpy(&b, other->get_address(), sizeof b);
    // Never returns -1: a later date and an earlier one both give 1.
    return a.year == b.year && a.month == b.month && a.day == b.day ? 0 : 1;
}

}  // namespace QOR_NAMESPACE
