// Every character of every set, through decoder and encoder and back.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/charconv/CharsetEncoders.h"
#include "framework/charconv/QavinDecoder.h"

namespace {

constexpr uint16_t kNoChar = 0xFFFF;  // not a character of any set here

// Decodes QAVIN bytes; returns the single unit they give, or kNoChar when they
// give anything else (several units, a failure, or a replacement).
uint16_t decode_one(const std::string& bytes, uint16_t* language = nullptr) {
    uint16_t out[8];
    int replaced = 0;
    const int n = qavin_to_ucs2(bytes.data(), static_cast<int32_t>(bytes.size()), out, 8, nullptr,
                                &replaced, language);
    return n == 1 && replaced == 0 ? out[0] : kNoChar;
}

// Encodes one unit; empty when it has no mapping (or is dropped).
using EncodeFn = int (*)(const uint16_t*, int32_t, char*, int32_t, const char*, int*);
std::string encode_one(EncodeFn fn, uint16_t u) {
    char out[16];
    int replaced = 0;
    const int n = fn(&u, 1, out, sizeof out, nullptr, &replaced);
    EXPECT_GE(n, 0);
    return replaced != 0 || n <= 0 ? std::string() : std::string(out, static_cast<size_t>(n));
}
int iso2022j(const uint16_t* s, int32_t n, char* d, int32_t c, const char* r, int* f) {
    return ucs2_to_iso2022j(s, n, d, c, r, f, 0);
}
int iso2022c(const uint16_t* s, int32_t n, char* d, int32_t c, const char* r, int* f) {
    return ucs2_to_iso2022c(s, n, d, c, r, f, 0);
}
int vanq(const uint16_t* s, int32_t n, char* d, int32_t c, const char* r, int* f) {
    return ucs2_to_vanq(s, n, d, c, r, f, 0);
}

std::string two(int a, int b) {
    return {static_cast<char>(a), static_cast<char>(b)};
}

const std::string kEsc = "\x1B";

// Every cell of a 94x94 set as QAVIN text -> its character, for assigned cells.
std::map<uint16_t, uint16_t> decode_94x94(const std::string& prefix, int high_bit,
                                          uint16_t language) {
    std::map<uint16_t, uint16_t> cells;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int col = 0x21; col <= 0x7E; ++col) {
            uint16_t lang = 0;
            const uint16_t u = decode_one(prefix + two(row | high_bit, col | high_bit), &lang);
            EXPECT_EQ(lang, language);
            if (u != kNoChar) {
                cells[static_cast<uint16_t>(row << 8 | col)] = u;
            }
        }
    }
    return cells;
}

// Characters that the basic sets of both QAVIN profiles hold, as the decoder
// reads them back: controls other than the shift functions, space, ASCII and
// the one-unit characters of the VANQ upper half.
std::set<uint16_t> basic_characters() {
    std::set<uint16_t> out;
    for (int b = 0; b <= 0xFF; ++b) {
        if (b == 0x0E || b == 0x0F || b == 0x1B || b == 0x8E || b == 0x8F || b == 0x7F ||
            b == 0xA0 || b == 0xFF) {
            continue;
        }
        const uint16_t u = decode_one(std::string(1, static_cast<char>(b)));
        if (u != kNoChar) {
            out.insert(u);
        }
    }
    return out;
}

class QavinSets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        jis0208 = decode_94x94(kEsc + "o", 0, kQavinLanguageJapanese);
        cns1 = decode_94x94(kEsc + "$*5" + kEsc + "}", 0x80, kQavinLanguageChinese);
        cns2 = decode_94x94(kEsc + "$+6" + kEsc + "o", 0, kQavinLanguageChinese);
        for (int b = 0x21; b <= 0x7E; ++b) {
            const uint16_t r = decode_one(kEsc + "+3" + kEsc + "o" + static_cast<char>(b));
            const uint16_t k = decode_one(kEsc + "}" + static_cast<char>(b | 0x80));
            if (r != kNoChar) {
                roman[static_cast<uint8_t>(b)] = r;
            }
            if (k != kNoChar) {
                katakana[static_cast<uint8_t>(b | 0x80)] = k;
            }
        }
        basic = basic_characters();
    }

    static std::map<uint16_t, uint16_t> jis0208, cns1, cns2;
    static std::map<uint8_t, uint16_t> roman, katakana;
    static std::set<uint16_t> basic;
};
std::map<uint16_t, uint16_t> QavinSets::jis0208, QavinSets::cns1, QavinSets::cns2;
std::map<uint8_t, uint16_t> QavinSets::roman, QavinSets::katakana;
std::set<uint16_t> QavinSets::basic;

