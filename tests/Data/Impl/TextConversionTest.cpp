// Text conversions of reals, dates, times and encoded primitives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "Data/Impl/znqbTextConversions.h"
#include "tests/Data/Impl/CodecTestUtil.h"

using namespace codectest;

namespace {

// An output buffer with `room` bytes of room.
struct Out {
    // Holds room + 1 bytes filled with 0xEE and points buffer at the first room of them. The extra
    // byte lets tests see a NUL written just after the text, or see that nothing was written past
    // the room. A successful call rewrites buffer's length and may also rewrite its data pointer.
    explicit Out(uint32_t room) : storage(room + 1, 0xEE) { buffer = {room, storage.data()}; }
    // Reads buffer after the call, so it shows whatever length and data the conversion left
    // behind.
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(buffer.data), buffer.length);
    }
    Bytes storage;
    QelBuffer buffer;
};

// Wraps a literal without its NUL. The const_cast is there only to fit the non-const data field of
// QelBuffer.
QelBuffer textBuffer(const char* text) {
    return {static_cast<uint32_t>(std::strlen(text)),
            reinterpret_cast<unsigned char*>(const_cast<char*>(text))};
}

// Powers of two from 1 to 256 map to hints 22 to 30, one step per doubling. Anything else,
// including 3, 0, negatives and 512, gives 0.
TEST(CodecText, FractionToHint) {
    const std::pair<int32_t, uint8_t> cases[] = {
        {1, 22},   {2, 23},   {4, 24}, {8, 25}, {16, 26}, {32, 27}, {64, 28},
        {128, 29}, {256, 30}, {3, 0},  {0, 0},  {-2, 0},  {512, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, znqbFractionToHint(c.first)) << c.first;
    }
}

// Dates are {day, month, year}. A century year is leap only when divisible by 400, so 29 February
// fails in 1900 and holds in 2000. The all-zero date counts as valid.
TEST(CodecText, ValidDates) {
    struct DateCase {
        znqbDate date;
        bool valid;
    };
    const DateCase cases[] = {
        {{29, 2, 1900}, false}, {{29, 2, 2000}, true},  {{29, 2, 2024}, true},
        {{29, 2, 2023}, false}, {{28, 2, 2023}, true},  {{31, 4, 2024}, false},
        {{30, 4, 2024}, true},  {{31, 12, 2024}, true}, {{0, 0, 0}, true},
        {{1, 13, 2024}, false}, {{32, 1, 2024}, false}, {{31, 11, 2024}, false},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(c.valid, znqbIsValidDate(&c.date))
            << int(c.date.day) << "/" << int(c.date.month) << "/" << c.date.year;
    }
    EXPECT_TRUE(znqbIsLeapYear(2000));
    EXPECT_FALSE(znqbIsLeapYear(1900));
}

struct DateTimeText {
    uint8_t type;
    znqbDateTime value;
    const char* text;
};

