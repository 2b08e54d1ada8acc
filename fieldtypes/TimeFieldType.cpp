/*
 * Reads and writes a znqbTime at m_address as clock text "HH:MM:SS". Milliseconds add ".mmm" and
 * microseconds add ".mmm.uuu", and the precision read back is chosen by how many parts the text
 * has. format_clock splits a count of sub-second units into hours, minutes and seconds through
 * PaddedWriter, and format_time adds the fraction. Both output and comparison work on that text.
 */
#include "fieldtypes/TimeFieldType.h"

#include <cstring>

#include "fieldtypes/PaddedWriter.h"
#include "fieldtypes/TextScanner.h"

namespace QOR_NAMESPACE {

namespace {

// The widest text is 30 characters: 16 hour digits from a 64-bit count, ":MM:SS", and ".mmm.uuu".
constexpr size_t kTextArea = 48;

size_t format_time(const znqbTime& time, char* area) {
    uint64_t fraction = 0;
    // An unknown precision yields 0, so nothing is written and two such values compare equal.
    switch (time.precision) {
        case ZNQB_TIME_SECONDS:
            return TimeFieldType::format_clock(time.value, 1, area, fraction);
        case ZNQB_TIME_MILLISECONDS: {
            // 3723004 milliseconds gives seconds 3723, written "01:02:03", and fraction 4, written
            // ".004".
            size_t n = TimeFieldType::format_clock(time.value, 1000, area, fraction);
            PaddedWriter w(area + n);
            w.put('.').number(fraction, 3);
            return n + w.length();
        }
        case ZNQB_TIME_MICROSECONDS: {
            size_t n = TimeFieldType::format_clock(time.value, 1000000, area, fraction);
            PaddedWriter w(area + n);
            w.put('.').number(fraction / 1000, 3).put('.').number(fraction % 1000, 3);
            return n + w.length();
        }
        default:
            return 0;
    }
}

znqbTime load(const unsigned char* address) {
    znqbTime time;
    std::memcpy(&time, address, sizeof time);
    return time;
}

}  // namespace

TimeFieldType::TimeFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

TimeFieldType::~TimeFieldType() = default;

TimeFieldType& TimeFieldType::operator=(const TimeFieldType& other) {
    // memmove copies the value bytes, and still works when both objects share one address.
    std::memmove(m_address, other.m_address, sizeof(znqbTime));
    return *this;
}

znqbTime TimeFieldType::get() const {
    return load(m_address);
}

bool TimeFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    const char* text = node_text(node);
    // "::" clears the whole value, precision included.
    if (std::strcmp(text, "::") == 0) {
        std::memset(m_address, 0, sizeof(znqbTime));
        return true;
    }
    TextScanner scan(text);
    uint32_t part[5] = {};
    int count = 0;
    // The first number needs no separator. Each later one must follow its own separator, and
    // reading stops at the first mismatch.
    static const char kSeparators[] = {0, ':', ':', '.', '.'};
    while (count < 5 && (count == 0 || scan.literal(kSeparators[count])) &&
           scan.read_uint(part[count])) {
        ++count;
    }
    znqbTime time{};  // padding zeroed: the bytes travel as they are
    uint64_t seconds = uint64_t(part[0]) * 3600 + uint64_t(part[1]) * 60 + part[2];
    if (count == 3) {
        time.precision = ZNQB_TIME_SECONDS;
        time.value = seconds;
    } else if (count == 4 && part[3] < 1000) {
        time.precision = ZNQB_TIME_MILLISECONDS;
        // "10:30:15.250" gives count 4, seconds 37815 and value 37815250.
        time.value = seconds * 1000 + part[3];
    } else if (count == 5 && part[3] < 1000 && part[4] < 1000) {
        time.precision = ZNQB_TIME_MICROSECONDS;
        time.value = (seconds * 1000 + part[3]) * 1000 + part[4];
    } else {
        // Fewer than three parts, or a fraction part of 1000 or more, is refused, and the value is
        // left as it was.
        return false;
    }
    std::memcpy(m_address, &time, sizeof time);
    return true;
}

size_t TimeFieldType::format_clock(uint64_t count, uint64_t per_second, char* area,
                                   uint64_t& fraction) {
    uint64_t seconds = count / per_second;
    fraction = count % per_second;
    PaddedWriter w(area);
    w.number(seconds / 3600, 2)
        .put(':')
        .number(seconds / 60 % 60, 2)
        .put(':')
        .number(seconds % 60, 2);
    return w.length();
}

uint32_t TimeFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    char text[kTextArea];
    size_t n = format_time(get(), text);
    return n == 0 ? 0 : put_text(out, size, text, n);
}

int TimeFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    if (other_type != E_HVN_TYPE_TIME) {
        throw "incompatible type comparison";
    }
    char a[kTextArea], b[kTextArea];
    size_t na = format_time(get(), a);
    size_t nb = format_time(load(other->get_address()), b);
    // Compares the written texts, so the same instant at different precisions counts as different.
    // Inequality gives 1.
    return na == nb && std::memcmp(a, b, na) == 0 ? 0 : 1;
}

}  // namespace QOR_NAMESPACE
