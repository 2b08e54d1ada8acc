/*
 * Checks qavin_to_ucs2 against a table of byte inputs, each paired with the expected return value,
 * UTF-16 text, language and replaced values, plus separate tests for the Vanq upper half, a
 * caller-given replacement unit, a UTF-8 switch at the start, refused buffers and output capacity.
 * Escape and shift sequences are named strings joined with character bytes, so each case reads as
 * designation, shift, then data. A return of -1 marks invalid input and -2 a refused or too small
 * buffer; in both cases the expected text is the prefix written before the stop.
 */
#include "framework/charconv/QavinDecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/framework/charconv/CharconvTestUtil.h"

namespace {

using charconv_test::decode;
using charconv_test::Decoded;
using charconv_test::hex;
using charconv_test::kLanguageUntouched;
using charconv_test::kReplacedUntouched;
using charconv_test::kUnitFill;

// Sequences, spelled out so that hex escapes never run into the next byte.
const std::string ESC = "\x1B";
const std::string LS3 = ESC + "o";           // GL takes G3 (JIS X 0208 at first)
const std::string LS2 = ESC + "n";           // GL takes G2 (Katakana at first)
const std::string LS2R = ESC + "}";          // GR takes G2
const std::string LS3R = ESC + "|";          // GR takes G3
const std::string LS1R = ESC + "~";          // GR takes G1
const std::string G2_CNS1 = ESC + "$*5";     // G2 := CNS 11643 plane 1
const std::string G3_CNS2 = ESC + "$+6";     // G3 := CNS 11643 plane 2
const std::string G3_ROMAN = ESC + "+3";     // G3 := JIS X 0201 Roman
const std::string G3_JIS = ESC + "$+4";      // G3 := JIS X 0208
const std::string G2_KATAKANA = ESC + "*2";  // G2 := JIS X 0201 Katakana
// Single shifts reach only the next character. SS3 plus a pair decodes one character and the
// following "A" is plain again. SS2 followed by 0xB1 fails with -1, because that byte is outside
// GL. A shift at the end of input adds nothing.
const std::string SS2 = "\x8E";
const std::string SS3 = "\x8F";

// Writes raw byte values such as 0xB1 or 0 without hex escapes swallowing the next character. Each
// int is narrowed to char, so only its low eight bits count.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

// The replaced field holds what the decoder reports, not a count: Cns1OutsideItsAreas yields three
// U+FFFD units yet expects 1, so any replacement gives 1 and none gives 0.
struct DecodeCase {
    const char* name;
    std::string input;
    int result;
    std::u16string text;
    uint16_t language;
    int replaced;
};

// Lets gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class QavinDecodeCase : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(QavinDecodeCase, DecodesUnitForUnit) {
    const DecodeCase& c = GetParam();
    const Decoded d = decode(c.input);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(hex(d.text), hex(c.text));
    EXPECT_EQ(d.language, c.language);
    EXPECT_EQ(d.replaced, c.replaced);
}

// One-letter aliases keep each table row short; N is what a text with no language-bound character,
// or one mixing both languages, reports.
constexpr uint16_t J = kQavinLanguageJapanese;
constexpr uint16_t C = kQavinLanguageChinese;
constexpr uint16_t N = kQavinLanguageNone;

