/*
 * Table-driven tests of the five encoders. Each EncodeCase row gives an encoder, its UTF-16 input,
 * the exact expected bytes, the replacement count, an optional replacement byte and flags.
 * EncodeExample runs every row through the shared encode helper with a 64-byte buffer. FullCase
 * rows instead give a small capacity and check the result and the zero-terminated prefix left when
 * the output does not fit. Two more tests cover an underscore held back at the end and null or
 * zero-size buffers.
 */
#include "framework/charconv/CharsetEncoders.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/framework/charconv/CharconvTestUtil.h"

namespace {

using charconv_test::encode;
using charconv_test::Encoded;
using charconv_test::Encoder;
using charconv_test::encoder_name;
using charconv_test::hex;
using charconv_test::kByteFill;
using charconv_test::kReplacedUntouched;

// One-letter aliases keep the rows short; each row name starts with the same letter.
constexpr Encoder J = Encoder::kIso2022j;
constexpr Encoder C = Encoder::kIso2022c;
constexpr Encoder V = Encoder::kVanq;
constexpr Encoder S = Encoder::kShiftjis;
constexpr Encoder B = Encoder::kBig5;

// Replacements are passed by address, so these give them static storage.
const char kQuestion = '?';
const char kEAcute = '\xE9';
const char kSpace = ' ';

// A null replacement selects the encoder's default replacement byte; flags are either zero or
// kEncodeUnderscorePairs.
struct EncodeCase {
    const char* name;
    Encoder encoder;
    std::u16string units;
    std::string bytes;
    int replaced;
    const char* replacement;
    uint32_t flags;
};

// Makes gtest print a failing parameter by its row name rather than its raw contents.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeExample : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeExample, WritesExactBytes) {
    const EncodeCase& c = GetParam();
    // 64 bytes fits every row's output plus its zero, so these rows never reach the capacity
    // limit.
    const Encoded e = encode(c.encoder, c.units, 64, c.replacement, c.flags);
    // On success the result counts the bytes written, excluding the terminating zero.
    EXPECT_EQ(e.result, static_cast<int>(c.bytes.size())) << encoder_name(c.encoder);
    EXPECT_EQ(hex(e.bytes), hex(c.bytes)) << encoder_name(c.encoder);
    EXPECT_EQ(e.replaced, c.replaced) << encoder_name(c.encoder);
}

// With this flag, an underscore followed by certain letters becomes one byte, as the pair rows
// show; other letters leave both units as they are.
constexpr uint32_t kPairs = kEncodeUnderscorePairs;