// Dates print with a zero-padded four-digit year; wider years print in full (0xFFFFF as 1048575),
// and an invalid date prints as zeros. Time precision 0 counts seconds, 1 milliseconds and 2
// microseconds: 45296 s is 12:34:56, 45296789 ms adds .789, and 45296789123 µs adds .789.123. Zero
// microseconds are dropped. A DATETIME keeps two fraction digits without rounding, so .789 becomes
// .78. Seconds wrap at a day, so 86400 + 61 prints 00:01:01.
TEST(CodecText, DateTimeToString) {
    const znqbDate march15 = {15, 3, 2024};
    const DateTimeText cases[] = {
        {ZNQB_DATA_DT_DATE, {march15, {}}, "2024-03-15"},
        {ZNQB_DATA_DT_DATE, {{31, 4, 2024}, {}}, "0000-00-00"},
        {ZNQB_DATA_DT_DATE, {{5, 1, 7}, {}}, "0007-01-05"},
        {ZNQB_DATA_DT_DATE, {{5, 1, 0xFFFFF}, {}}, "1048575-01-05"},
        {ZNQB_DATA_DT_DATETIME, {march15, {0, 45296}}, "2024-03-15T12:34:56.00"},
        {ZNQB_DATA_DT_DATETIME, {march15, {1, 45296789}}, "2024-03-15T12:34:56.78"},
        {ZNQB_DATA_DT_DATETIME, {march15, {2, 12345678}}, "2024-03-15T00:00:12.34"},
        {ZNQB_DATA_DT_DATETIME, {{30, 2, 2024}, {0, 0}}, "0000-00-00T00:00:00.00"},
        {ZNQB_DATA_DT_TIME, {{}, {0, 45296}}, "12:34:56"},
        {ZNQB_DATA_DT_TIME, {{}, {1, 5000}}, "00:00:05"},
        {ZNQB_DATA_DT_TIME, {{}, {1, 45296789}}, "12:34:56.789"},
        {ZNQB_DATA_DT_TIME, {{}, {2, 5000007}}, "00:00:05.000.007"},
        {ZNQB_DATA_DT_TIME, {{}, {2, 45296789123}}, "12:34:56.789.123"},
        {ZNQB_DATA_DT_TIME, {{}, {2, 45296789000}}, "12:34:56.789"},
        {ZNQB_DATA_DT_TIME, {{}, {0, 86400 + 61}}, "00:01:01"},
        {ZNQB_DATA_DT_TIME, {{}, {3, 61}}, "00:01:01"},
    };
    for (const DateTimeText& c : cases) {
        SCOPED_TRACE(c.text);
        Out out(1023);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDateTimeToString(&out.buffer, c.type, &c.value));
        EXPECT_EQ(c.text, out.text());
        // On success, a NUL is written right after the text.
        EXPECT_EQ('\0', out.storage[out.buffer.length]);
    }
    Out out(64);
    // A type that is not a date or time is refused, and the buffer length stays at its room.
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE,
              znqbDateTimeToString(&out.buffer, ZNQB_DATA_DT_INTEGER, &cases[0].value));
    EXPECT_EQ(64u, out.buffer.length);
}

TEST(CodecText, DateTimeTextNeedsItsRoom) {
    const znqbDateTime value = {{15, 3, 2024}, {1, 45296789}};
    // "2024-03-15T12:34:56.78" is 22 characters; its last segment needs its
    // text, a NUL and one spare byte.
    for (uint32_t room = 0; room < 24; ++room) {
        SCOPED_TRACE(room);
        Out out(room);
        EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL,
                  znqbDateTimeToString(&out.buffer, ZNQB_DATA_DT_DATETIME, &value));
        // Each failure leaves the length at its room and the byte just past the room untouched.
        EXPECT_EQ(room, out.buffer.length);
        EXPECT_EQ(0xEE, out.storage[room]);
    }
    Out out(24);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDateTimeToString(&out.buffer, ZNQB_DATA_DT_DATETIME, &value));
    EXPECT_EQ("2024-03-15T12:34:56.78", out.text());
}

struct RealText {
    znqbReal value;
    const char* text;
};

