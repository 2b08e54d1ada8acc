/*
 * Converts the 16-byte real value between its XML form, its stored layout and other numeric field
 * types. Text is parsed by znqbStringToReal, but writing is done here: write_decimal turns a
 * mantissa and an exponent hint into exact decimal text, and divisor hints become a fraction whose
 * denominator is a power of two. Every setter first reads the current value, so the padding bytes
 * survive. It then resets mantissa, hint and output format to the defaults and writes all 16 bytes
 * back with one memcpy. Floating-point and integer assignments go through text and set_from_text,
 * and get_as_double borrows RealFieldType's conversion.
 */
#include "fieldtypes/HvnRealFieldType.h"

#include <charconv>
#include <cstring>

#include "Data/Impl/znqbTextConversions.h"
#include "fieldtypes/DecimalText.h"
#include "fieldtypes/Float32FieldType.h"
#include "fieldtypes/Float64FieldType.h"
#include "fieldtypes/RealFieldType.h"

namespace QOR_NAMESPACE {

namespace {

constexpr uint8_t kDefaultHint = 16;
constexpr uint32_t kDefaultOutputFormat = 16;
// Written whole for a blank field, whatever output format is stored; its length without the NUL is
// what znqb_to_xml returns.
constexpr char kBlankText[] = "<outputFormat>16</outputFormat>\n<value>#BLANK#</value>";

// True for hints whose mantissa carries a number: the decimal exponent range and the power-of-two
// divisor range.
bool has_number(uint8_t hint) {
    return hint <= ZNQB_REAL_EXP_0 ||
           (hint >= ZNQB_REAL_DIVISOR_1 && hint <= ZNQB_REAL_MAX_DIVISOR);
}

// The decimal text of mantissa * 10^-decimals, exactly.
char* write_decimal(char* p, int64_t mantissa, int decimals) {
    // The magnitude is taken in unsigned arithmetic so that INT64_MIN, which has no positive
    // int64, still gives its 19 digits.
    uint64_t magnitude = mantissa < 0 ? 0 - static_cast<uint64_t>(mantissa) : uint64_t(mantissa);
    char digits[24];
    // 24 characters hold the at most 20 digits of any uint64 value.
    char* d_end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    int n = static_cast<int>(d_end - digits);
    if (mantissa < 0) {
        *p++ = '-';
    }
    // Here every digit falls after the point. Mantissa 5 with 3 decimals: n is 1, so two zeros pad
    // the text after "0." and the result is 0.005.
    if (n <= decimals) {
        *p++ = '0';
        if (decimals > 0) {
            *p++ = '.';
            for (int i = n; i < decimals; ++i) {
                *p++ = '0';
            }
            std::memcpy(p, digits, n);
            p += n;
        }
        return p;
    }
    // The integer part is the leading n - decimals digits and the fraction is the last decimals
    // digits: mantissa -1234 with 2 decimals gives -12.34, and with 0 decimals no point is
    // written.
    std::memcpy(p, digits, n - decimals);
    p += n - decimals;
    if (decimals > 0) {
        *p++ = '.';
        std::memcpy(p, d_end - decimals, decimals);
        p += decimals;
    }
    return p;
}

}  // namespace

HvnRealFieldType::HvnRealFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

HvnRealFieldType::~HvnRealFieldType() = default;

HvnReal HvnRealFieldType::get() const {
    HvnReal value;
    std::memcpy(&value, m_address, sizeof value);
    return value;
}

bool HvnRealFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) {
    // Without parts_given nothing is read or stored, and the value keeps its old bytes.
    if (parts_given == nullptr) {
        return false;
    }
    *parts_given = 0;
    // Starting from the stored value keeps the padding bytes. The three fields are then reset, so
    // a missing child yields its default rather than the old content.
    HvnReal value = get();
    value.mantissa = 0;
    value.hint = kDefaultHint;
    value.output_format = kDefaultOutputFormat;
    bool result = false;
    const char* format_text = node->child("outputFormat").child_value();
    const char* value_text = node->child("value").child_value();
    if (*format_text != '\0') {
        int32_t format = 0;
        if (!DecimalText::to_int32(format_text, format)) {
            // A non-numeric outputFormat still stores the defaults before returning false, so the
            // previous value is overwritten.
            std::memcpy(m_address, &value, sizeof value);
            return false;
        }
        value.output_format = static_cast<uint32_t>(format);
        *parts_given |= 4;
        result = true;
    }
    // With the blank flag set, the value text is ignored and mantissa 0 with the default hint is
    // stored. A real text that znqbStringToReal rejects also leaves the defaults, and the call
    // still succeeds if outputFormat was taken.
    if (*value_text != '\0' && !m_blank) {
        znqbReal real{};
        if (znqbStringToReal(&real, value_text, value_text + std::strlen(value_text)) >=
            ZNQB_RET_SUCCESS) {
            value.mantissa = real.mantissa;
            value.hint = real.format;
            *parts_given |= 3;
            result = true;
        }
    }
    std::memcpy(m_address, &value, sizeof value);
    // A blank field always reports success, even when neither child is present.
    return result || m_blank;
}

