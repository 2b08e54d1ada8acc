/*
 * Reads and writes a znqbReal at m_address member by member through memcpy. XML comes in as
 * separate format and mantissa children, or as one real text parsed by the codec. It goes out as
 * format and mantissa. to_double turns the pair into a number for get_as_double and get_as_float.
 */
#include "fieldtypes/RealFieldType.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "Data/Impl/znqbTextConversions.h"
#include "fieldtypes/DecimalText.h"
#include "fieldtypes/TextScanner.h"

namespace QOR_NAMESPACE {

namespace {

// memcpy reads the value at any alignment of m_address.
znqbReal load(const unsigned char* address) {
    znqbReal real;
    std::memcpy(&real, address, sizeof real);
    return real;
}

// Powers of ten that a double holds exactly.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};

}  // namespace

// Members are stored in place, so the padding bytes between them are never
// rewritten from a copy.
void RealFieldType::store_format(uint8_t format) {
    std::memcpy(m_address + offsetof(znqbReal, format), &format, sizeof format);
}

void RealFieldType::store_mantissa(int64_t mantissa) {
    std::memcpy(m_address + offsetof(znqbReal, mantissa), &mantissa, sizeof mantissa);
}

RealFieldType::RealFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

RealFieldType::~RealFieldType() = default;

double RealFieldType::to_double(int64_t mantissa, uint8_t format) {
    double m = static_cast<double>(mantissa);
    // A format two below ZNQB_REAL_EXP_0 divides by 1e2: mantissa 12345 gives 123.45.
    if (format <= ZNQB_REAL_EXP_0) {
        // Division by an exact power gives the correctly rounded quotient.
        return m / kPowersOfTen[ZNQB_REAL_EXP_0 - format];
    }
    if (format >= ZNQB_REAL_DIVISOR_1 && format <= ZNQB_REAL_MAX_DIVISOR) {
        // Binary formats scale by a power of two: two above ZNQB_REAL_DIVISOR_1, mantissa 25 gives
        // 25 / 4 = 6.25.
        return std::ldexp(m, ZNQB_REAL_DIVISOR_1 - format);
    }
    return 0.0;
}

bool RealFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) {
    // Bit 0 of parts_given reports the format, and bit 1 the mantissa.
    if (parts_given == nullptr) {
        return false;
    }
    *parts_given = 0;
    const char* format_text = node->child("format").child_value();
    const char* value_text = node->child("value").child_value();
    if (*format_text != '\0') {
        int32_t format = -1;
        TextScanner scan(format_text);
        // An unreadable or out-of-range format is not stored. The mantissa is still written, and
        // the call returns false.
        bool ok = scan.read_int(format) && format >= 0 && format <= ZNQB_REAL_MAX_DIVISOR;
        if (ok) {
            store_format(static_cast<uint8_t>(format));
            *parts_given |= 1;
        }
        int64_t mantissa = 0;
        if (*value_text != '\0') {
            // A value that holds no number is refused with the whole real.
            ok = DecimalText::to_int64(value_text, mantissa) && ok;
            *parts_given |= 2;
        }
        store_mantissa(mantissa);
        return ok;
    }
    if (*value_text == '\0') {
        return false;
    }
    znqbReal parsed{};
    // Both members are stored only when the codec accepts the text.
    znqbRet ret = znqbStringToReal(&parsed, value_text, value_text + std::strlen(value_text));
    if (ret < ZNQB_RET_SUCCESS) {
        return false;
    }
    store_format(parsed.format);
    store_mantissa(parsed.mantissa);
    *parts_given |= 3;
    return true;
}

uint32_t RealFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    znqbReal real = load(m_address);
    if (real.format > ZNQB_REAL_MAX_DIVISOR) {
        return 0;
    }
    // The longest text is "<format>30</format>\n<value>", then 20 mantissa characters, then
    // "</value>": 55 characters, inside 64.
    char text[64];
    char* p = text;
    auto put = [&p](const char* s) {
        size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    };
    put("<format>");
    p = std::to_chars(p, text + sizeof text, unsigned(real.format)).ptr;
    put("</format>");
    // Formats between ZNQB_REAL_EXP_0 and ZNQB_REAL_DIVISOR_1 write only the format.
    if (real.format <= ZNQB_REAL_EXP_0 || real.format >= ZNQB_REAL_DIVISOR_1) {
        put("\n<value>");
        p = std::to_chars(p, text + sizeof text, real.mantissa).ptr;
        put("</value>");
    }
    return put_text(out, size, text, static_cast<size_t>(p - text));
}

int RealFieldType::compare_field(BaseFieldType*, uint16_t, uint16_t) const {
    throw "incompatible type comparison";
}

float RealFieldType::get_as_float() const {
    return DecimalText::to_float(get_as_double());
}

double RealFieldType::get_as_double() const {
    znqbReal real = load(m_address);
    return to_double(real.mantissa, real.format);
}

}  // namespace QOR_NAMESPACE