// The result counts UTF-16 units, not characters or bytes. In VanqUpperHalfTwoUnits the single
// byte 0xA4 yields "_r" and a result of 2. In KatakanaInGr, 0xB1 and 0xDF map to U+FF71 and
// U+FF9F, while 0xE0 lies outside the set and becomes U+FFFD. In Ss2BeforeZeroByte the zero byte
// after SS2 decodes as itself and the "A" after it still counts, so a zero byte does not end the
// input.
const DecodeCase kDecodeCases[] = {
    {"PlainAsciiAndControls", "Hi\n\t\x01 ~", 7, u"Hi\n\t\x01 ~", N, 0},
    {"Empty", "", 0, u"", N, 0},
    {"C1ControlPassesThrough", "\x85", 1, u"\u0085", N, 0},
    {"Utf8SwitchElsewhereIsUnrecognisedEscape", "A" + ESC + "%0" + "B", -1, u"A", N, 0},
    {"Jis0208ThroughLs3", LS3 + "\x30\x21", 1, u"\u4E9C", J, 0},
    {"Jis0208Symbol", LS3 + "\x21\x24", 1, u"\uFF0C", J, 0},
    {"Jis0208ReverseSolidus", LS3 + "\x21\x40", 1, u"\u005C", J, 0},
    {"Jis0208LastKanji", LS3 + "\x74\x26", 1, u"\u7199", J, 0},
    {"Jis0208UnassignedCell", LS3 + "\x22\x2F", 1, u"\uFFFD", J, 1},
    {"Jis0208EmptyRow", LS3 + "\x29\x21", 1, u"\uFFFD", J, 1},
    {"Jis0208BeyondKanji", LS3 + "\x74\x27", 1, u"\uFFFD", J, 1},
    {"Jis0208InGrThroughLs3r", LS3R + "\xB0\xA1", 1, u"\u4E9C", J, 0},
    {"Jis0208RedesignatedIntoG3", G3_ROMAN + G3_JIS + LS3 + "\x30\x21", 1, u"\u4E9C", J, 0},
    {"Jis0208ThroughSs3", SS3 + "\x30\x21" + "A", 2, u"\u4E9CA", J, 0},
    {"Cns1InGr", G2_CNS1 + LS2R + "\xC4\xA1", 1, u"\u4E00", C, 0},
    {"Cns1Symbols", G2_CNS1 + LS2R + "\xA1\xA1\xA1\xA2\xA1\xA6", 3, u"\u3000\uFF0C\u30FB", C, 0},
    {"Cns1Hanzi", G2_CNS1 + LS2R + "\xF2\xBC\xFD\xCB", 2, u"\u5F5E\u7C72", C, 0},
    {"Cns1ControlPictures", G2_CNS1 + LS2R + "\xC2\xA1\xC2\xC0\xC2\xC1", 3, u"\u2400\u241F\u2421",
     C, 0},
    {"Cns1OutsideItsAreas", G2_CNS1 + LS2R + "\xA7\xA8\xA6\xBF\xC3\xA1", 3, u"\uFFFD\uFFFD\uFFFD",
     C, 1},
    {"Cns2InGl", G3_CNS2 + LS3 + "\x21\x21", 1, u"\u4E42", C, 0},
    {"Cns2BeyondLastHanzi", G3_CNS2 + LS3 + "\x72\x45", 1, u"\uFFFD", C, 1},
    {"JisX0201Roman", G3_ROMAN + LS3 + "\x5C\x7E\x41", 3, u"\u00A5\u203E\u0041", J, 0},
    {"KatakanaInGr", LS2R + "\xB1\xDF\xE0", 3, u"\uFF71\uFF9F\uFFFD", J, 1},
    {"KatakanaThroughSs2", SS2 + "\x31", 1, u"\uFF71", J, 0},
    {"KatakanaThroughLs2", LS2 + "\x31", 1, u"\uFF71", J, 0},
    {"KatakanaRedesignated", G2_CNS1 + G2_KATAKANA + LS2R + "\xB1", 1, u"\uFF71", J, 0},
    {"VanqUpperHalfLatin1", "\xE9\xC1", 2, u"\u00E9\u00C1", N, 0},
    {"VanqUpperHalfTwoUnits", "\xA4", 2, u"_r", N, 0},
    {"VanqUpperHalfInGlAfterSo",
     "\x0E"
     "A\x0F"
     "A",
     2, u"\u00C1A", N, 0},
    {"BackToVanqAfterKatakana", LS2R + "\xB1" + LS1R + "\xE9", 2, u"\uFF71\u00E9", J, 0},
    {"DelIsReplaced", "\x7F", 1, u"\uFFFD", N, 1},
    {"A0IsInvalid", "\xA0", -1, u"", N, 0},
    {"FFIsInvalid", "\xFF", -1, u"", N, 0},
    {"InvalidByteKeepsPrefix",
     "AB\xFF"
     "C",
     -1, u"AB", N, 0},
    {"EscWithoutSequenceIsC0", ESC + "a", 2, u"\u001Ba", N, 0},
    {"EscAtEnd", "A" + ESC, 2, u"A\u001B", N, 0},
    {"EscDollarAtEnd", ESC + "$", -1, u"", N, 0},
    {"UnrecognisedEscapeKeepsPrefix", "AB" + ESC + "(Z", -1, u"AB", N, 0},
    {"CutDesignationIsUnrecognised", "A" + ESC + "$*", -1, u"A", N, 0},
    {"Jis0208PairCutOff", LS3 + "\x30", -1, u"", J, 0},
    {"Jis0208SecondByteOutOfRange", LS3 + "\x30\xA1", -1, u"", J, 0},
    {"Ss2ByteOutsideGl", SS2 + "\xB1", -1, u"", J, 0},
    {"Ss3AtEnd", "A" + SS3, 1, u"A", N, 0},
    {"Ss2BeforeZeroByte", SS2 + std::string(1, '\0') + "A", 2, std::u16string(u"\0A", 2), N, 0},
    {"DesignationsOfInitialSets", ESC + "(B" + ESC + ")1" + ESC + "\"0" + ESC + "!@" + "A", 1, u"A",
     N, 0},
    {"JapaneseThenChineseIsMixed", LS3 + "\x30\x21" + G2_CNS1 + LS2R + "\xC4\xA1", 2,
     u"\u4E9C\u4E00", N, 0},
    {"ChineseThenJapaneseIsMixed", G2_CNS1 + LS2R + "\xC4\xA1" + SS3 + "\x30\x21", 2,
     u"\u4E00\u4E9C", N, 0},
    {"NeutralCharactersKeepLanguage",
     "A" + LS3 + "\x30\x21" +
         "\x0F"
         "B",
     3, u"A\u4E9CB", J, 0},
    // With no language-bound character, the last LS2R or LS3 decides by the
    // set its slot holds at the end.
    {"LanguageFromLs2rAlone", G2_CNS1 + LS2R, 0, u"", C, 0},
    {"LanguageFromLs3Alone", LS3, 0, u"", J, 0},
    {"LanguageFromSlotAtEnd", LS3 + G3_CNS2, 0, u"", C, 0},
    {"Ls2DoesNotDecideLanguage", LS2, 0, u"", N, 0},
    {"Ls3rDoesNotDecideLanguage", LS3R, 0, u"", N, 0},
};

