/*
 * Parses and writes a time-stamp field bound to a znqbDateTime. Reading scans seven numbers into a
 * zeroed value, stored at millisecond precision. Writing and comparing both go through
 * format_date_time, which reuses DateFieldType::format and TimeFieldType::format_clock. So two
 * values compare equal exactly when their texts match.
 */
#include "fieldtypes/DateTimeFieldType.h"

#include <cstring>

#include "fieldtypes/DateFieldType.h"
#include "fieldtypes/PaddedWriter.h"
#include "fieldtypes/TextScanner.h"
#include "fieldtypes/TimeFieldType.h"

namespace QOR_NAMESPACE {

namespace {

// Room for the whole text; the date part alone asks for 24 bytes.
constexpr size_t kTextArea = 80;

znqbDateTime load(const unsigned char* address) {
    znqbDateTime value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

size_t format_date_time(const znqbDateTime& value, char* area) {
    size_t n = DateFieldType::format(value.date, area);
    area[n++] = 'T';
    uint64_t fraction = 0;
    uint64_t hundredths = 0;
    // format_clock gets the ticks per second of the precision, and the fraction it returns is
    // divided down to hundredths. For example, 789 ms gives 78: truncated, not rounded.
    switch (value.time.precision) {
        case ZNQB_TIME_SECONDS:
            n += TimeFieldType::format_clock(value.time.value, 1, area + n, fraction);
            break;
        case ZNQB_TIME_MILLISECONDS:
            n += TimeFieldType::format_clock(value.time.value, 1000, area + n, fraction);
            hundredths = fraction / 10;
            break;
        case ZNQB_TIME_MICROSECONDS:
            n += TimeFieldType::format_clock(value.time.value, 1000000, area + n, fraction);
            hundredths = fraction / 10000;
            break;
        default:
            n += TimeFieldType::format_clock(0, 1, area + n, fraction);
            break;
    }
    PaddedWriter w(area + n);
    w.put('.').number(hundredths, 2);
    return n + w.length();
}

}  // namespace

DateTimeFieldType::DateTimeFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

DateTimeFieldType::~DateTimeFieldType() = default;

DateTimeFieldType& DateTimeFieldType::operator=(const DateTimeFieldType& other) {
    std::memmove(m_address, other.m_address, sizeof(znqbDateTime));
    return *this;
}

znqbDateTime DateTimeFieldType::get() const {
    return load(m_address);
}

bool DateTimeFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    TextScanner scan(node_text(node));
    uint32_t part[7] = {};
    static const char kSeparators[] = {0, '-', '-', 'T', ':', ':', '.'};
    for (int i = 0; i < 7; ++i) {
        if ((i > 0 && !scan.literal(kSeparators[i])) || !scan.read_uint(part[i], UINT16_MAX)) {
            return false;
        }
    }
    znqbDateTime value{};  // padding zeroed: the bytes travel as they are
    value.date.year = part[0];
    value.date.month = static_cast<uint8_t>(part[1]);
    value.date.day = static_cast<uint8_t>(part[2]);
    value.time.precision = ZNQB_TIME_MILLISECONDS;
    // Example: 12:34:56.78 gives (12*3600 + 34*60 + 56) * 1000 + 78*10 = 45296780 ms.
    value.time.value = (uint64_t(part[3]) * 3600 + uint64_t(part[4]) * 60 + part[5]) * 1000 +
                       uint64_t(part[6]) * 10;
    std::memcpy(m_address, &value, sizeof value);
    return true;
}

uint32_t DateTimeFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    char text[kTextArea];
    return put_text(out, size, text, format_date_time(get(), text));
}

int DateTimeFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    if (other_type != E_HVN_TYPE_DATETIME) {
        throw "incompatible type comparison";
    }
    char a[kTextArea], b[kTextArea];
    size_t na = format_date_time(get(), a);
    size_t nb = format_date_time(load(other->get_address()), b);
    // Texts are compared rather than fields. So values at different precisions that print the same
    // are equal, and differences below a hundredth are ignored; -1 is never returned.
    return na == nb && std::memcmp(a, b, na) == 0 ? 0 : 1;
}

}  // namespace QOR_NAMESPACE
