/*
 * Converts codec primitive values to text and parses text back into real, date and time records,
 * without shared state between calls. znqbPrimitiveToString decodes one encoded value with the
 * primitive decoders and then dispatches by type. Integers and floats go through snprintf, reals
 * through znqbRealToText, and dates and times through znqbDateTimeToString. znqbRealToText builds
 * its text backwards from the end of a scratch array. znqbDateTimeToString adds segments to the
 * caller's buffer with appendSegment. Reals are parsed with the overflow-guarded readDigits, the
 * dash and colon date and time forms with scanNumbers and scanInt, and the m/d/y form with
 * readSmall.
 */
#include "Data/Impl/znqbTextConversions.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbUtils.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Writes v's decimal digits backwards ending before end; returns the new start.
char* putDigitsBackwards(char* end, uint64_t v) {
    // The do-while writes one '0' for v == 0. For v = 305 it stores '5', '0', '3' leftward and
    // returns end - 3. Up to 20 bytes before end must be writable.
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// "%0*d": v in decimal, zero-padded to width (the sign counts in the width).
size_t formatPadded(char* out, int64_t v, int width) {
    // 24 bytes hold the at most 20 digits of a 64-bit magnitude.
    char tmp[24];
    char* end = tmp + sizeof(tmp);
    // Negating in unsigned arithmetic gives INT64_MIN its magnitude 9223372036854775808 without
    // signed overflow.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char* p = putDigitsBackwards(end, magnitude);
    int digits = static_cast<int>(end - p);
    size_t n = 0;
    if (v < 0) {
        out[n++] = '-';
        // The sign takes one place of the width, so -5 with width 3 gives "-05".
        --width;
    }
    // No padding once the digits reach the width, so 12345 with width 4 stays "12345". No NUL is
    // written.
    for (int i = digits; i < width; ++i) {
        out[n++] = '0';
    }
    std::memcpy(out + n, p, static_cast<size_t>(digits));
    return n + static_cast<size_t>(digits);
}

// Appends one formatted segment at the running position. A segment fits when its
// text, its NUL and one spare byte lie within the room.
bool appendSegment(QelBuffer* out, size_t* pos, const char* text, size_t len) {
    // The sum is taken in 64 bits so it cannot wrap. A 10-character date needs length 12. A
    // refused segment writes nothing, and earlier segments stay with their NUL.
    if (static_cast<uint64_t>(*pos) + len + 2 > out->length) {
        return false;
    }
    std::memcpy(out->data + *pos, text, len);
    *pos += len;
    out->data[*pos] = '\0';
    return true;
}

// Reads decimal digits into a signed accumulator while it is at most the
// guard and the step does not overflow; returns the number of digits taken.
template <typename T>
int readDigits(const char*& p, const char* end, T* acc) {
    // The limits are the type's maximum divided by 10 and its last digit. With int64_t,
    // "9223372036854775808" takes 922337203685477580, then stops at the final '8' with p left on
    // it, so callers see a digit where they expect a separator.
    constexpr T kGuard =
        static_cast<T>(~static_cast<typename std::make_unsigned<T>::type>(0) >> 1) / 10;
    constexpr int kLastDigit = static_cast<int>(
        static_cast<T>(~static_cast<typename std::make_unsigned<T>::type>(0) >> 1) % 10);
    int n = 0;
    while (p < end && isDigit(*p)) {
        int d = *p - '0';
        if (*acc > kGuard || (*acc == kGuard && d > kLastDigit)) {
            break;
        }
        *acc = *acc * 10 + d;
        ++p;
        ++n;
    }
    return n;
}

// Scanning after the C library's "%d": leading white space, one sign,
// digits. Out-of-range numbers saturate.
bool scanInt(const char*& p, int* value) {
    const char* q = p;
    // Skips the blank and the characters '\t' through '\r', the C-locale white space.
    while (*q == ' ' || (*q >= '\t' && *q <= '\r')) {
        ++q;
    }
    bool negative = false;
    if (*q == '-' || *q == '+') {
        negative = *q == '-';
        ++q;
    }
    // A sign with no digit after it fails and leaves p unmoved.
    if (!isDigit(*q)) {
        return false;
    }
    int64_t v = 0;
    while (isDigit(*q)) {
        // Past 2^40 the digits are still consumed but not added. v stays far from the int64 limits
        // while exceeding the int range, so "99999999999999" saturates to INT_MAX, or to INT_MIN
        // when negative.
        if (v <= INT64_C(1) << 40) {
            v = v * 10 + (*q - '0');
        }
        ++q;
    }
    if (negative) {
        v = -v;
    }
    *value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    p = q;
    return true;
}

// Scans numbers separated by the given literal separators, as sscanf would
// with "%d<sep>%d<sep>...". Returns how many numbers were read.
int scanNumbers(const char* text, const char* separators, int* values, int count) {
    const char* p = text;
    int read = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Number i must be preceded by separators[i - 1]. On a mismatch the later values keep
            // what the caller put there: "12:30" scanned with "::.." reads 2 and leaves v[2]
            // alone.
            if (*p != separators[i - 1]) {
                break;
            }
            ++p;
        }
        if (!scanInt(p, &values[i])) {
            break;
        }
        ++read;
    }
    return read;
}