// Formats 0 to 14 place a decimal point 14 - format digits from the right, so 11 gives 12.345 and
// 0 gives 14 places. Formats 15 to 21 append format - 14 zeros, so 16 turns 5 into 500, though
// zero stays 0. Formats 22 to 30 divide by 2^(format - 22) and print a whole part and an unreduced
// fraction: 257 over 256 prints 1 1/256, and max over 128 is 72057594037927935 with remainder 127.
const RealText kRealTexts[] = {
    {{12, 5}, "0.05"},
    {{16, 5}, "500"},
    {{23, -5}, "-2 1/2"},
    {{24, 3}, "3/4"},
    {{22, 0}, "0"},
    {{22, 7}, "7"},
    {{14, 0}, "0"},
    {{21, 0}, "0"},
    {{13, 0}, "0.0"},
    {{0, 0}, "0.00000000000000"},
    {{11, 12345}, "12.345"},
    {{11, -12345}, "-12.345"},
    {{0, 1}, "0.00000000000001"},
    {{13, 10}, "1.0"},
    {{14, 12}, "12"},
    {{30, 257}, "1 1/256"},
    {{24, 2}, "2/4"},
    {{14, std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
    {{21, std::numeric_limits<int64_t>::min()}, "-92233720368547758080000000"},
    {{30, std::numeric_limits<int64_t>::min()}, "-36028797018963968"},
    {{29, std::numeric_limits<int64_t>::max()}, "72057594037927935 127/128"},
    {{0, std::numeric_limits<int64_t>::max()}, "92233.72036854775807"},
};

// Each value is written into 1023 bytes of room and must match its text, with a NUL after it.
TEST(CodecText, RealToString) {
    for (const RealText& c : kRealTexts) {
        SCOPED_TRACE(c.text);
        Out out(1023);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbRealToString(&out.buffer, &c.value));
        EXPECT_EQ(c.text, out.text());
        EXPECT_EQ('\0', out.storage[out.buffer.length]);
    }
}

TEST(CodecText, RealToStringRefusals) {
    // Format 31 arrives only in received data; the text tables end at 30.
    znqbReal wire31 = {31, 5};
    Out out(64);
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbRealToString(&out.buffer, &wire31));
    EXPECT_EQ(64u, out.buffer.length);
    // "12.345" and its NUL need 7 bytes.
    znqbReal value = {11, 12345};
    Out tight(6);
    // A buffer one byte short fails without writing even its first byte.
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, znqbRealToString(&tight.buffer, &value));
    EXPECT_EQ(6u, tight.buffer.length);
    EXPECT_EQ(0xEE, tight.storage[0]);
    Out exact(7);
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbRealToString(&exact.buffer, &value));
    EXPECT_EQ("12.345", exact.text());
    // znqbRealToText refuses a buffer smaller than ZNQB_REAL_TEXT_SIZE and returns null, even when
    // the text itself would fit.
    char small[ZNQB_REAL_TEXT_SIZE - 1];
    EXPECT_EQ(nullptr, znqbRealToText(small, sizeof(small), &value));
}

struct RealParse {
    const char* text;
    znqbRet ret;
    uint8_t format;
    int64_t mantissa;
};

// The parser chooses the format from the text. Decimals give 14 minus the number of places, a
// whole number gives 14, and a power-of-two denominator gives 22 plus its log2. A mixed number
// folds in its whole part, so -12 1/2 becomes -(12 * 2 + 1) = -25 in format 23. At most 14 decimal
// places are kept. A whole number too large for int64 drops trailing zeros and raises the format,
// up to 21, discarding any digits after the point. A value that still does not fit is refused.
TEST(CodecText, StringToReal) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const RealParse cases[] = {
        {"12.345", ZNQB_RET_SUCCESS, 11, 12345},
        {"12", ZNQB_RET_SUCCESS, 14, 12},
        {"-12 1/2", ZNQB_RET_SUCCESS, 23, -25},
        {"3/4", ZNQB_RET_SUCCESS, 24, 3},
        {"-3/4", ZNQB_RET_SUCCESS, 24, -3},
        {"12 1/3", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"12abc", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"1.5abc", ZNQB_RET_SUCCESS, 13, 15},
        {"", ZNQB_RET_SUCCESS, 0, 0},
        {"-", ZNQB_RET_SUCCESS, 0, 0},
        {"abc", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"0.12345678901234567890", ZNQB_RET_SUCCESS, 0, 12345678901234},
        {"+0", 0, 0, 0},
        {"  +0", 0, 0, 0},
        {"+0.0", ZNQB_RET_SUCCESS, 13, 0},
        {"+7", ZNQB_RET_SUCCESS, 14, 7},
        {"  7", ZNQB_RET_SUCCESS, 14, 7},
        {"12 ", ZNQB_RET_SUCCESS, 14, 12},
        {"12 x", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"12 1", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"12 1/0", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"1/", ZNQB_RET_INVALID_VALUE, 0, 0},
        {".5", ZNQB_RET_SUCCESS, 13, 5},
        {"1 1/256", ZNQB_RET_SUCCESS, 30, 257},
        {"9223372036854775807", ZNQB_RET_SUCCESS, 14, max},
        {"92233720368547758070", ZNQB_RET_SUCCESS, 15, max},
        {"9223372036854775807000.", ZNQB_RET_SUCCESS, 17, max},
        {"9223372036854775807000.99", ZNQB_RET_SUCCESS, 17, max},
        {"92233720368547758070000000", ZNQB_RET_SUCCESS, 21, max},
        {"922337203685477580700000000", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"99999999999999999999", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"9223372036854775808", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"-9223372036854775807", ZNQB_RET_SUCCESS, 14, -max},
        // The mixed-fraction mantissa would overflow 64 bits.
        {"9223372036854775807 1/2", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"4611686018427387904 1/2", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"4611686018427387903 1/2", ZNQB_RET_SUCCESS, 23, max},
        // A numerator beyond 32 bits stops short of its "/".
        {"1 2147483648/2", ZNQB_RET_INVALID_VALUE, 0, 0},
    };
    for (const RealParse& c : cases) {
        SCOPED_TRACE(c.text);
        znqbReal out = {99, 99};
        size_t len = std::strlen(c.text);
        // Exact-size copy without NUL: nothing at or past `end` may be read.
        std::unique_ptr<char[]> exact(new char[len + 1]);
        std::memcpy(exact.get(), c.text, len);
        ASSERT_EQ(c.ret, znqbStringToReal(&out, exact.get(), exact.get() + len));
        // Format and mantissa are checked only for non-negative statuses.
        if (c.ret >= 0) {
            EXPECT_EQ(c.format, out.format);
            EXPECT_EQ(c.mantissa, out.mantissa);
        }
    }
}