TEST_F(QavinSets, SizesOfTheSets) {
    EXPECT_EQ(jis0208.size(), 6879u);
    EXPECT_EQ(cns1.size(), 5864u);
    EXPECT_EQ(cns2.size(), 7650u);
    EXPECT_EQ(roman.size(), 94u);
    EXPECT_EQ(katakana.size(), 63u);
    // C0 less SO, SI and ESC, C1 less SS2 and SS3, space, ASCII, and the
    // upper half less its five two-unit bytes.
    EXPECT_EQ(basic.size(), 29u + 30u + 1u + 94u + 89u);
}

// Each cell's character encodes back into the same cell, unless the basic set
// holds the character or another cell is its standard one.
void cells_round_trip(const std::map<uint16_t, uint16_t>& cells, EncodeFn fn,
                      const std::string& prefix, int high_bit, const std::set<uint16_t>& basic,
                      const std::map<uint16_t, uint16_t>& other_cell) {
    for (const auto& [cell, u] : cells) {
        const std::string bytes = encode_one(fn, u);
        ASSERT_FALSE(bytes.empty()) << std::hex << "cell " << cell << " U+" << u;
        EXPECT_EQ(decode_one(bytes), u) << std::hex << "cell " << cell;
        if (basic.count(u) != 0) {
            continue;
        }
        auto alt = other_cell.find(cell);
        const uint16_t want = alt != other_cell.end() ? alt->second : cell;
        EXPECT_EQ(bytes, prefix + two(want >> 8 | high_bit, (want & 0xFF) | high_bit))
            << std::hex << "cell " << cell;
    }
}

TEST_F(QavinSets, Jis0208CellsRoundTrip) {
    cells_round_trip(jis0208, iso2022j, kEsc + "o", 0, basic, {});
}

TEST_F(QavinSets, Cns1CellsRoundTrip) {
    // 0x723C reads as U+5F5E, whose standard cell is 0x7641.
    cells_round_trip(cns1, iso2022c, kEsc + "$*5" + kEsc + "}", 0x80, basic, {{0x723C, 0x7641}});
}

TEST_F(QavinSets, Cns2CellsRoundTrip) {
    cells_round_trip(cns2, iso2022c, kEsc + "$+6" + kEsc + "o", 0, basic, {});
}

TEST_F(QavinSets, SingleByteSetsRoundTrip) {
    for (const auto& [b, u] : roman) {
        EXPECT_EQ(decode_one(encode_one(iso2022j, u)), u) << "Roman byte " << int{b};
    }
    for (const auto& [b, u] : katakana) {
        EXPECT_EQ(encode_one(iso2022j, u), kEsc + "}" + static_cast<char>(b));
    }
    for (uint16_t u : basic) {
        EXPECT_EQ(decode_one(encode_one(iso2022j, u)), u) << std::hex << "U+" << u;
        EXPECT_EQ(decode_one(encode_one(iso2022c, u)), u) << std::hex << "U+" << u;
    }
}

// Every code unit: what an encoder writes decodes back to it, and what it
// cannot write is a character that no set of its profile holds.
void every_unit_round_trips(EncodeFn fn, const std::set<uint16_t>& decodable, uint16_t language) {
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const uint16_t u = static_cast<uint16_t>(v);
        const std::string bytes = encode_one(fn, u);
        if (v >= 0xF000 && v <= 0xF43F) {
            char out[4];
            int replaced = 1;
            EXPECT_EQ(fn(&u, 1, out, 4, nullptr, &replaced), 0);
            EXPECT_EQ(replaced, 0);
            continue;
        }
        if (bytes.empty()) {
            EXPECT_EQ(decodable.count(u), 0u) << std::hex << "U+" << v << " has no code";
            continue;
        }
        uint16_t lang = 0;
        EXPECT_EQ(decode_one(bytes, &lang), u) << std::hex << "U+" << v;
        EXPECT_TRUE(lang == 0 || lang == language) << std::hex << "U+" << v;
        EXPECT_EQ(decodable.count(u), 1u) << std::hex << "U+" << v;
    }
}

TEST_F(QavinSets, EveryUnitThroughIso2022j) {
    std::set<uint16_t> decodable = basic;
    for (const auto& [cell, u] : jis0208) {
        decodable.insert(u);
    }
    for (const auto& [b, u] : roman) {
        decodable.insert(u);
    }
    for (const auto& [b, u] : katakana) {
        decodable.insert(u);
    }
    every_unit_round_trips(iso2022j, decodable, kQavinLanguageJapanese);
}

TEST_F(QavinSets, EveryUnitThroughIso2022c) {
    std::set<uint16_t> decodable = basic;
    for (const auto* set : {&cns1, &cns2}) {
        for (const auto& [cell, u] : *set) {
            decodable.insert(u);
        }
    }
    every_unit_round_trips(iso2022c, decodable, kQavinLanguageChinese);
}