// Each row is a separate call, so any shift or escape state starts fresh in every row.
const EncodeCase kEncodeCases[] = {
    // ISO2022J: the stream starts in the initial state and ends in whatever
    // state its last character left.
    {"JAsciiThenKanji", J, u"A\u4E9C", "A\x1Bo\x30\x21", 0, nullptr, 0},
    {"JSiBringsG0Back", J, u"A\u4E9CA",
     "A\x1Bo\x30\x21\x0F"
     "A",
     0, nullptr, 0},
    {"JKatakanaNeedsOnlyLs2r", J, u"\uFF71", "\x1B}\xB1", 0, nullptr, 0},
    {"JVanqUpperHalfWithoutSequence", J, u"\u00E9", "\xE9", 0, nullptr, 0},
    {"JVanqAfterKatakanaNeedsLs1r", J, u"\uFF71\u00E9", "\x1B}\xB1\x1B~\xE9", 0, nullptr, 0},
    {"JBasicSetWinsPlusMinus", J, u"\u00B1", "\xB1", 0, nullptr, 0},
    {"JBasicSetWinsReverseSolidus", J, u"\\", "\\", 0, nullptr, 0},
    {"JYenFromVanq", J, u"\u00A5", "\xA5", 0, nullptr, 0},
    {"JOverlineFromRoman", J, u"\u203E", "\x1B+3\x1Bo\x7E", 0, nullptr, 0},
    {"JRomanAndKanjiShareG3", J, u"\u4E9C\u203E\u4E9C", "\x1Bo\x30\x21\x1B+3\x7E\x1B$+4\x30\x21", 0,
     nullptr, 0},
    {"JKatakanaThenKanji", J, u"\uFF71\u4E9C", "\x1B}\xB1\x1Bo\x30\x21", 0, nullptr, 0},
    {"JSpaceAndControlsRaw", J, u" \n\u0085", " \n\x85", 0, nullptr, 0},
    {"JFullwidthReverseSolidusUnmapped", J, u"\uFF3C", "\x7F", 1, nullptr, 0},
    {"JDelUnmapped", J, u"\u007F", "\x7F", 1, nullptr, 0},
    {"JNoBreakSpaceUnmapped", J, u"\u00A0", "\x7F", 1, nullptr, 0},
    // Written raw, these would read back as SO, SI, ESC, SS2 and SS3.
    {"JShiftControlsUnmapped", J, u"\u000E\u000F\u001B\u008E\u008F", "\x7F\x7F\x7F\x7F\x7F", 1,
     nullptr, 0},
    {"CShiftControlsUnmapped", C, u"\u001B", "?", 1, &kQuestion, 0},
    // ISO2022C
    {"CCnsPlane1InGr", C, u"\u4E00", "\x1B$*5\x1B}\xC4\xA1", 0, nullptr, 0},
    {"CCnsPlane2InGl", C, u"\u4E42", "\x1B$+6\x1Bo\x21\x21", 0, nullptr, 0},
    {"CPlanesKeepTheirSlots", C, u"\u4E00\u4E42\u4E00",
     "\x1B$*5\x1B}\xC4\xA1\x1B$+6\x1Bo\x21\x21\xC4\xA1", 0, nullptr, 0},
    {"CAsciiAfterPlane2", C, u"\u4E42A",
     "\x1B$+6\x1Bo\x21\x21\x0F"
     "A",
     0, nullptr, 0},
    {"CBasicSetWins", C, u"\u00B1\u00B7\u00A7\u00B0\u2407", "\xB1\xB7\xA7\xB0\xB8", 0, nullptr, 0},
    {"CStandardCellOfDuplicate", C, u"\u5F5E", "\x1B$*5\x1B}\xF6\xC1", 0, nullptr, 0},
    {"CCharacterOnlyOverriddenAway", C, u"\u8ADC", "\x7F", 1, nullptr, 0},
    {"CKatakanaUnmapped", C, u"\uFF71", "\x7F", 1, nullptr, 0},
    // Replacement: the replacement byte is written in the set that holds it.
    {"JEuroReplaced", J, u"\u20AC", "?", 1, &kQuestion, 0},
    {"CEuroReplaced", C, u"\u20AC", "?", 1, &kQuestion, 0},
    {"VEuroReplaced", V, u"\u20AC", "?", 1, &kQuestion, 0},
    {"SEuroReplaced", S, u"\u20AC", "?", 1, &kQuestion, 0},
    {"BEuroReplaced", B, u"\u20AC", "?", 1, &kQuestion, 0},
    {"JEuroDel", J, u"\u20AC", "\x7F", 1, nullptr, 0},
    {"CEuroDel", C, u"\u20AC", "\x7F", 1, nullptr, 0},
    {"VEuroDel", V, u"\u20AC", "\x7F", 1, nullptr, 0},
    {"SEuroDel", S, u"\u20AC", "\x7F", 1, nullptr, 0},
    {"BEuroDel", B, u"\u20AC", "\x7F", 1, nullptr, 0},
    {"JReplacementAfterKatakanaInGl", J, u"\uFF71\u20AC", "\x1B}\xB1?", 1, &kQuestion, 0},
    {"JReplacementAfterKatakanaInGr", J, u"\uFF71\u20AC", "\x1B}\xB1\x1B~\xE9", 1, &kEAcute, 0},
    {"JReplacementAfterKanjiInGl", J, u"\u4E9C\u20AC", "\x1Bo\x30\x21\x0F?", 1, &kQuestion, 0},
    {"JRawReplacement", J, u"\u4E9C\u20AC", "\x1Bo\x30\x21 ", 1, &kSpace, 0},
    // Private use U+F000 to U+F43F is dropped.
    {"JPrivateUseDropped", J, u"A\uF000\uF43FB", "AB", 0, nullptr, 0},
    {"CPrivateUseDropped", C, u"\uF000", "", 0, nullptr, 0},
    {"VPrivateUseDropped", V, u"\uF000", "", 0, nullptr, 0},
    {"JPrivateUseAfterBlock", J, u"\uF440", "\x7F", 1, nullptr, 0},
    // VANQ
    {"VAsciiAndControls", V, u"Az\n\u001B\u0085", "Az\n\x1B\x85", 0, nullptr, 0},
    {"VUpperHalf", V, u"\u00E9\u00A4\u2407\u0152\u00FF\u21E9", "\xE9\xA8\xB8\xD7\xFD\xFE", 0,
     nullptr, 0},
    {"VDelAndNoBreakSpaceUnmapped", V, u"\u007F\u00A0", "\x7F\x7F", 1, nullptr, 0},
    {"VAcuteAccentUnmapped", V, u"\u00B4", "\x7F", 1, nullptr, 0},
    {"VKanjiUnmapped", V, u"\u4E9C", "?", 1, &kQuestion, 0},
    // Underscore pairs
    {"VPairWithFlag", V, u"_r", "\xA4", 0, nullptr, kPairs},
    {"VPairWithoutFlag", V, u"_r", "_r", 0, nullptr, 0},
    {"VAllPairs", V, u"_p_r_t_u_w", "\xD0\xA4\xB4\xF0\xA6", 0, nullptr, kPairs},
    {"VTrailingUnderscore", V, u"ab_", "ab_", 0, nullptr, kPairs},
    {"VDoubleUnderscore", V, u"__r", "_\xA4", 0, nullptr, kPairs},
    {"VUnderscoreBeforeOtherLetter", V, u"_x_R", "_x_R", 0, nullptr, kPairs},
    {"VUnderscoreBeforeUnmapped", V, u"_\u20AC", "_\x7F", 1, nullptr, kPairs},
    {"JPairInGr", J, u"_r", "\xA4", 0, nullptr, kPairs},
    {"JPairAfterKatakana", J, u"\uFF71_w", "\x1B}\xB1\x1B~\xA6", 0, nullptr, kPairs},
    {"JUnderscoreAfterKanji", J, u"\u4E9C_", "\x1Bo\x30\x21\x0F_", 0, nullptr, kPairs},
    {"CPair", C, u"x_t", "x\xB4", 0, nullptr, kPairs},
    // Shift_JIS
    {"SReverseSolidus", S, u"\\", "\x81\x5F", 0, nullptr, 0},
    {"SYen", S, u"\u00A5", "\x5C", 0, nullptr, 0},
    {"STildeUnmapped", S, u"~", "\x7F", 1, nullptr, 0},
    {"SOverline", S, u"\u203E", "\x7E", 0, nullptr, 0},
    {"SFullwidthReverseSolidusUnmapped", S, u"\uFF3C", "?", 1, &kQuestion, 0},
    {"SWaveDashAndMinus", S, u"\u301C\u2212", "\x81\x60\x81\x7C", 0, nullptr, 0},
    {"SKanjiKatakanaAscii", S, u"\u4E9C\uFF71A\n",
     "\x88\x9F\xB1"
     "A\n",
     0, nullptr, 0},
    // Big5
    {"BFirstHanzi", B, u"\u4E00", "\xA4\x40", 0, nullptr, 0},
    {"BFirstSymbolAndAscii", B, u"\u3000A",
     "\xA1\x40"
     "A",
     0, nullptr, 0},
    {"BFirstOfDuplicates", B, u"\u5140\u55C0\u5341\u5345", "\xA4\x61\xDC\xD1\xA2\xCC\xA2\xCE", 0,
     nullptr, 0},
    {"BWithoutCode", B, u"\u02CD\u2574\uFFE3", "\x7F\x7F\x7F", 1, nullptr, 0},
    {"BCompatibilityIdeographsUnmapped", B, u"\uFA0C\uFA0D", "??", 1, &kQuestion, 0},
    {"BLastHanzi", B, u"\u9F98", "\xF9\xD5", 0, nullptr, 0},
};