// The parse stops at end, so only "12" of "12.5" is read, coming back as a whole number in format
// 14. znqbBufferToReal takes its bounds from the buffer and reads "7/8" as 7 in format 25, which
// has denominator 8.
TEST(CodecText, StringToRealStopsAtEnd) {
    const char text[] = "12.5";
    znqbReal out = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbStringToReal(&out, text, text + 2));
    EXPECT_EQ(14, out.format);
    EXPECT_EQ(12, out.mantissa);
    QelBuffer b = textBuffer("7/8");
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbBufferToReal(&out, &b));
    EXPECT_EQ(25, out.format);
    EXPECT_EQ(7, out.mantissa);
}

// For each mantissa and each format whose text parses back unchanged, the printed text is parsed
// again and must give the same format and mantissa.
TEST(CodecText, RealTextRoundTrips) {
    const int64_t mantissas[] = {
        1, -1, 7, 99, 12345, -987654321, 123456789012345677, std::numeric_limits<int64_t>::max()};
    for (int64_t m : mantissas) {
        for (uint8_t format = 0; format <= 30; ++format) {
            if (format > 14 && format < 23) {
                continue;  // written with trailing zeros or as a whole number
            }
            if (format >= 23 && (m & 1) == 0) {
                continue;  // an even numerator does not come back reduced
            }
            znqbReal value = {format, m};
            Out out(64);
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbRealToString(&out.buffer, &value));
            std::string text = out.text();
            znqbReal back = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS,
                      znqbStringToReal(&back, text.data(), text.data() + text.size()))
                << text;
            EXPECT_EQ(format, back.format) << text;
            EXPECT_EQ(m, back.mantissa) << text;
        }
    }
}

// The two-digit year 99 reads as 1999, and 0 reads as 1900. Spaces before a field are skipped and
// text after the day is ignored. A failed parse leaves the date zeroed rather than at its 9/9/9
// start.
TEST(CodecText, StringToDate) {
    struct DateParse {
        const char* text;
        znqbRet ret;
        znqbDate date;
    };
    const DateParse cases[] = {
        {"2024-03-15", ZNQB_RET_SUCCESS, {15, 3, 2024}},
        {"99-12-31", ZNQB_RET_SUCCESS, {31, 12, 1999}},
        {"0-1-1", ZNQB_RET_SUCCESS, {1, 1, 1900}},
        {" 2024- 3- 5xyz", ZNQB_RET_SUCCESS, {5, 3, 2024}},
        {"2024-03", ZNQB_RET_INVALID_VALUE, {0, 0, 0}},
        {"2024/03/15", ZNQB_RET_INVALID_VALUE, {0, 0, 0}},
        {"", ZNQB_RET_INVALID_VALUE, {0, 0, 0}},
    };
    for (const DateParse& c : cases) {
        SCOPED_TRACE(c.text);
        znqbDate out = {9, 9, 9};
        QelBuffer in = textBuffer(c.text);
        EXPECT_EQ(c.ret, znqbStringToDate(&out, &in));
        EXPECT_EQ(c.date.day, out.day);
        EXPECT_EQ(c.date.month, out.month);
        EXPECT_EQ(c.date.year, out.year);
    }
}