// The name generator uses each case's name, so names must be unique and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Qavin, QavinDecodeCase, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Tries every byte from 0xA1 to 0xFE, expecting the same code point unless it is listed as an
// exception. The GL form is also tested: after SO (0x0E) the byte b - 0x80 must decode the same,
// e.g. 0x61 after SO gives the result of 0xE1. 0xA0 and 0xFF are left out because they are
// invalid.
TEST(QavinDecoder, VanqUpperHalfIsLatin1ExceptItsOwnCharacters) {
    const std::vector<std::pair<int, std::u16string>> exceptions = {
        {0xA4, u"_r"},     {0xA6, u"_w"},     {0xA8, u"\u00A4"}, {0xAC, u"\u215B"},
        {0xAD, u"\u215C"}, {0xAE, u"\u215D"}, {0xAF, u"\u215E"}, {0xB4, u"_t"},
        {0xB8, u"\u2407"}, {0xD0, u"_p"},     {0xD7, u"\u0152"}, {0xDD, u"\u0178"},
        {0xDE, u"\u21E7"}, {0xF0, u"_u"},     {0xF7, u"\u0153"}, {0xFD, u"\u00FF"},
        {0xFE, u"\u21E9"}};
    for (int b = 0xA1; b <= 0xFE; ++b) {
        std::u16string expected(1, static_cast<char16_t>(b));
        for (const auto& e : exceptions) {
            if (e.first == b) {
                expected = e.second;
            }
        }
        const Decoded gr = decode(bytes({b}));
        EXPECT_EQ(hex(gr.text), hex(expected)) << "byte " << b;
        const Decoded gl = decode("\x0E" + bytes({b - 0x80}));
        EXPECT_EQ(hex(gl.text), hex(expected)) << "GL byte " << b - 0x80;
    }
}

// With '?' as the replacement unit, both DEL and the unassigned cell 0x222F become '?'. The result
// is 3 units, and replaced is still 1 although two characters were replaced.
TEST(QavinDecoder, ReplacementUnitStandsForUnmappedCharacters) {
    const uint16_t question = u'?';
    const Decoded d = decode("\x7F" + LS3 + "\x22\x2F\x30\x21", 256, &question);
    EXPECT_EQ(d.result, 3);
    EXPECT_EQ(hex(d.text), hex(std::u16string(u"??\u4E9C")));
    EXPECT_EQ(d.replaced, 1);
}

