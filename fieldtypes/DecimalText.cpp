/*
 * Converts decimal text to integers and floating point without the C library's locale-dependent
 * readers. The integer readers share read_magnitude, which saturates at a given limit and reports
 * overflow. to_signed picks that limit so the negative side reaches the type's minimum. to_double
 * hands the digits to std::from_chars, and when from_chars reports out of range it uses
 * magnitude_of to choose infinity or zero.
 */
#include "fieldtypes/DecimalText.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace QOR_NAMESPACE {

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads [blanks][sign]digits; magnitude saturates at limit, and *over tells
// whether the digits exceeded it (the exact limit is no overflow).
bool read_magnitude(const char*& p, bool& negative, uint64_t limit, uint64_t& magnitude,
                    bool* over = nullptr) {
    while (is_space(*p)) {
        ++p;
    }
    negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    magnitude = 0;
    if (!is_digit(*p)) {
        return false;
    }
    // Leading zeros are skipped so they do not count towards the 19-digit limit; thirty zeros
    // followed by 1 still read 1.
    while (*p == '0') {
        ++p;
    }
    // 19 significant digits always fit in 64 bits; a 20th may; more never.
    const char* first = p;
    uint64_t accumulated = 0;
    bool overflow = false;
    for (; is_digit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        long position = p - first;
        if (position < 19) {
            accumulated = accumulated * 10 + digit;
        } else if (position == 19 && accumulated <= (UINT64_MAX - digit) / 10) {
            accumulated = accumulated * 10 + digit;
        } else {
            overflow = true;
        }
    }
    overflow = overflow || accumulated > limit;
    magnitude = overflow ? limit : accumulated;
    if (over != nullptr) {
        *over = overflow;
    }
    return true;
}

template <typename S>
bool to_signed(const char* text, S& value) {
    using U = std::make_unsigned_t<S>;
    const char* p = text;
    bool negative = false;
    uint64_t magnitude = 0;
    // The negative limit is one larger than the positive one.
    const uint64_t max_positive = static_cast<U>(std::numeric_limits<S>::max());
    // For int32, max_positive is 2147483647, so the limit 2147483648 lets "-2147483648" read
    // exactly, while a positive 2147483648 is clamped to the maximum below.
    if (!read_magnitude(p, negative, max_positive + 1, magnitude)) {
        value = 0;
        return false;
    }
    if (negative) {
        value = magnitude > max_positive ? std::numeric_limits<S>::min()
                                         : static_cast<S>(-static_cast<S>(magnitude));
    } else {
        value =
            magnitude > max_positive ? std::numeric_limits<S>::max() : static_cast<S>(magnitude);
    }
    return true;
}

// Decimal exponent of the first significant digit of a number that from_chars
// found out of range: positive means too large, otherwise too small.
long magnitude_of(const char* p, const char* end) {
    long int_digits = 0;
    long frac_zeros = 0;
    bool leading = true;
    for (; p < end && is_digit(*p); ++p) {
        if (leading && *p == '0') {
            continue;
        }
        leading = false;
        ++int_digits;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && is_digit(*p); ++p) {
            if (int_digits == 0 && leading && *p == '0') {
                ++frac_zeros;
            } else {
                leading = false;
            }
        }
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        for (; p < end && is_digit(*p); ++p) {
            if (exponent < 1000000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Gives the position of the first significant digit before the exponent is added: "123.4"
    // gives 2, "0.001" gives -3.
    return (int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1)) + exponent;
}

}  // namespace

bool DecimalText::to_int32(const char* text, int32_t& value) {
    return to_signed(text, value);
}

bool DecimalText::to_int64(const char* text, int64_t& value) {
    return to_signed(text, value);
}

bool DecimalText::to_uint64(const char* text, uint64_t& value) {
    const char* p = text;
    bool negative = false;
    uint64_t magnitude = 0;
    bool over = false;
    if (!read_magnitude(p, negative, std::numeric_limits<uint64_t>::max(), magnitude, &over)) {
        value = 0;
        return false;
    }
    // Only an overflow saturates; the maximum itself negates like any other.
    value = negative && !over ? 0 - magnitude : magnitude;
    return true;
}

bool DecimalText::to_double(const char* text, double& value) {
    const char* end = nullptr;
    return to_double(text, value, &end);
}

bool DecimalText::to_double(const char* text, double& value, const char** end_out) {
    *end_out = text;
    const char* p = text;
    while (is_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars accepts a minus sign of its own, so without this check "--1" would read as -1
    // and, negated again, give 1.
    if (*p == '+' || *p == '-') {
        value = 0;
        return false;
    }
    const char* end = p + std::strlen(p);
    double magnitude = 0;
    auto [ptr, ec] = std::from_chars(p, end, magnitude, std::chars_format::general);
    if (ec == std::errc::invalid_argument) {
        value = 0;
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        // magnitude_of decides the out-of-range result. Example: "1e400" gives 0 + 400 and becomes
        // infinity, while "1e-400" gives -400 and becomes zero.
        magnitude = magnitude_of(p, ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    value = negative ? -magnitude : magnitude;
    *end_out = ptr;
    return true;
}

float DecimalText::to_float(double value) {
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
        // Only finite doubles above FLT_MAX are handled here, because converting them directly to
        // float is undefined; infinities and NaN convert as they are.
        return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace QOR_NAMESPACE