// Values at precision 0 are seconds, so 10:20 is 10 * 3600 + 20 * 60 = 37200. One fraction group
// sets precision 1 and is taken as a millisecond count as written, so .5 gives 5, not 500. Two
// groups set precision 2 in microseconds, and a -1 group adds nothing. Failures leave the output
// at its {7, 7} start.
TEST(CodecText, StringToTime) {
    struct TimeParse {
        const char* text;
        znqbRet ret;
        znqbTime time;
    };
    const TimeParse cases[] = {
        {"10:20", ZNQB_RET_SUCCESS, {0, 37200}},
        {"12:34:56", ZNQB_RET_SUCCESS, {0, 45296}},
        {"12:34:56.789", ZNQB_RET_SUCCESS, {1, 45296789}},
        {"00:00:00.5", ZNQB_RET_SUCCESS, {1, 5}},
        {"12:34:56.123.456", ZNQB_RET_SUCCESS, {2, 45296123456}},
        {"12:34:56.-1.456", ZNQB_RET_SUCCESS, {2, 45296000456}},
        // Text values are counted modulo 2^64 and never overflow.
        {"2147483647:0:0", ZNQB_RET_SUCCESS, {0, 2147483647ull * 3600}},
        {"0:0:-1", ZNQB_RET_SUCCESS, {0, ~0ull}},
        {"10", ZNQB_RET_INVALID_VALUE, {7, 7}},
        {"x:1", ZNQB_RET_INVALID_VALUE, {7, 7}},
    };
    for (const TimeParse& c : cases) {
        SCOPED_TRACE(c.text);
        znqbTime out = {7, 7};
        QelBuffer in = textBuffer(c.text);
        EXPECT_EQ(c.ret, znqbStringToTime(&out, &in));
        EXPECT_EQ(c.time.precision, out.precision);
        EXPECT_EQ(c.time.value, out.value);
    }
}

// A date alone gives time zero. Unlike znqbStringToTime, this parser scales the fraction by its
// digits, so .78 becomes 780 milliseconds at precision 1, while .-1 leaves precision 0. An hour
// alone is accepted: 99-03-15T12 gives 43200 seconds in 1999. Failures leave the output untouched.
TEST(CodecText, StringToDateTime) {
    struct DateTimeParse {
        const char* text;
        znqbRet ret;
        znqbDateTime value;
    };
    const znqbDate march15 = {15, 3, 2024};
    const znqbDateTime untouched = {{7, 7, 7}, {7, 7}};
    const DateTimeParse cases[] = {
        {"2024-03-15", ZNQB_RET_SUCCESS, {march15, {0, 0}}},
        {"2024-03-15T12:34:56", ZNQB_RET_SUCCESS, {march15, {0, 45296}}},
        {"2024-03-15T12:34:56.78", ZNQB_RET_SUCCESS, {march15, {1, 45296780}}},
        {"2024-03-15T12:34:56.-1", ZNQB_RET_SUCCESS, {march15, {0, 45296}}},
        {"99-03-15T12", ZNQB_RET_SUCCESS, {{15, 3, 1999}, {0, 43200}}},
        {"2024-03", ZNQB_RET_INVALID_VALUE, untouched},
    };
    for (const DateTimeParse& c : cases) {
        SCOPED_TRACE(c.text);
        znqbDateTime out = untouched;
        QelBuffer in = textBuffer(c.text);
        EXPECT_EQ(c.ret, znqbStringToDateTime(&out, &in));
        EXPECT_EQ(c.value.date.day, out.date.day);
        EXPECT_EQ(c.value.date.month, out.date.month);
        EXPECT_EQ(c.value.date.year, out.date.year);
        EXPECT_EQ(c.value.time.precision, out.time.precision);
        EXPECT_EQ(c.value.time.value, out.time.value);
    }
}