// The generator turns each row's name into the test name, so names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encoders, EncodeExample, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// result is the expected return value; bytes is what must precede the zero, also after a failure.
struct FullCase {
    const char* name;
    Encoder encoder;
    std::u16string units;
    int capacity;
    int result;
    std::string bytes;  // written before the zero
};

void PrintTo(const FullCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(EncodeFull, StopsWithZeroTerminatedPrefix) {
    const FullCase& c = GetParam();
    // The expected prefix length tells encode where the zero lies after a failure, since a failed
    // call returns no length.
    const Encoded e = encode(c.encoder, c.units, c.capacity, nullptr, 0, c.bytes.size());
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(hex(e.bytes), hex(c.bytes));
}

// Capacity includes the zero: JExactFit writes four bytes and succeeds at capacity 5, while
// JOneByteShort at capacity 4 fails keeping three. Double-byte codes are written whole or not at
// all, so BDoubleByteNeedsRoomForZero keeps nothing at capacity 2.
const FullCase kFullCases[] = {
    {"JEndsInsideEscape", J, u"\u4E9C", 3, -2, "\x1Bo"},
    {"JExactFit", J, u"\u4E9C", 5, 4, "\x1Bo\x30\x21"},
    {"JOneByteShort", J, u"\u4E9C", 4, -2, "\x1Bo\x30"},
    {"JCapacityOne", J, u"A", 1, -2, ""},
    {"JEmptyInputCapacityOne", J, u"", 1, 0, ""},
    {"JDroppedOnlyFits", J, u"\uF000", 1, 0, ""},
    {"VExactFit", V, u"ab", 3, 2, "ab"},
    {"VOneByteShort", V, u"abc", 3, -2, "ab"},
    {"BDoubleByteNeedsRoomForZero", B, u"\u4E00", 2, -2, ""},
    {"BDoubleByteFits", B, u"\u4E00", 3, 2, "\xA4\x40"},
    {"BSingleBeforeDouble", B, u"A\u4E00", 3, -2, "A"},
    {"SDoubleByteCut", S, u"A\u4E9C", 3, -2, "A"},
    {"SExactFit", S, u"A\u4E9C", 4, 3, "A\x88\x9F"},
    {"SCapacityOne", S, u"A", 1, -2, ""},
};

INSTANTIATE_TEST_SUITE_P(Encoders, EncodeFull, ::testing::ValuesIn(kFullCases),
                         [](const ::testing::TestParamInfo<FullCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(CharsetEncoders, PendingUnderscoreNeedsRoomAtTheEnd) {
    // The held-back underscore is written after the input ends, and counts
    // against the capacity like any other byte.
    const Encoded e = encode(V, u"ab_", 3, nullptr, kPairs, 2);
    EXPECT_EQ(e.result, -2);
    EXPECT_EQ(e.bytes, "ab");
}

TEST(CharsetEncoders, BadBuffersWriteNothing) {
    const uint16_t unit = 'A';
    // Each encoder is tried against three bad buffers and one empty input.
    for (Encoder e : {J, C, V, S, B}) {
        char buf[4] = {kByteFill, kByteFill, kByteFill, kByteFill};
        int replaced = kReplacedUntouched;
        // Zero capacity fails and writes nothing, not even a zero, yet replaced is still set to 0.
        EXPECT_EQ(charconv_test::call_encoder(e, &unit, 1, buf, 0, nullptr, &replaced, 0), -2)
            << encoder_name(e);
        EXPECT_EQ(buf[0], kByteFill) << encoder_name(e);
        EXPECT_EQ(replaced, 0) << encoder_name(e);
        // A null destination fails even with room given, and a null replaced pointer is accepted.
        EXPECT_EQ(charconv_test::call_encoder(e, &unit, 1, nullptr, 4, nullptr, nullptr, 0), -2)
            << encoder_name(e);
        // A null source with count 1 fails but still writes the terminating zero into the valid
        // destination.
        EXPECT_EQ(charconv_test::call_encoder(e, nullptr, 1, buf, 4, nullptr, nullptr, 0), -2)
            << encoder_name(e);
        EXPECT_EQ(buf[0], '\0') << encoder_name(e);
        // A null source with zero count counts as empty input and succeeds with length 0.
        EXPECT_EQ(charconv_test::call_encoder(e, nullptr, 0, buf, 4, nullptr, nullptr, 0), 0)
            << encoder_name(e);
    }
}

}  // namespace