// VANQ is single bytes without shifts: below 0xA0 a byte is its own code
// unit; the upper half reads as in QAVIN's G1.
TEST_F(QavinSets, EveryUnitThroughVanq) {
    std::set<uint16_t> decodable;
    for (uint16_t b = 0; b <= 0xFE; ++b) {
        if (b < 0xA0 && b != 0x7F) {
            decodable.insert(b);
        } else if (b >= 0xA1) {
            const uint16_t u = decode_one(std::string(1, static_cast<char>(b)));
            if (u != kNoChar) {
                decodable.insert(u);
            }
        }
    }
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const uint16_t u = static_cast<uint16_t>(v);
        const std::string bytes = encode_one(vanq, u);
        if (v >= 0xF000 && v <= 0xF43F) {
            continue;
        }
        if (bytes.empty()) {
            EXPECT_EQ(decodable.count(u), 0u) << std::hex << "U+" << v;
            continue;
        }
        ASSERT_EQ(bytes.size(), 1u);
        const uint8_t b = static_cast<uint8_t>(bytes[0]);
        EXPECT_EQ(b >= 0xA1 ? decode_one(bytes) : b, u) << std::hex << "U+" << v;
    }
}

// Shift_JIS is JIS X 0201 in single bytes and JIS X 0208 in double bytes, so
// the QAVIN decoder reads every code back through the same sets.
uint16_t decode_shiftjis(const std::string& code) {
    const uint8_t lead = static_cast<uint8_t>(code[0]);
    if (code.size() == 1) {
        if (lead <= 0x20) {
            return lead;
        }
        if (lead <= 0x7E) {
            return decode_one(kEsc + "+3" + kEsc + "o" + code);
        }
        return decode_one(kEsc + "}" + code);
    }
    const uint8_t trail = static_cast<uint8_t>(code[1]);
    int row = (lead < 0xA0 ? lead - 0x81 : lead - 0xC1) * 2 + 0x21;
    int col;
    if (trail >= 0x9F) {
        ++row;
        col = trail - 0x7E;
    } else {
        col = trail - 0x1F - (trail >= 0x80 ? 1 : 0);
    }
    return decode_one(kEsc + "o" + two(row, col));
}

TEST_F(QavinSets, EveryUnitThroughShiftJis) {
    std::set<uint16_t> decodable;
    for (uint16_t c = 0; c <= 0x20; ++c) {
        decodable.insert(c);
    }
    for (const auto* set : {&roman, &katakana}) {
        for (const auto& [b, u] : *set) {
            decodable.insert(u);
        }
    }
    for (const auto& [cell, u] : jis0208) {
        decodable.insert(u);
    }
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const uint16_t u = static_cast<uint16_t>(v);
        const std::string code = encode_one(ucs2_to_shiftjis, u);
        if (code.empty()) {
            EXPECT_EQ(decodable.count(u), 0u) << std::hex << "U+" << v;
            continue;
        }
        EXPECT_EQ(decode_shiftjis(code), u) << std::hex << "U+" << v;
    }
}

// Big5 against glibc's own converter, whose table the encoder's was made
// from: every code reads back as its character, and every character of Big5
// proper has a code. The exceptions are what Big5 proper leaves out or
// defines differently.
TEST(Big5, EveryUnitAgainstGlibc) {
    iconv_t cd = iconv_open("UCS-4LE", "BIG5");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    auto reference = [&](const std::string& code) -> uint32_t {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[2];
        std::memcpy(in, code.data(), code.size());
        char out[8];
        char* ip = in;
        char* op = out;
        size_t il = code.size();
        size_t ol = sizeof out;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) {
            return 0xFFFFFFFF;
        }
        uint32_t u;
        std::memcpy(&u, out, 4);
        return u;
    };
    const std::set<uint32_t> left_out = {0x02CD, 0x2574, 0xFFE3, 0x20AC, 0xFA0C, 0xFA0D};
    std::set<uint32_t> big5_proper;
    for (int lead = 0xA1; lead <= 0xF9; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const int code = lead << 8 | trail;
            const uint32_t u = code <= 0xF9D5 ? reference(two(lead, trail)) : 0xFFFFFFFF;
            if (u != 0xFFFFFFFF && !(u >= 0xE000 && u <= 0xF8FF) && left_out.count(u) == 0) {
                big5_proper.insert(u);
            }
        }
    }
    // 408 symbols and 13,053 Hanzi, less the three without a code and the four
    // second codes of duplicate pairs.
    EXPECT_EQ(big5_proper.size(), 13454u);
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const std::string code = encode_one(ucs2_to_big5, static_cast<uint16_t>(v));
        const bool proper = v < 0x7F || big5_proper.count(v) != 0;
        EXPECT_EQ(!code.empty(), proper) << std::hex << "U+" << v;
        if (!code.empty()) {
            EXPECT_EQ(reference(code), v) << std::hex << "U+" << v;
        }
    }
    iconv_close(cd);
}

}  // namespace