// The month comes first, date parts are separated by slashes, and the seconds are required. A
// fourth time field adds milliseconds at precision 1, and a fifth adds microseconds at precision
// 2: 1:2:3:4:5 is 3723 s, 4 ms and 5 µs, or 3723004005. The year 99 stays 99 here, and a failure
// leaves the output zeroed.
TEST(CodecText, StringToDateTimeMonthDayYear) {
    struct MdyParse {
        const char* text;
        znqbRet ret;
        znqbDateTime value;
    };
    const MdyParse cases[] = {
        {"03/15/2024 12:34:56", ZNQB_RET_SUCCESS, {{15, 3, 2024}, {0, 45296}}},
        {"  03/15/2024 12:34:56:789", ZNQB_RET_SUCCESS, {{15, 3, 2024}, {1, 45296789}}},
        {"3/5/99 1:2:3:4:5", ZNQB_RET_SUCCESS, {{5, 3, 99}, {2, 3723004005}}},
        {"03-15-2024 12:34:56", ZNQB_RET_INVALID_VALUE, {}},
        {"03/15/2024 12:34", ZNQB_RET_INVALID_VALUE, {}},
    };
    for (const MdyParse& c : cases) {
        SCOPED_TRACE(c.text);
        znqbDateTime out = {{7, 7, 7}, {7, 7}};
        EXPECT_EQ(c.ret, znqbStringToDateTimeMDY(&out, c.text));
        EXPECT_EQ(c.value.date.day, out.date.day);
        EXPECT_EQ(c.value.date.month, out.date.month);
        EXPECT_EQ(c.value.date.year, out.date.year);
        EXPECT_EQ(c.value.time.precision, out.time.precision);
        EXPECT_EQ(c.value.time.value, out.time.value);
    }
}

struct PrimitiveText {
    uint8_t type;
    const char* bytes;
    const char* text;
};

// Each encoded primitive is converted to text according to the given data type. The DATETIME text
// keeps two fraction digits, matching znqbDateTimeToString.
TEST(CodecText, PrimitiveToString) {
    const PrimitiveText cases[] = {
        {ZNQB_DATA_DT_INTEGER, "40 00 80", "128"},
        {ZNQB_DATA_DT_INTEGER, "1F 08 80 00 00 00 00 00 00 00", "-9223372036854775808"},
        {ZNQB_DATA_DT_UNSIGNED_INTEGER, "1F 08 FF FF FF FF FF FF FF FF", "18446744073709551615"},
        {ZNQB_DATA_DT_FLOAT, "40 3F F0", "1"},
        {ZNQB_DATA_DT_FLOAT, "40 C0 04", "-2.5"},
        {ZNQB_DATA_DT_REAL, "4B 30 39", "12.345"},
        {ZNQB_DATA_DT_DATE, "4F 37 E8", "2024-03-15"},
        {ZNQB_DATA_DT_TIME, "6A B3 2C 95", "12:34:56.789"},
        {ZNQB_DATA_DT_DATETIME, "CA B3 2C 95 0F 37 E8", "2024-03-15T12:34:56.78"},
    };
    for (const PrimitiveText& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes = hex(c.bytes);
        znqbEncBuffer enc = encOf(bytes);
        Out out(1023);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbPrimitiveToString(&out.buffer, c.type, &enc));
        EXPECT_EQ(c.text, out.text());
    }
}

// A float's text is exact enough that strtod returns the identical double.
TEST(CodecText, FloatTextReadsBackAsTheSameDouble) {
    Bytes bytes = hex("1F 08 3F B9 99 99 99 99 99 9A");
    znqbEncBuffer enc = encOf(bytes);
    Out out(1023);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbPrimitiveToString(&out.buffer, ZNQB_DATA_DT_FLOAT, &enc));
    std::string text = out.text();
    EXPECT_EQ(0.1, std::strtod(text.c_str(), nullptr)) << text;
}

