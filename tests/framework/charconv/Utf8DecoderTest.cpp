/*
 * Tests utf8_to_ucs2 over a table of inputs and capacities. One-, two- and three-byte sequences
 * each decode to one UTF-16 unit. Four-byte leads, overlong forms, surrogates, stray or missing
 * continuation bytes and cut-off sequences return -1. Output that leaves no room for the
 * terminating zero returns -2. After any return, the buffer up to its zero must equal the expected
 * prefix, and bad buffers are refused without writing.
 */
#include "framework/charconv/Utf8Decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/framework/charconv/CharconvTestUtil.h"

namespace {

using charconv_test::hex;
using charconv_test::kUnitFill;
using charconv_test::terminated_units;

struct Utf8Case {
    const char* name;
    std::string input;
    int capacity;
    int result;
    std::u16string text;  // before the zero, also after a failure
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8DecodeCase : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8DecodeCase, Decodes) {
    const Utf8Case& c = GetParam();
    // The buffer is exactly capacity units long and prefilled, so any write past the expected zero
    // would show.
    std::vector<uint16_t> buf(static_cast<size_t>(c.capacity), kUnitFill);
    // Unlike qavin_to_ucs2, this function takes the output buffer first and the input second.
    const int result =
        utf8_to_ucs2(buf.data(), c.capacity, c.input.data(), static_cast<int32_t>(c.input.size()));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(hex(terminated_units(buf, result)), hex(c.text));
}

// ThreeByteBounds covers U+0800, the lowest three-byte value, and the values just below and above
// the surrogate range up to U+FFFF. In InputLeftOver, "abcdef" at capacity 4 writes "abc" plus the
// zero, then returns -2.
const Utf8Case kUtf8Cases[] = {
    {"Ascii", "abc", 16, 3, u"abc"},
    {"Empty", "", 2, 0, u""},
    {"TwoBytes", "\xC2\x80\xC3\xA9\xDF\xBF", 16, 3, u"\u0080\u00E9\u07FF"},
    {"ThreeBytes", "\xE4\xB8\x80", 16, 1, u"\u4E00"},
    {"ThreeByteBounds", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", 16, 4,
     u"\u0800\uD7FF\uE000\uFFFF"},
    {"LoneContinuation", "\x80", 16, -1, u""},
    {"FourByteLead", "\xF0\x9F\x98\x80", 16, -1, u""},
    {"LeadAboveF0", "a\xF8\x88\x80\x80\x80", 16, -1, u"a"},
    {"MissingContinuation", "\xE4\x41\x80", 16, -1, u""},
    {"CutOffTwoByte", "ab\xC3", 16, -1, u"ab"},
    {"CutOffThreeByte", "\xE4\xB8", 16, -1, u""},
    // Overlong forms and surrogates are invalid input.
    {"OverlongTwoByteC0", "\xC0\xAF", 16, -1, u""},
    {"OverlongTwoByteC1", "\xC1\xBF", 16, -1, u""},
    {"OverlongThreeByte", "\xE0\x80\xAF", 16, -1, u""},
    {"OverlongThreeByteHighest", "\xE0\x9F\xBF", 16, -1, u""},
    {"HighSurrogate", "x\xED\xA0\x80", 16, -1, u"x"},
    {"LowSurrogate", "\xED\xBF\xBF", 16, -1, u""},
    // The terminating zero must fit too.
    {"FillsAllButOneUnit", "ab", 3, 2, u"ab"},
    {"WouldFillEveryUnit", "ab", 2, -2, u"a"},
    {"InputLeftOver", "abcdef", 4, -2, u"abc"},
};

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8DecodeCase, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Capacities of 1 and 0 are refused like null pointers, before buf[0] is touched.
TEST(Utf8Decoder, RefusesBadBuffersWithoutWriting) {
    uint16_t buf[4] = {kUnitFill, kUnitFill, kUnitFill, kUnitFill};
    EXPECT_EQ(utf8_to_ucs2(buf, 1, "a", 1), -2);
    EXPECT_EQ(utf8_to_ucs2(buf, 0, "a", 1), -2);
    EXPECT_EQ(utf8_to_ucs2(buf, 4, nullptr, 1), -2);
    EXPECT_EQ(utf8_to_ucs2(nullptr, 4, "a", 1), -2);
    EXPECT_EQ(buf[0], kUnitFill);
}

}  // namespace