// ESC % 0 switches to UTF-8 only at the very start (a later one fails, see the table). The
// language output is left untouched, and four-byte sequences are rejected like a stray
// continuation byte.
TEST(QavinDecoder, Utf8SwitchAtStartDecodesUtf8) {
    const Decoded d = decode(ESC + "%0" + "\xE4\xB8\x80" + "A\xC3\xA9");
    EXPECT_EQ(d.result, 3);
    EXPECT_EQ(hex(d.text), hex(std::u16string(u"\u4E00A\u00E9")));
    EXPECT_EQ(d.replaced, 0);
    EXPECT_EQ(d.language, kLanguageUntouched);  // UTF-8 text reports no language

    EXPECT_EQ(decode(ESC + "%0").result, 0);
    EXPECT_EQ(decode(ESC + "%0" + "\x80").result, -1);
    EXPECT_EQ(decode(ESC + "%0" + "\xF0\x9F\x98\x80").result, -1);
}

// A capacity below two is refused before anything is written: the buffer and both out-values keep
// their fill values.
TEST(QavinDecoder, CapacityBelowTwoWritesNothing) {
    for (int capacity : {1, 0, -5}) {
        uint16_t buf[2] = {kUnitFill, kUnitFill};
        int replaced = kReplacedUntouched;
        uint16_t language = kLanguageUntouched;
        EXPECT_EQ(qavin_to_ucs2("A", 1, buf, capacity, nullptr, &replaced, &language), -2);
        EXPECT_EQ(buf[0], kUnitFill);
        EXPECT_EQ(replaced, kReplacedUntouched);
        EXPECT_EQ(language, kLanguageUntouched);
    }
}

TEST(QavinDecoder, NullBuffersAreRefused) {
    uint16_t buf[4] = {kUnitFill, kUnitFill, kUnitFill, kUnitFill};
    EXPECT_EQ(qavin_to_ucs2(nullptr, 3, buf, 4), -2);
    EXPECT_EQ(qavin_to_ucs2("abc", 3, nullptr, 4), -2);
    EXPECT_EQ(buf[0], kUnitFill);
}

struct CapacityCase {
    const char* name;
    std::string input;
    int capacity;
    int result;
    std::u16string text;
};

void PrintTo(const CapacityCase& c, std::ostream* os) {
    *os << c.name;
}

class QavinCapacityCase : public ::testing::TestWithParam<CapacityCase> {};

// The capacity must exceed the written units by one for the terminating zero. "ABC" fits in 4
// units but returns -2 at 3, with "AB" already written.
TEST_P(QavinCapacityCase, KeepsRoomForTheZero) {
    const CapacityCase& c = GetParam();
    const Decoded d = decode(c.input, c.capacity);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(hex(d.text), hex(c.text));
}

// In SequencesNeedNoRoom the shift and SI bytes produce no units, so capacity 2 holds the one
// character plus its zero.
const CapacityCase kCapacityCases[] = {
    {"FillsAllButOneUnit", "ABC", 4, 3, u"ABC"},
    {"OneUnitTooMany", "ABC", 3, -2, u"AB"},
    {"TwoUnitCharacterFits", "\xA4", 3, 2, u"_r"},
    {"TwoUnitCharacterLeavesNoRoomForZero", "\xA4", 2, -2, u"_"},
    {"TwoUnitCharacterAfterOthers", "A\xA4", 3, -2, u"A_"},
    {"SequencesNeedNoRoom", LS3 + "\x30\x21" + "\x0F", 2, 1, u"\u4E9C"},
    {"InvalidAfterFullOutput", "AB\xFF", 3, -1, u"AB"},
    {"Utf8FillsAllButOneUnit", ESC + "%0" + "ab", 3, 2, u"ab"},
    {"Utf8OneUnitTooMany", ESC + "%0" + "abc", 3, -2, u"ab"},
};

INSTANTIATE_TEST_SUITE_P(Qavin, QavinCapacityCase, ::testing::ValuesIn(kCapacityCases),
                         [](const ::testing::TestParamInfo<CapacityCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The count is as wide as the capacity, so buffers of 65,536 units and more
// (fields of 10,923 bytes and more, at six units per byte) are used whole.
TEST(QavinDecoder, OutputBeyondSixteenBitCount) {
    const std::string text(70000, 'A');
    const Decoded fits = decode(text, 70001);
    EXPECT_EQ(fits.result, 70000);
    EXPECT_EQ(fits.text.size(), 70000u);
    // A capacity equal to the unit count leaves no room for the zero, so the result is -2 as in
    // the small cases.
    EXPECT_EQ(decode(text, 70000).result, -2);

    const std::string two_units(40000, '\xA4');  // 80,000 units
    EXPECT_EQ(decode(two_units, 6 * 40000).result, 80000);
}

}  // namespace