// A BUFFER is not copied. The output is pointed at the three bytes after the first byte of the
// encoding, and an empty buffer returns 0 with length 0.
TEST(CodecText, PrimitiveToStringBufferPointsIntoTheEncoding) {
    Bytes bytes = hex("03 61 62 63");
    znqbEncBuffer enc = encOf(bytes);
    Out out(1023);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbPrimitiveToString(&out.buffer, ZNQB_DATA_DT_BUFFER, &enc));
    EXPECT_EQ(bytes.data() + 1, out.buffer.data);
    EXPECT_EQ(3u, out.buffer.length);

    Bytes empty = hex("00");
    znqbEncBuffer emptyEnc = encOf(empty);
    Out outEmpty(1023);
    EXPECT_EQ(0, znqbPrimitiveToString(&outEmpty.buffer, ZNQB_DATA_DT_BUFFER, &emptyEnc));
    EXPECT_EQ(0u, outEmpty.buffer.length);
}

// Encodings that carry a code return that code as the status (7, 30, 0), and malformed input
// returns INVALID_VALUE. Container and unknown types return success without writing. In every case
// the output keeps its length, its data pointer and its first byte.
TEST(CodecText, PrimitiveToStringLeavesOutputOnCodesAndFailures) {
    struct Untouched {
        uint8_t type;
        const char* bytes;
        znqbRet ret;
    };
    const Untouched cases[] = {
        {ZNQB_DATA_DT_INTEGER, "07", 7},
        {ZNQB_DATA_DT_REAL, "00", 0},
        {ZNQB_DATA_DT_DATETIME, "1E", 30},
        {ZNQB_DATA_DT_BUFFER, "80 01 07", 7},
        {ZNQB_DATA_DT_INTEGER, "20", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "05 61", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_TIME, "1F 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_MAP, "20 05", ZNQB_RET_SUCCESS},
        {ZNQB_DATA_DT_UNKNOWN, "20 05", ZNQB_RET_SUCCESS},
    };
    for (const Untouched& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes bytes = hex(c.bytes);
        znqbEncBuffer enc = encOf(bytes);
        Out out(1023);
        EXPECT_EQ(c.ret, znqbPrimitiveToString(&out.buffer, c.type, &enc));
        EXPECT_EQ(1023u, out.buffer.length);
        EXPECT_EQ(out.storage.data(), out.buffer.data);
        EXPECT_EQ(0xEE, out.storage[0]);
    }
}

TEST(CodecText, PrimitiveToStringNeedsItsRoom) {
    // "128" is written with the room length - 1 and must fit with its NUL.
    Bytes bytes = hex("40 00 80");
    znqbEncBuffer enc = encOf(bytes);
    // Any room below 5 fails and leaves the length at its room.
    for (uint32_t room = 0; room < 5; ++room) {
        Out out(room);
        EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL,
                  znqbPrimitiveToString(&out.buffer, ZNQB_DATA_DT_INTEGER, &enc))
            << room;
        EXPECT_EQ(room, out.buffer.length);
    }
    Out out(5);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbPrimitiveToString(&out.buffer, ZNQB_DATA_DT_INTEGER, &enc));
    EXPECT_EQ("128", out.text());

    Bytes real = hex("4B 30 39");
    znqbEncBuffer realEnc = encOf(real);
    // "12.345" needs 7 bytes, so a room of 4 fails.
    Out small(4);
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL,
              znqbPrimitiveToString(&small.buffer, ZNQB_DATA_DT_REAL, &realEnc));
    Bytes wire31 = hex("3F 05");  // format 31 from the wire
    znqbEncBuffer wireEnc = encOf(wire31);
    Out any(64);
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE,
              znqbPrimitiveToString(&any.buffer, ZNQB_DATA_DT_REAL, &wireEnc));
}

// znqbClearDateTime sets every field to 0, and znqbResetRecord16 zeroes both fields of the real
// and reports success.
TEST(CodecText, ClearingRecords) {
    znqbDateTime dt = {{1, 2, 3}, {1, 5}};
    znqbClearDateTime(&dt);
    EXPECT_EQ(0, dt.date.day + dt.date.month + dt.date.year + dt.time.precision);
    EXPECT_EQ(0u, dt.time.value);
    znqbReal r = {3, 4};
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbResetRecord16(&r, 9));
    EXPECT_EQ(0, r.format);
    EXPECT_EQ(0, r.mantissa);
}

}  // namespace
