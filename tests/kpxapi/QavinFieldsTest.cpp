/*
 * Checks conversion of text fields between QAVIN text (escape sequences or a UTF-8 marker) and
 * UTF-8, in both directions. Each case builds fields with text_field, runs them through
 * convert_qavin_fields and reads them back with text_of. A field that is converted gets a new
 * buffer. A field that is left alone keeps its old buffer pointer and its old bytes. A true second
 * argument converts from QAVIN to UTF-8; false converts UTF-8 to the charset named by the third
 * argument. The lower-level name, code and bounded-output functions are also tested directly.
 */
#include "kpxapi/QavinFields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/charconv/CharsetEncoders.h"
#include "kpxapi/RecordRetrieveReply.h"

using namespace KPXAPI;

namespace {

// Copies the text into a new heap block and gives it to the field with the text's length. Empty
// text still gets a one-byte block, so the buffer pointer is non-null while buffer_length is 0.
// The pointer checks below rely on this.
t_dbe_global_field text_field(int32_t type, const std::string& text) {
    t_dbe_global_field f;
    f.hvn_type = type;
    f.size = 16;
    unsigned char* data = new unsigned char[text.size() == 0 ? 1 : text.size()];
    std::memcpy(data, text.data(), text.size());
    f.set_buffer(data, static_cast<uint32_t>(text.size()));
    return f;
}

// Reads exactly buffer_length bytes, so an embedded NUL, as in the "escape after a NUL" case,
// stays part of the compared text.
std::string text_of(const t_dbe_global_field& f) {
    return std::string(reinterpret_cast<const char*>(f.buffer()), f.buffer_length());
}

// QAVIN text of UTF-16 units, as the Japanese profile writes it.
std::string iso2022j(const std::u16string& units) {
    // 256 bytes is enough for the short samples used here. If encoding fails, n is not positive:
    // the test records a failure and an empty string is returned.
    char out[256];
    const int n = ucs2_to_iso2022j(reinterpret_cast<const uint16_t*>(units.data()),
                                   static_cast<int32_t>(units.size()), out, sizeof out);
    EXPECT_GT(n, 0);
    return std::string(out, n > 0 ? n : 0);
}

// Converted cases must yield the given UTF-8 in a new block. For example, "\x1b%0caf\xc3\xa9"
// loses its three-byte marker and leaves the 5 bytes of "café". Unconverted cases must keep both
// the block and the bytes. This includes an ESC that only follows a NUL (7 bytes in all) and a
// truncated "A\x1b$".
TEST(QavinFields, ConvertsQavinTextFieldsToUtf8) {
    const std::string japanese = iso2022j(u"\u65e5\u672c\u8a9e");
    // Without an ESC in the sample, the first case would not exercise escape sequences at all.
    ASSERT_NE(japanese.find('\x1b'), std::string::npos) << "the sample switches sets";
    const struct {
        const char* name;
        std::string text;
        bool converted;
        std::string utf8;
    } cases[] = {
        {"escape sequences", "ab" + japanese, true, "ab\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"UTF-8 marker", "\x1b%0caf\xc3\xa9", true, "caf\xc3\xa9"},
        {"plain ASCII", "plain text", false, ""},
        {"VANQ upper half without escapes", "\xe9\xe8", false, ""},
        {"escape after a NUL", std::string("ab\0\x1b%0x", 7), false, ""},
        {"text that does not decode", "A\x1b$", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_dbe_global_field_vector fields;
        fields.push_back(text_field(18, c.text));
        // Saved before conversion, so that a replaced buffer can be told apart from one that was
        // left in place.
        unsigned char* old_block = fields[0].buffer();
        convert_qavin_fields(fields, true, "");
        if (c.converted) {
            EXPECT_EQ(text_of(fields[0]), c.utf8);
            EXPECT_NE(fields[0].buffer(), old_block);
        } else {
            EXPECT_EQ(fields[0].buffer(), old_block);
            EXPECT_EQ(text_of(fields[0]), c.text);
        }
    }
}

// Only type 18 with non-empty text is converted. Types 17 and 19 carry the same QAVIN text and
// keep their blocks. An empty type-18 field keeps its block and length 0. A numeric field with no
// buffer stays at length 0. A null charset name is accepted in the to-UTF-8 direction.
TEST(QavinFields, TouchesOnlyNonEmptyQavinFields) {
    const std::string qavin = "\x1b%0ok";
    t_dbe_global_field_vector fields;
    fields.push_back(text_field(17, qavin));
    fields.push_back(text_field(18, ""));
    fields.push_back(text_field(19, qavin));
    fields.push_back(text_field(18, qavin));
    t_dbe_global_field number;
    number.hvn_type = 3;
    number.size = 4;
    fields.push_back(number);
    std::vector<unsigned char*> blocks;
    for (const t_dbe_global_field& f : fields) {
        blocks.push_back(f.buffer());
    }
    convert_qavin_fields(fields, true, nullptr);
    EXPECT_EQ(fields[0].buffer(), blocks[0]);
    EXPECT_EQ(fields[1].buffer(), blocks[1]);
    EXPECT_EQ(fields[1].buffer_length(), 0u);
    EXPECT_EQ(fields[2].buffer(), blocks[2]);
    EXPECT_EQ(text_of(fields[3]), "ok");
    EXPECT_EQ(fields[4].buffer_length(), 0u);
}

// Serialises a reply, decodes it from the wire bytes, then converts the decoded fields. The dump
// must show the converted UTF-8 value, not the raw ISO-2022 bytes.
TEST(QavinFields, ConvertsTheFieldsOfAReceivedReply) {
    KPXClientIn::RecordRetrieveReply reply(1);
    reply.s_fields.push_back(text_field(18, "x" + iso2022j(u"\u30c6\u30b9\u30c8")));
    std::string bytes;
    msgpos_t pos = 0;
    reply.serialise(bytes, pos, true, CURRENT_MSG_VER);
    KPXClientIn::RecordRetrieveReply back(from_wire, bytes);
    convert_qavin_fields(back.s_fields, true, "");
    EXPECT_EQ(text_of(back.s_fields[0]), "x\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");
    back.dump();
    EXPECT_NE(back.dump_stream().str().find("R_DB_FIELD_VALUE: x\xe3\x83\x86"), std::string::npos);
}

// Converts UTF-8 into each named set and compares the result with the set's own encoder. Both
// "iso2022j" and "ShiftJIS" must resolve to their codes first.
TEST(QavinFields, ConvertsUtf8ToANamedSet) {
    const std::u16string japanese = u"\u65e5\u672c";
    const struct {
        const char* name;
        int code;
        std::string expected;
    } cases[] = {
        {"iso2022j", CHARSET_ISO2022J, iso2022j(japanese)},
        {"ShiftJIS", CHARSET_SHIFTJIS, "\x93\xfa\x96\x7b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(charset_code(c.name), c.code);
        t_dbe_global_field_vector fields;
        fields.push_back(text_field(18, "\xe6\x97\xa5\xe6\x9c\xac"));
        convert_qavin_fields(fields, false, c.name);
        EXPECT_EQ(text_of(fields[0]), c.expected);
    }
    // VANQ: the upper half holds the Latin letters.
    char vanq[8];
    // U+00E9 is encoded with ucs2_to_vanq to build the expected VANQ byte or bytes for the UTF-8
    // input C3 A9.
    const uint16_t e_acute = 0xE9;
    const int n = ucs2_to_vanq(&e_acute, 1, vanq, sizeof vanq);
    ASSERT_GT(n, 0);
    t_dbe_global_field_vector fields;
    fields.push_back(text_field(18, "\xc3\xa9"));
    convert_qavin_fields(fields, false, "VANQ");
    EXPECT_EQ(text_of(fields[0]), std::string(vanq, n));

    // No conversion to UTF-8 itself, to an unknown set or from invalid UTF-8.
    for (const char* name : {"UTF8", "utf8", "latin1", ""}) {
        t_dbe_global_field_vector same;
        same.push_back(text_field(18, "\xc3\xa9"));
        unsigned char* block = same[0].buffer();
        convert_qavin_fields(same, false, name);
        EXPECT_EQ(same[0].buffer(), block) << name;
    }
    t_dbe_global_field_vector invalid;
    invalid.push_back(text_field(18, "\xff\xfe"));
    unsigned char* block = invalid[0].buffer();
    // Big5 is a known set, but "\xff\xfe" is not valid UTF-8, so the field keeps its block.
    convert_qavin_fields(invalid, false, "Big5");
    EXPECT_EQ(invalid[0].buffer(), block);
}

// Both directions run while stdout is captured, and the captured text must be empty.
TEST(QavinFields, ConversionPrintsNothing) {
    // Field contents never reach standard output.
    testing::internal::CaptureStdout();
    t_dbe_global_field_vector fields;
    fields.push_back(text_field(18, "secret \xc3\xa9"));
    convert_qavin_fields(fields, false, "VANQ");
    fields.push_back(text_field(18, "\x1b%0secret"));
    convert_qavin_fields(fields, true, "");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Name lookup ignores case ("VANQ"/"vanq" both give 1), but "UTF-8" with a hyphen, "" and null all
// give 0. charset_name answers "UNKNOWN" outside 1..6, for example 0 and 7.
TEST(QavinFields, CharsetNamesAndCodes) {
    const struct {
        const char* name;
        int code;
    } names[] = {{"VANQ", 1}, {"vanq", 1},  {"ISO2022J", 2}, {"iso2022c", 3},
                 {"utf8", 4}, {"UTF8", 4},  {"shiftjis", 5}, {"big5", 6},
                 {"BIG5", 6}, {"UTF-8", 0}, {"", 0},         {nullptr, 0}};
    for (const auto& n : names) {
        EXPECT_EQ(charset_code(n.name), n.code) << (n.name ? n.name : "null");
    }
    EXPECT_EQ(charset_name(5), "ShiftJIS");
    EXPECT_EQ(charset_name(6), "Big5");
    EXPECT_EQ(charset_name(0), "UNKNOWN");
    EXPECT_EQ(charset_name(7), "UNKNOWN");
}

// A result that does not fit returns 0. The six bytes after the marker do not fit in 4. A null or
// zero-sized output area also returns 0. "ab" fits and returns its 2 bytes.
TEST(QavinFields, OutputAreaBounds) {
    char out[4];
    const std::string text = "\x1b%0abcdef";
    EXPECT_EQ(qavin_to_utf8(out, sizeof out, text.data(), static_cast<uint32_t>(text.size())), 0u);
    EXPECT_EQ(qavin_to_utf8(nullptr, 4, text.data(), 4), 0u);
    EXPECT_EQ(qavin_to_utf8(out, 0, text.data(), 4), 0u);
    EXPECT_EQ(utf8_to_charset(out, sizeof out, "abcdef", 6, CHARSET_VANQ), 0u);
    EXPECT_EQ(utf8_to_charset(out, sizeof out, "ab", 2, CHARSET_VANQ), 2u);
}

}  // namespace
