/*
 * Checks the pack_ helpers, each of which writes a value at pos or reads one from pos depending on
 * its bool argument, moving pos past the value. Texts and lists carry a 32-bit length or count
 * first. The tests pin how reads behave on short data: numbers that do not fit are skipped,
 * over-long texts take what exists, and impossible list counts throw before allocating.
 * Version-gated record packing, framing-byte escaping and flags stored as characters are covered
 * as well.
 */
#include "kpxapi/Packing.h"

#include <gtest/gtest.h>

#include <functional>

#include "kpxapi/PUXDomainLastUpdateDate.h"
#include "tests/kpxapi/WireBytes.h"

using namespace KPXAPI;
using kpxapi_test::hex;
using kpxapi_test::WireBytes;

namespace {

// The length is a little-endian uint32_t placed before the raw bytes. So an empty text is four
// zero bytes, and NUL or 0xFF bytes pass through unchanged.
TEST(Packing, TextsWriteTheirLengthThenTheBytes) {
    struct Case {
        std::string text;
        std::string wire;
    } cases[] = {
        {"", std::string("\0\0\0\0", 4)},
        {"abc", std::string("\x03\0\0\0abc", 7)},
        {std::string("\0\xff", 2), std::string("\x02\0\0\0\0\xff", 6)},
    };
    for (Case& c : cases) {
        std::string bytes;
        msgpos_t pos = 0;
        pack_string(bytes, pos, c.text, true);
        EXPECT_EQ(hex(bytes), hex(c.wire));
        EXPECT_EQ(pos, static_cast<msgpos_t>(c.wire.size()));
        std::string back;
        msgpos_t rpos = 0;
        pack_string(bytes, rpos, back, false);
        EXPECT_EQ(back, c.text);
    }
}

// Writing at a position inside the data overwrites those bytes instead of inserting, so rewriting
// at 0 changes only the first int32_t.
TEST(Packing, WritingBelowTheEndOverwritesInPlace) {
    std::string bytes;
    msgpos_t pos = 0;
    int32_t a = 1, b = 2;
    pack_int32(bytes, pos, a, true);
    pack_int32(bytes, pos, b, true);
    msgpos_t at = 0;
    int32_t c = 7;
    pack_int32(bytes, at, c, true);
    EXPECT_EQ(hex(bytes), "07 00 00 00 02 00 00 00");
}

// A read with too few bytes left leaves both the value and pos untouched. Here 3 bytes cannot hold
// an int32_t, yet the following uint8_t read still takes the first byte and moves pos to 1.
TEST(Packing, ShortNumbersKeepTheirValueAndPosition) {
    std::string bytes("\x01\x02\x03", 3);
    msgpos_t pos = 0;
    int32_t n = 99;
    pack_int32(bytes, pos, n, false);
    EXPECT_EQ(n, 99);
    EXPECT_EQ(pos, 0);
    uint8_t b = 0;
    pack_value(bytes, pos, b, false);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(pos, 1);
}

// A declared length of 10 with only 4 bytes present yields "wxyz" but advances pos by the full 4 +
// 10 = 14. The int read past the end is then skipped, and the next text read throws
// std::out_of_range.
TEST(Packing, TextLongerThanTheDataTakesWhatIsThereThenFailsTheNextText) {
    std::string bytes = WireBytes().u32(10).raw("wxyz");
    msgpos_t pos = 0;
    std::string text;
    pack_string(bytes, pos, text, false);
    EXPECT_EQ(text, "wxyz");
    EXPECT_EQ(pos, 14);
    int32_t n = 5;
    pack_int32(bytes, pos, n, false);
    EXPECT_EQ(n, 5);
    std::string next;
    EXPECT_THROW(pack_string(bytes, pos, next, false), std::out_of_range);
}

// pos is wide enough to hold 4 + 0xFFFFFFFF without wrapping back into the data, so the next read
// is still past the end and throws.
TEST(Packing, HugeTextLengthCannotWrapThePosition) {
    std::string bytes = WireBytes().u32(0xFFFFFFFFu).raw("ab");
    msgpos_t pos = 0;
    std::string text;
    pack_string(bytes, pos, text, false);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(pos, 4 + static_cast<msgpos_t>(0xFFFFFFFFu));
    std::string next;
    EXPECT_THROW(pack_string(bytes, pos, next, false), std::out_of_range);
}

// A list is a uint32_t count followed by its items. Reading replaces any earlier contents, as the
// {9} shows, and reading from empty data gives an empty list instead of keeping the old one.
TEST(Packing, ListsRoundTripAndEmptyWhenTheCountIsMissing) {
    std::vector<uint16_t> shorts{1, 2, 0xFFFF};
    std::vector<std::string> texts{"a", "", "ccc"};
    std::string bytes;
    msgpos_t pos = 0;
    pack_ushort_vector(bytes, pos, shorts, true);
    pack_string_vector(bytes, pos, texts, true);
    EXPECT_EQ(hex(bytes.substr(0, 10)), "03 00 00 00 01 00 02 00 FF FF");

    std::vector<uint16_t> shorts_back{9};
    std::vector<std::string> texts_back;
    msgpos_t rpos = 0;
    pack_ushort_vector(bytes, rpos, shorts_back, false);
    pack_string_vector(bytes, rpos, texts_back, false);
    EXPECT_EQ(shorts_back, shorts);
    EXPECT_EQ(texts_back, texts);

    std::string empty;
    msgpos_t epos = 0;
    pack_ushort_vector(empty, epos, shorts_back, false);
    EXPECT_TRUE(shorts_back.empty());
}

// Each count is checked against the bytes left before the list is sized. So a count of 0xFFFFFFFF,
// or two texts with only one length present, throws std::length_error instead of reserving memory.
TEST(Packing, ListCountBeyondTheRemainingBytesFailsBeforeAllocating) {
    const auto read_shorts = [](std::string& b, msgpos_t& p) {
        std::vector<uint16_t> list;
        pack_ushort_vector(b, p, list, false);
    };
    const auto read_texts = [](std::string& b, msgpos_t& p) {
        std::vector<std::string> list;
        pack_string_vector(b, p, list, false);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(std::string&, msgpos_t&)> read;
    } cases[] = {
        {"three shorts, one present", WireBytes().u32(3).u16(7), read_shorts},
        {"4G shorts", WireBytes().u32(0xFFFFFFFFu).u16(7), read_shorts},
        {"4G texts", WireBytes().u32(0xFFFFFFFFu).str("a"), read_texts},
        {"two texts, one length", WireBytes().u32(2).u32(0), read_texts},
    };
    for (Case& c : cases) {
        msgpos_t pos = 0;
        EXPECT_THROW(c.read(c.bytes, pos), std::length_error) << c.name;
    }
}

TEST(Packing, RecordKeysAndDatesFollowTheVersion) {
    PUXDomainLastUpdateDate record;
    record.m_domain = 256;
    record.m_pux = "ID";
    record.m_lastup_date_date = "2024-01-31";
    for (const MsgVer& v : {MSG_VER_1_5_4_0, MSG_VER_1_5_4_1}) {
        std::string bytes;
        msgpos_t pos = 0;
        pack_pux_domain_last_update_date(bytes, pos, record, true, v);
        WireBytes expected;
        expected.u16(256).str("ID");
        if (v >= MSG_VER_1_5_4_1) {
            expected.str("2024-01-31");
        }
        EXPECT_EQ(hex(bytes), hex(expected));
        PUXDomainLastUpdateDate back;
        msgpos_t rpos = 0;
        pack_pux_domain_last_update_date(bytes, rpos, back, false, v);
        EXPECT_EQ(back.m_domain, 256);
        EXPECT_EQ(back.m_pux, "ID");
        EXPECT_EQ(back.m_lastup_date_date, v >= MSG_VER_1_5_4_1 ? "2024-01-31" : "0000-00-00");
    }
}

// Bytes 0x02, 0x03 and 0x1b are each prefixed with 0x1b. Both functions rewrite the string in
// place and return its new length.
TEST(Packing, FramingBytesEscapeAndUnescape) {
    struct Case {
        std::string plain;
        std::string escaped;
    } cases[] = {
        {"A\x02"
         "B",
         "A\x1b\x02"
         "B"},
        {std::string("\x02\x03", 2), std::string("\x1b\x02\x1b\x03", 4)},
        {"\x1b", "\x1b\x1b"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        std::string text = c.plain;
        EXPECT_EQ(escape_framing_bytes(text), c.escaped.size());
        EXPECT_EQ(hex(text), hex(c.escaped));
        EXPECT_EQ(unescape_framing_bytes(text), c.plain.size());
        EXPECT_EQ(hex(text), hex(c.plain));
    }
}

// Flags are written as the characters '1' and '0'. On read only '0' is false, so any other byte,
// even NUL, reads as true.
TEST(Packing, FlagsAsCharacters) {
    std::string bytes;
    msgpos_t pos = 0;
    bool t = true, f = false;
    pack_bool_char(bytes, pos, t, true);
    pack_bool_char(bytes, pos, f, true);
    EXPECT_EQ(bytes, "10");
    const struct {
        char byte;
        bool value;
    } reads[] = {{'0', false}, {'1', true}, {'x', true}, {'\0', true}};
    for (const auto& r : reads) {
        std::string one(1, r.byte);
        msgpos_t p = 0;
        // v starts opposite to the expected value, so a read that left it untouched would fail.
        bool v = !r.value;
        pack_bool_char(one, p, v, false);
        EXPECT_EQ(v, r.value) << int(r.byte);
    }
}

}  // namespace
