/*
 * Pins DecimalText, which converts decimal text to int32, int64, uint64 and double, and a double
 * to float. Each integer read skips leading white space, takes an optional sign and the longest
 * run of digits, and ignores what follows. Out-of-range values saturate instead of failing, and a
 * failed read sets the output to zero.
 */
#include "fieldtypes/DecimalText.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using QOR_NAMESPACE::DecimalText;

TEST(DecimalText, Int32SaturatesAndReadsPrefixes) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"  \t\n-12abc", true, -12},
        {"+7", true, 7},
        {"2147483647", true, INT32_MAX},
        {"2147483648", true, INT32_MAX},
        {"3000000000", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", true, INT32_MIN},
        {"99999999999999999999999999", true, INT32_MAX},
        {"000000000000000000000042", true, 42},
        {"", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {" ", false, 0},
        {"0x10", true, 0},
    };
    // Leading zeros do not count toward overflow, and "0x10" reads as 0 because parsing stops at
    // the x. A sign with no digits, two signs, or white space alone is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = 99;
        EXPECT_EQ(DecimalText::to_int32(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(DecimalText, Int64AndUint64Limits) {
    struct Case64 {
        const char* text;
        int64_t value;
    } signed_cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
        {"-1", -1},
    };
    for (const auto& c : signed_cases) {
        SCOPED_TRACE(c.text);
        int64_t value = 0;
        EXPECT_TRUE(DecimalText::to_int64(c.text, value));
        EXPECT_EQ(value, c.value);
    }
    struct CaseU {
        const char* text;
        uint64_t value;
    } unsigned_cases[] = {
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", UINT64_MAX},
        {"-1", UINT64_MAX},
        {"-2", UINT64_MAX - 1},
        {"-18446744073709551615", 1},  // the maximum negates: no overflow
        {"-18446744073709551616", UINT64_MAX},
        {"-000018446744073709551615", 1},
        {"-99999999999999999999", UINT64_MAX},
        {"10000000000000000000", 10000000000000000000ull},
        {"18446744073709551610", 18446744073709551610ull},
        {"99999999999999999999", UINT64_MAX},
        {"000000000000000000000018446744073709551615", UINT64_MAX},
        {"12abc", 12},
    };
    // A negative unsigned value wraps modulo 2^64, so "-2" gives UINT64_MAX - 1. A magnitude past
    // UINT64_MAX saturates to UINT64_MAX whether or not a minus sign comes first.
    for (const auto& c : unsigned_cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 0;
        EXPECT_TRUE(DecimalText::to_uint64(c.text, value));
        EXPECT_EQ(value, c.value);
    }
}

TEST(DecimalText, Double) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},           {"  -2.25e1xyz", true, -22.5},
        {"+0.1", true, 0.1},          {".5", true, 0.5},
        {"1e400", true, inf},         {"-1e400", true, -inf},
        {"123456789e301", true, inf}, {"0.0001e309", true, 1e305},
        {"1e-400", true, 0.0},        {"0.000001e-320", true, 0.0},
        {"inf", true, inf},           {"", false, 0.0},
        {"abc", false, 0.0},          {"--1", false, 0.0},
        {"e5", false, 0.0},
    };
    // Overflow gives a signed infinity and underflow gives zero. "0.0001e309" stays finite because
    // the digits pull the exponent back to 305. A leading dot is allowed, while a lone exponent or
    // a doubled sign is refused, and a refusal sets 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 99;
        EXPECT_EQ(DecimalText::to_double(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
    double value = 0;
    EXPECT_TRUE(DecimalText::to_double("nan", value));
    EXPECT_TRUE(std::isnan(value));
    // An underflowing negative keeps its sign as negative zero.
    EXPECT_TRUE(DecimalText::to_double("-1e-400", value));
    EXPECT_TRUE(std::signbit(value));
}

TEST(DecimalText, FloatRounding) {
    EXPECT_EQ(DecimalText::to_float(0.1), 0.1f);
    // Values beyond the float range narrow to an infinity of the same sign.
    EXPECT_EQ(DecimalText::to_float(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(DecimalText::to_float(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(DecimalText::to_float(std::nan(""))));
}

}  // namespace