uint32_t HvnRealFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    if (m_blank) {
        // The blank text is copied without its NUL, and only when size covers it; a null out
        // returns 0.
        constexpr uint32_t length = sizeof kBlankText - 1;
        if (out == nullptr || size < length) {
            return 0;
        }
        std::memcpy(out, kBlankText, length);
        return length;
    }
    HvnReal value = get();
    char text[128];
    char* end = text + sizeof text;
    char* p = text;
    // put copies without a bounds check. It relies on the fixed tags, a 32-bit format and a 64-bit
    // mantissa all fitting in the 128-byte buffer.
    auto put = [&p](const char* s, ptrdiff_t n) {
        std::memcpy(p, s, n);
        p += n;
    };
    put("<outputFormat>", 14);
    p = std::to_chars(p, end, value.output_format).ptr;
    put("</outputFormat>\n<value>", 23);
    // A zero with hint 0 goes to the last branch and is written as a bare 0, rather than as "0."
    // followed by ZNQB_REAL_EXP_0 zeros.
    if (value.hint <= ZNQB_REAL_EXP_0 && !(value.hint == 0 && value.mantissa == 0)) {
        p = write_decimal(p, value.mantissa, ZNQB_REAL_EXP_0 - value.hint);
    } else if (value.hint >= ZNQB_REAL_DIVISOR_1 && value.hint <= ZNQB_REAL_MAX_DIVISOR) {
        char number[24];
        put(number, std::to_chars(number, number + sizeof number, value.mantissa).ptr - number);
        put("/", 1);
        // Each step above ZNQB_REAL_DIVISOR_1 doubles the denominator: mantissa 3 with hint
        // ZNQB_REAL_DIVISOR_1 + 2 is written as 3/4.
        unsigned denominator = 1u << (value.hint - ZNQB_REAL_DIVISOR_1);
        put(number, std::to_chars(number, number + sizeof number, denominator).ptr - number);
    } else {
        put("0", 1);
    }
    put("</value>", 8);
    return put_text(out, size, text, static_cast<size_t>(p - text));
}

int HvnRealFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    if (other_type != E_HVN_TYPE_HVN_REAL) {
        throw "incompatible type comparison";
    }
    HvnReal a = get();
    HvnReal b;
    // The other value is read straight from other's address as this 16-byte layout, relying on
    // other_type to vouch for it.
    std::memcpy(&b, other->get_address(), sizeof b);
    // Any difference gives -1 whichever side is larger, so callers can only test for equality.
    if (a.output_format != b.output_format) {
        return -1;
    }
    // Numbers compare by value through get_as_double, so mantissa 5 and mantissa 50 with one more
    // decimal are equal. Values without a number compare their raw hint and mantissa.
    if (has_number(a.hint)) {
        return has_number(b.hint) && get_as_double() == other->get_as_double() ? 0 : -1;
    }
    return a.hint == b.hint && a.mantissa == b.mantissa ? 0 : -1;
}

double HvnRealFieldType::get_as_double() const {
    HvnReal value = get();
    // Binds a temporary RealFieldType to a local znqbReal, so hint and mantissa go through the
    // same conversion as the plain real type.
    znqbReal real{value.hint, value.mantissa};
    return RealFieldType(reinterpret_cast<unsigned char*>(&real)).get_as_double();
}

float HvnRealFieldType::get_as_float() const {
    return DecimalText::to_float(get_as_double());
}

void HvnRealFieldType::set_from_text(const char* begin, const char* end) {
    HvnReal value = get();
    value.mantissa = 0;
    value.hint = kDefaultHint;
    value.output_format = kDefaultOutputFormat;
    znqbReal real{};
    // The blank flag skips parsing and leaves the defaults, as does a text that znqbStringToReal
    // does not accept.
    if (!m_blank && znqbStringToReal(&real, begin, end) >= ZNQB_RET_SUCCESS) {
        value.mantissa = real.mantissa;
        value.hint = real.format;
    }
    std::memcpy(m_address, &value, sizeof value);
}

HvnRealFieldType& HvnRealFieldType::operator=(double value) {
    char text[400];
    // Fixed notation with 14 decimals, so 2.5 becomes 2.50000000000000. The 400 bytes hold even
    // the largest double's 309 integer digits plus sign, point and decimals.
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 14);
    // On a to_chars error an empty range is passed, so the value comes out as the defaults or
    // whatever znqbStringToReal makes of no text.
    set_from_text(text, result.ec == std::errc() ? result.ptr : text);
    return *this;
}

HvnRealFieldType& HvnRealFieldType::operator=(const Float64FieldType& other) {
    return *this = other.get_as_double();
}

HvnRealFieldType& HvnRealFieldType::operator=(const Float32FieldType& other) {
    // The float is widened first, so 0.1f arrives as the text 0.10000000149012, not 0.1.
    return *this = static_cast<double>(other.get_as_float());
}

HvnRealFieldType& HvnRealFieldType::assign_integer(const BaseFieldType& other, bool is_signed) {
    // 24 characters cover the at most 20 characters of any 64-bit integer, sign included. kSigned
    // decides whether the source is read through get_as_int64 or get_as_uint64.
    char text[24];
    char* end = is_signed ? std::to_chars(text, text + sizeof text, other.get_as_int64()).ptr
                          : std::to_chars(text, text + sizeof text, other.get_as_uint64()).ptr;
    set_from_text(text, end);
    return *this;
}

}  // namespace QOR_NAMESPACE