// A year below 1900 counts from 1900 (99 is 1999).
void storeDate(znqbDate* date, int year, int month, int day) {
    // Negative years shift too (-5 becomes 1895). Month and day keep their low 8 bits, and no
    // range check is made.
    if (year < 1900) {
        year += 1900;
    }
    date->year = static_cast<uint32_t>(year);
    date->month = static_cast<uint8_t>(month);
    date->day = static_cast<uint8_t>(day);
}

// Time arithmetic on text values runs modulo 2^64, so that no text can
// cause an overflow.
uint64_t secondsOf(int hours, int minutes, int seconds) {
    // Negative fields sign-extend and wrap modulo 2^64. Hours 1, minutes 2, seconds 3 give 3723.
    return static_cast<uint64_t>(static_cast<int64_t>(hours)) * 3600 +
           static_cast<uint64_t>(static_cast<int64_t>(minutes)) * 60 +
           static_cast<uint64_t>(static_cast<int64_t>(seconds));
}

// -1 becomes 2^64 - 1, which is why callers test for -1 before calling.
uint64_t asCount(int v) {
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// Reads a run of digits from zero for the m/d/y form: taken while the value
// is at most `limit` before the step.
int readSmall(const char*& p, int limit) {
    int v = 0;
    // The limit is checked before each step, so the value can reach limit * 10 + 9. With 12,
    // "1290" yields 129 and leaves the '0' unread. No digits yields 0 and leaves p unmoved.
    while (isDigit(*p) && v <= limit) {
        v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

}  // namespace

uint8_t znqbFractionToHint(int32_t denominator) {
    // The format is 22 + log2(denominator), matching ZNQB_REAL_DIVISOR_1 + k, so 8 gives 25. A
    // result of 0 marks a denominator that is not 1, 2, 4 .. 256.
    switch (denominator) {
        case 1:
            return 22;
        case 2:
            return 23;
        case 4:
            return 24;
        case 8:
            return 25;
        case 16:
            return 26;
        case 32:
            return 27;
        case 64:
            return 28;
        case 128:
            return 29;
        case 256:
            return 30;
        default:
            return 0;
    }
}

bool znqbIsLeapYear(uint16_t year) {
    // 1900 is not a leap year; 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool znqbIsValidDate(const znqbDate* date) {
    ZNQB_ASSERT(date != nullptr);
    // Months 1, 3, 5, 7, 8, 10, 12 and 0 fall to the default. The year's low 16 bits decide
    // February, so 65536 is taken as year 0, a leap year.
    switch (date->month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return date->day <= 30;
        case 2:
            return date->day <= (znqbIsLeapYear(static_cast<uint16_t>(date->year)) ? 29 : 28);
        default:
            return date->month <= 12 && date->day <= 31;
    }
}

znqbRet znqbDateTimeToString(QelBuffer* out, uint8_t type, const znqbDateTime* value) {
    ZNQB_ASSERT(out != nullptr && value != nullptr);
    ZNQB_ASSERT(out->data != nullptr || out->length == 0);
    if (type != ZNQB_DATA_DT_DATE && type != ZNQB_DATA_DT_TIME && type != ZNQB_DATA_DT_DATETIME) {
        return ZNQB_RET_INVALID_VALUE;
    }
    // Large enough for a date whose year runs past four digits, or for one time segment.
    char segment[32];
    size_t pos = 0;
    if (type != ZNQB_DATA_DT_TIME) {
        const znqbDate& d = value->date;
        size_t n;
        // A date that fails the check, such as month 2 day 30, is written as the zero placeholder.
        if (znqbIsValidDate(&d)) {
            // Years below four digits are zero-padded: year 5 gives "0005".
            n = formatPadded(segment, static_cast<int32_t>(d.year), 4);
            segment[n++] = '-';
            n += formatPadded(segment + n, d.month, 2);
            segment[n++] = '-';
            n += formatPadded(segment + n, d.day, 2);
        } else {
            n = 10;
            std::memcpy(segment, "0000-00-00", n);
        }
        if (!appendSegment(out, &pos, segment, n)) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        if (type == ZNQB_DATA_DT_DATETIME && !appendSegment(out, &pos, "T", 1)) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
    }
    if (type != ZNQB_DATA_DT_DATE) {
        // The count is split by precision. In milliseconds 3723045 gives 3723 s and 45 ms. In
        // microseconds 3723045006 gives 3723 s, 45 ms and 6 µs. Any other precision is read as
        // seconds.
        uint64_t count = value->time.value;
        uint64_t seconds = count;
        uint64_t millis = 0;
        uint64_t micros = 0;
        if (value->time.precision == ZNQB_TIME_MILLISECONDS) {
            seconds = count / 1000;
            millis = count % 1000;
        } else if (value->time.precision == ZNQB_TIME_MICROSECONDS) {
            seconds = count / 1000000;
            uint64_t rest = count % 1000000;
            millis = rest / 1000;
            micros = rest % 1000;
        }
        // Hours wrap at 24, so 90000 seconds prints as "01:00:00".
        size_t n = formatPadded(segment, static_cast<int64_t>((seconds / 3600) % 24), 2);
        segment[n++] = ':';
        n += formatPadded(segment + n, static_cast<int64_t>((seconds / 60) % 60), 2);
        segment[n++] = ':';
        n += formatPadded(segment + n, static_cast<int64_t>(seconds % 60), 2);
        if (!appendSegment(out, &pos, segment, n)) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        if (type == ZNQB_DATA_DT_DATETIME) {
            segment[0] = '.';
            // Date-times always show hundredths, truncated: 45 ms gives ".04" and 0 ms gives
            // ".00".
            n = 1 + formatPadded(segment + 1, static_cast<int64_t>(millis / 10), 2);
            if (!appendSegment(out, &pos, segment, n)) {
                return ZNQB_RET_BUFFER_TOO_SMALL;
            }
        } else {
            // A time shows fractions only when nonzero. 45 ms with 6 µs gives ".045.006"; 0 ms
            // with 6 µs gives ".000.006". The millisecond segment is formatted here but appended
            // only when millis is nonzero.
            if (millis > 0 || micros > 0) {
                segment[0] = '.';
                n = 1 + formatPadded(segment + 1, static_cast<int64_t>(millis), 3);
                if (millis > 0 && !appendSegment(out, &pos, segment, n)) {
                    return ZNQB_RET_BUFFER_TOO_SMALL;
                }
            }
            if (micros > 0) {
                if (millis == 0 && !appendSegment(out, &pos, ".000", 4)) {
                    return ZNQB_RET_BUFFER_TOO_SMALL;
                }
                segment[0] = '.';
                n = 1 + formatPadded(segment + 1, static_cast<int64_t>(micros), 3);
                if (!appendSegment(out, &pos, segment, n)) {
                    return ZNQB_RET_BUFFER_TOO_SMALL;
                }
            }
        }
    }
    // Set only on success. On failure length keeps the room, though earlier segments may already
    // lie in data.
    out->length = static_cast<uint32_t>(pos);
    return ZNQB_RET_SUCCESS;
}

int znqbWriteFraction(char* end, unsigned k, uint64_t magnitude) {
    char* p = end;
    // The whole part is the bits above k and the numerator the low k bits. With k = 2, magnitude
    // 13 gives "3 1/4", 4 gives "1" and 1 gives "1/4". With k = 0 the mask is 0 and only the whole
    // part prints.
    uint64_t whole = magnitude >> k;
    uint64_t numerator = magnitude & ((UINT64_C(1) << k) - 1);
    if (numerator > 0) {
        // The denominator comes first because the text grows leftward.
        p = putDigitsBackwards(p, UINT64_C(1) << k);
        *--p = '/';
        p = putDigitsBackwards(p, numerator);
        if (whole > 0) {
            *--p = ' ';
            p = putDigitsBackwards(p, whole);
        }
    } else {
        p = putDigitsBackwards(p, whole);
    }
    return static_cast<int>(end - p);
}

char* znqbRealToText(char* buffer, size_t size, const znqbReal* value) {
    ZNQB_ASSERT(buffer != nullptr && value != nullptr);
    // Both checks come before any byte is written.
    if (size < ZNQB_REAL_TEXT_SIZE || value->format > ZNQB_REAL_MAX_DIVISOR) {
        return nullptr;
    }
    char* end = buffer + size - 1;
    *end = '\0';
    int64_t mantissa = value->mantissa;
    uint64_t magnitude =
        mantissa < 0 ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
    unsigned format = value->format;
    char* p = end;
    // Formats 0..13 put 14 - format digits after the point. Mantissa -12345 in format 12 gives
    // "-123.45", and 5 in format 13 gives "0.5" because putDigitsBackwards writes the '0'.
    if (format < ZNQB_REAL_EXP_0) {
        unsigned decimals = ZNQB_REAL_EXP_0 - format;
        for (unsigned i = 0; i < decimals; ++i) {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        *--p = '.';
        p = putDigitsBackwards(p, magnitude);
    } else if (format < ZNQB_REAL_DIVISOR_1) {
        if (magnitude != 0) {
            for (unsigned i = ZNQB_REAL_EXP_0; i < format; ++i) {
                *--p = '0';
            }
        }
        p = putDigitsBackwards(p, magnitude);
    } else {
        // Formats 22..30 print as a binary fraction with k = format - 22.
        p -= znqbWriteFraction(p, format - ZNQB_REAL_DIVISOR_1, magnitude);
    }
    if (mantissa < 0) {
        *--p = '-';
    }
    return p;
}

znqbRet znqbRealToString(QelBuffer* out, const znqbReal* value) {
    ZNQB_ASSERT(out != nullptr && value != nullptr);
    char scratch[64];
    const char* text = znqbRealToText(scratch, sizeof(scratch), value);
    if (text == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    // The length runs from the returned start to the NUL in the last scratch byte.
    size_t len = static_cast<size_t>(scratch + sizeof(scratch) - 1 - text);
    // The NUL is copied too, so "-123.45" needs length 8.
    if (len + 1 > out->length) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    std::memcpy(out->data, text, len + 1);
    out->length = static_cast<uint32_t>(len);
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbPrimitiveToString(QelBuffer* out, uint8_t type, const znqbEncBuffer* enc) {
    ZNQB_ASSERT(out != nullptr && enc != nullptr);
    znqbRet ret = ZNQB_RET_SUCCESS;
    // -1 remains when the room is too small to format, so the final check reports
    // ZNQB_RET_BUFFER_TOO_SMALL.
    int written = -1;
    // The formatted rows write with the room length - 1.
    size_t room = out->length > 1 ? out->length - 1 : 0;
    char* text = reinterpret_cast<char*>(out->data);
    switch (type) {
        case ZNQB_DATA_DT_INTEGER: {
            int64_t v = 0;
            ret = znqbDecodeInt(enc, &v);
            // Negative failures and primitive codes 0..30 both fall at or below the limit and are
            // returned unchanged.
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            if (room > 0) {
                written = std::snprintf(text, room, "%" PRId64, v);
            }
            break;
        }
        case ZNQB_DATA_DT_UNSIGNED_INTEGER: {
            uint64_t v = 0;
            ret = znqbDecodeUInt(enc, &v);
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            if (room > 0) {
                written = std::snprintf(text, room, "%" PRIu64, v);
            }
            break;
        }
        case ZNQB_DATA_DT_FLOAT: {
            double v = 0.0;
            ret = znqbDecodeFloat(enc, &v);
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            if (room > 1) {
                // Length 10 gives room 9 and precision 7. A sign or exponent can still overflow;
                // the final check catches it.
                written = std::snprintf(text, room, "%.*g", static_cast<int>(room - 2), v);
            }
            break;
        }
        case ZNQB_DATA_DT_REAL: {
            znqbReal v = {};
            ret = znqbDecodeReal(enc, &v);
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            return znqbRealToString(out, &v);
        }
        case ZNQB_DATA_DT_DATE: {
            znqbDateTime v = {};
            ret = znqbDecodeDate(enc, &v.date);
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            return znqbDateTimeToString(out, type, &v);
        }
        case ZNQB_DATA_DT_TIME: {
            znqbDateTime v = {};
            ret = znqbDecodeTime(enc, &v.time);
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            return znqbDateTimeToString(out, type, &v);
        }
        case ZNQB_DATA_DT_DATETIME: {
            znqbDateTime v = {};
            ret = znqbDecodeDateTime(enc, &v);
            if (ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE) {
                return ret;
            }
            return znqbDateTimeToString(out, type, &v);
        }
        case ZNQB_DATA_DT_BUFFER: {
            // The decoder works on a copy. Success copies the result back. Status 0 keeps the
            // decoder's data pointer with length 0, and any other status leaves out as it was.
            QelBuffer v = *out;
            ret = znqbDecodeBuffer(enc, &v);
            if (ret == ZNQB_RET_SUCCESS) {
                *out = v;
            } else if (ret == 0) {
                out->data = v.data;
                out->length = 0;
            }
            return ret;
        }
        default:
            return ZNQB_RET_SUCCESS;
    }
    // A truncated text would leave `length` counting bytes never written.
    if (written < 0 || static_cast<size_t>(written) >= room) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    // The decoder's own status is returned.
    out->length = static_cast<uint32_t>(written);
    return ret;
}

znqbRet znqbStringToReal(znqbReal* out, const char* begin, const char* end) {
    ZNQB_ASSERT(out != nullptr && begin != nullptr && end != nullptr && end >= begin);
    // The text ends at `end` or at a NUL before it.
    const char* nul = static_cast<const char*>(std::memchr(begin, '\0', end - begin));
    if (nul != nullptr) {
        end = nul;
    }
    const char* p = begin;
    // Only blanks are skipped, not tabs.
    while (p < end && *p == ' ') {
        ++p;
    }
    // Only "+0" with nothing after it, past the leading blanks, gets the status 0 and a zeroed
    // real.
    if (end - p == 2 && p[0] == '+' && p[1] == '0') {
        out->format = 0;
        out->mantissa = 0;
        return 0;
    }
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    int64_t magnitude = 0;
    bool anyDigit = readDigits(p, end, &magnitude) > 0;
    char c = p < end ? *p : '\0';
    // Fraction digits continue the same accumulator. "12.345" builds 12345 with n = 3, giving
    // format 11. Digits past 14 are divided off, and any text after the digits is ignored.
    if (c == '.') {
        ++p;
        int n = readDigits(p, end, &magnitude);
        if (n > 14) {
            for (int i = 14; i < n; ++i) {
                magnitude /= 10;
            }
            n = 14;
        }
        out->format = static_cast<uint8_t>(14 - n);
        out->mantissa = negative ? -magnitude : magnitude;
        return ZNQB_RET_SUCCESS;
    }
    // After "12 1/2" the numerator is 1 and the denominator 2, giving format 23 and mantissa 12 *
    // 2 + 1 = 25, or -25 for a leading '-'. Trailing blanks alone give a plain integer.
    if (c == ' ') {
        while (p < end && *p == ' ') {
            ++p;
        }
        if (p == end) {
            out->format = ZNQB_REAL_EXP_0;
            out->mantissa = negative ? -magnitude : magnitude;
            return ZNQB_RET_SUCCESS;
        }
        if (!isDigit(*p)) {
            return ZNQB_RET_INVALID_VALUE;
        }
        int32_t numerator = 0;
        readDigits(p, end, &numerator);
        if (p == end || *p != '/') {
            return ZNQB_RET_INVALID_VALUE;
        }
        ++p;
        int32_t denominator = 0;
        readDigits(p, end, &denominator);
        uint8_t format = znqbFractionToHint(denominator);
        if (format == 0) {
            return ZNQB_RET_INVALID_VALUE;
        }
        out->format = format;
        int64_t mantissa;
        if (__builtin_mul_overflow(magnitude, static_cast<int64_t>(denominator), &mantissa) ||
            __builtin_add_overflow(mantissa, static_cast<int64_t>(numerator), &mantissa)) {
            return ZNQB_RET_INVALID_VALUE;
        }
        out->mantissa = negative ? -mantissa : mantissa;
        return ZNQB_RET_SUCCESS;
    }
    // "3/4" gives format 24 with mantissa 3. The leading digits are optional, so "/4" gives
    // mantissa 0.
    if (c == '/') {
        ++p;
        int32_t denominator = 0;
        readDigits(p, end, &denominator);
        uint8_t format = znqbFractionToHint(denominator);
        if (format == 0) {
            return ZNQB_RET_INVALID_VALUE;
        }
        out->format = format;
        out->mantissa = negative ? -magnitude : magnitude;
        return ZNQB_RET_SUCCESS;
    }
    // Empty text, blanks or a lone sign read as a zero real in format 0.
    if (!anyDigit) {
        if (p == end) {
            out->format = 0;
            out->mantissa = 0;
            return ZNQB_RET_SUCCESS;
        }
        return ZNQB_RET_INVALID_VALUE;
    }
    if (p == end) {
        out->format = ZNQB_REAL_EXP_0;
        out->mantissa = negative ? -magnitude : magnitude;
        return ZNQB_RET_SUCCESS;
    }
    // The digits stopped at the guard: only zeros (at most 7) may follow,
    // then the end or a point.
    int zeros = 0;
    // Reached when the guard stopped the digits or another character followed them.
    // "92233720368547758000" takes 19 digits and leaves one '0', giving format 15. Any other
    // character here except the point is refused.
    while (p < end && *p == '0') {
        ++zeros;
        ++p;
    }
    if ((p < end && *p != '.') || zeros > 7) {
        return ZNQB_RET_INVALID_VALUE;
    }
    out->format = static_cast<uint8_t>(ZNQB_REAL_EXP_0 + zeros);
    out->mantissa = negative ? -magnitude : magnitude;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbBufferToReal(znqbReal* out, const QelBuffer* in) {
    ZNQB_ASSERT(in != nullptr);
    // Null data parses as empty text, giving a zero real in format 0 with ZNQB_RET_SUCCESS.
    if (in->data == nullptr) {
        static const char kEmpty[1] = {'\0'};
        return znqbStringToReal(out, kEmpty, kEmpty);
    }
    const char* text = reinterpret_cast<const char*>(in->data);
    return znqbStringToReal(out, text, text + in->length);
}

znqbRet znqbStringToDate(znqbDate* out, const QelBuffer* in) {
    ZNQB_ASSERT(out != nullptr && in != nullptr);
    int v[3] = {0, 0, 0};
    // All three numbers are required, and text after the day is ignored.
    if (in->data == nullptr ||
        scanNumbers(reinterpret_cast<const char*>(in->data), "--", v, 3) != 3) {
        out->year = 0;
        out->month = 0;
        out->day = 0;
        return ZNQB_RET_INVALID_VALUE;
    }
    storeDate(out, v[0], v[1], v[2]);
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbStringToTime(znqbTime* out, const QelBuffer* in) {
    ZNQB_ASSERT(out != nullptr && in != nullptr);
    // The -1 defaults mark missing fraction parts. A missing seconds field stays 0, so "h:m" means
    // zero seconds.
    int v[5] = {0, 0, 0, -1, -1};
    if (in->data == nullptr ||
        scanNumbers(reinterpret_cast<const char*>(in->data), "::..", v, 5) < 2) {
        return ZNQB_RET_INVALID_VALUE;
    }
    uint64_t seconds = secondsOf(v[0], v[1], v[2]);
    // "1:02:03.045.006" gives 3723045006 in microseconds; "1:02:03.045" gives 3723045 in
    // milliseconds.
    if (v[4] != -1) {
        uint64_t millis = seconds * 1000 + (v[3] == -1 ? 0 : asCount(v[3]));
        out->precision = ZNQB_TIME_MICROSECONDS;
        out->value = millis * 1000 + asCount(v[4]);
    } else if (v[3] != -1) {
        out->precision = ZNQB_TIME_MILLISECONDS;
        out->value = seconds * 1000 + asCount(v[3]);
    } else {
        out->precision = ZNQB_TIME_SECONDS;
        out->value = seconds;
    }
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbStringToDateTime(znqbDateTime* out, const QelBuffer* in) {
    ZNQB_ASSERT(out != nullptr && in != nullptr);
    // Missing time fields stay 0, so a bare date gives midnight in seconds.
    int v[7] = {0, 0, 0, 0, 0, 0, 0};
    int read = in->data == nullptr
                   ? 0
                   : scanNumbers(reinterpret_cast<const char*>(in->data), "--T::.", v, 7);
    if (read < 3) {
        return ZNQB_RET_INVALID_VALUE;
    }
    storeDate(&out->date, v[0], v[1], v[2]);
    uint64_t seconds = secondsOf(v[3], v[4], v[5]);
    // A fraction of 45 adds 450 ms: "…T1:02:03.45" gives 3723450.
    if (read == 7 && v[6] != -1) {
        // The fraction counts hundredths.
        out->time.precision = ZNQB_TIME_MILLISECONDS;
        out->time.value = seconds * 1000 + asCount(v[6]) * 10;
    } else {
        out->time.precision = ZNQB_TIME_SECONDS;
        out->time.value = seconds;
    }
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbStringToDateTimeMDY(znqbDateTime* out, const char* text) {
    ZNQB_ASSERT(out != nullptr && text != nullptr);
    // The record is cleared first, so refused text leaves it all zero.
    znqbClearDateTime(out);
    const char* p = text;
    while (*p == ' ') {
        ++p;
    }
    const char separators[] = {'/', '/', ' ', ':', ':'};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        // Month, day, hours, minutes and seconds are 8-bit values, the year
        // a 16-bit one; the casts wrap as those widths do.
        v[i] = i == 2 ? static_cast<int16_t>(readSmall(p, 3276))
                      : static_cast<int8_t>(readSmall(p, 12));
        if (i < 5) {
            if (*p != separators[i]) {
                return ZNQB_RET_INVALID_VALUE;
            }
            ++p;
        }
    }
    uint64_t count = secondsOf(v[3], v[4], v[5]);
    uint8_t precision = ZNQB_TIME_SECONDS;
    // The optional parts follow colons, not points: ":45" gives 3723045 ms and a further ":6"
    // gives 3723045006 µs.
    if (*p == ':') {
        ++p;
        count = count * 1000 + asCount(static_cast<int16_t>(readSmall(p, 3276)));
        precision = ZNQB_TIME_MILLISECONDS;
        if (*p == ':') {
            ++p;
            count = count * 1000 + asCount(static_cast<int16_t>(readSmall(p, 3276)));
            precision = ZNQB_TIME_MICROSECONDS;
        }
    }
    out->date.month = static_cast<uint8_t>(v[0]);
    out->date.day = static_cast<uint8_t>(v[1]);
    out->date.year = static_cast<uint32_t>(v[2]);
    out->time.precision = precision;
    out->time.value = count;
    return ZNQB_RET_SUCCESS;
}

void znqbClearDateTime(znqbDateTime* value) {
    ZNQB_ASSERT(value != nullptr);
    // Zeroes every byte, padding included.
    std::memset(static_cast<void*>(value), 0, sizeof(*value));
}

void znqbClearRecord16(void* record) {
    ZNQB_ASSERT(record != nullptr);
    // The record must provide at least 16 writable bytes.
    std::memset(record, 0, 16);
}

// The uint8_t argument is unused; the call always succeeds.
znqbRet znqbResetRecord16(void* record, uint8_t) {
    znqbClearRecord16(record);
    return ZNQB_RET_SUCCESS;
}
