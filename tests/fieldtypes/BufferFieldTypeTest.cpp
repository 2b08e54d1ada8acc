/*
 * Pins the three buffer field types, whose value area describes a byte buffer. The two text types
 * decode XML entities on the way in and escape them on the way out, and the binary type reads and
 * writes hex. Each case sizes its buffer so that exact fits and overflow can both be tested. The
 * capacity limits what a read may store, while the size passed to write_text limits what is
 * written.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fieldtypes/AsciiBufferFieldType.h"
#include "fieldtypes/BinBufferFieldType.h"
#include "fieldtypes/QAVINBufferFieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::BufferValue;
using fieldtypes_test::read_text;
using fieldtypes_test::write_text;

// Reads text (already decoded once by the parser) into a buffer of the given
// capacity; the stored bytes, or "<refused>".
template <class T>
std::string store(const char* text, uint32_t capacity) {
    // On refusal the buffer's length is reported instead of its bytes, so each case also pins the
    // length a refused read leaves behind.
    BufferValue value(capacity);
    T field(value.address());
    if (!read_text(field, text)) {
        return "<refused length " + std::to_string(value.length()) + ">";
    }
    auto bytes = value.encoded();
    return std::string(bytes.begin(), bytes.end());
}

TEST(TextBufferFieldType, FromXml) {
    struct Case {
        const char* text;
        uint32_t capacity;
        std::string stored;
    } cases[] = {
        {"", 0, ""},
        {"plain", 5, "plain"},
        {"a &amp; b", 9, "a & b"},
        {"&lt;&gt;&#39;&quot;&amp;", 25, "<>'\"&"},
        {"&amp;lt;", 8, "&lt;"},
        {"x&lt", 4, "x&lt"},
        {"&lt", 3, "&lt"},
        {"&#39", 4, "&#39"},
        {"&unknown;", 9, "&unknown;"},
        // Beyond the capacity: refused, nothing written past it.
        {"toolong", 6, "<refused length 6>"},
        {"&lt;&lt;", 1, "<refused length 1>"},
        {"&lt;&lt;", 2, "<<"},
    };
    // Entities are decoded once, so "&amp;lt;" becomes "&lt;" and not "<". Unfinished or unknown
    // entities are copied as they are. Capacity counts decoded bytes, so "&lt;&lt;" fits in 2 but
    // not in 1, and a refused text read leaves the length at the capacity.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both text types follow the same rules, so each case runs through both.
        EXPECT_EQ(store<AsciiBufferFieldType>(c.text, c.capacity), c.stored);
        EXPECT_EQ(store<QAVINBufferFieldType>(c.text, c.capacity), c.stored);
    }
}

TEST(TextBufferFieldType, EmptyElementSetsLengthZero) {
    BufferValue value(16);
    AsciiBufferFieldType field(value.address());
    // A null text, as for an empty element, is accepted and sets the length to 0.
    EXPECT_TRUE(read_text(field, nullptr));
    EXPECT_EQ(value.length(), 0u);
}

TEST(TextBufferFieldType, ToXml) {
    struct Case {
        std::string bytes;
        uint32_t size;
        std::string text;
    } cases[] = {
        {"", 100, ""},
        {"a<b", 100, "a&lt;b"},
        {"line\nfeed", 100, "line"},
        {"0123456789", 4, "0123"},
        // Cuts fall before an entity or UTF-8 character that does not fit.
        {"ab&cd", 4, "ab"},
        {"ab&cd", 7, "ab&amp;"},
        {"ab\"", 7, "ab"},
        {"ab\"", 8, "ab&quot;"},
        {"a\xc3\xa9", 2, "a"},
        {"a\xc3\xa9", 3, "a\xc3\xa9"},
        {"a\xe2\x82\xac", 3, "a"},
        // Not UTF-8: each stray byte is a '?', cut where the room ends.
        {"\x80\x80\x80", 2, "??"},
        {"a\xe2\x82\xac", 2, "a"},
    };
    // Output stops at a newline, so "line\nfeed" gives "line". "&" becomes the 5-byte "&amp;", so
    // "ab&cd" needs a room of 7 to include it and with 4 ends at "ab". The 3-byte euro sign needs
    // a room of 4 after "a", while a room of 3 holds the 2-byte é.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + " / " + std::to_string(c.size));
        BufferValue value(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        AsciiBufferFieldType field(value.address());
        EXPECT_EQ(write_text(field, c.size), c.text);
    }
}

TEST(TextBufferFieldType, Compare) {
    BufferValue a(std::vector<unsigned char>{'a', 'b'}), b(std::vector<unsigned char>{'a', 'b'}),
        c(std::vector<unsigned char>{'a', 'c'}), d(std::vector<unsigned char>{'a'});
    AsciiBufferFieldType fa(a.address()), fb(b.address()), fc(c.address()), fd(d.address());
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_ASCII_STRING, 0), 0);
    EXPECT_EQ(fa.compare_field(&fc, E_HVN_TYPE_BUFFER_ASCII_STRING, 0), -1);
    EXPECT_EQ(fa.compare_field(&fd, E_HVN_TYPE_BUFFER_ASCII_STRING, 0), -1);
    // The code passed must match the field's own type. A QAVIN field over the same bytes compares
    // equal under its own code.
    EXPECT_EQ(fieldtypes_test::thrown_text(
                  [&] { fa.compare_field(&fb, E_HVN_TYPE_BUFFER_QAVIN_STRING, 0); }),
              "incompatible type comparision");
    QAVINBufferFieldType qa(a.address()), qb(b.address());
    EXPECT_EQ(qa.compare_field(&qb, E_HVN_TYPE_BUFFER_QAVIN_STRING, 0), 0);
}

TEST(BinBufferFieldType, FromXml) {
    struct Case {
        const char* text;
        uint32_t capacity;
        std::string stored;  // hex of the bytes
    } cases[] = {
        {"", 0, ""},
        {"ab", 1, "BA"},
        {"AB", 1, "BA"},
        {"BA", 1, "AB"},
        {"ABC", 2, "BA 0C"},
        {"0123456789abcdef", 8, "10 32 54 76 98 BA DC FE"},
        {"0G", 1, "<refused length 0>"},
        {"AB CD", 3, "<refused length 0>"},
        // More digits than the capacity holds: refused, not cut.
        {"ABZZ", 1, "<refused length 0>"},
        {"ABCDE", 2, "<refused length 0>"},
    };
    // Digits pair up low nibble first, so "AB" stores 0xBA, and an odd last digit fills the low
    // nibble of one more byte, so "ABC" gives BA 0C. Either case is accepted. A non-hex character,
    // a space, or more bytes than the capacity holds refuses the read, and the length then reads
    // 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BufferValue value(c.capacity);
        BinBufferFieldType field(value.address());
        bool ok = read_text(field, c.text);
        std::string got =
            ok ? value.encoded_hex() : "<refused length " + std::to_string(value.length()) + ">";
        EXPECT_EQ(got, c.stored);
    }
}

TEST(BinBufferFieldType, ToXmlWholeBytes) {
    struct Case {
        std::vector<unsigned char> bytes;
        uint32_t size;
        std::string text;
    } cases[] = {
        {{0xAB}, 100, "BA"},     {{0xBA, 0x0C}, 100, "ABC0"},
        {{0x01, 0x23}, 3, "10"}, {{0x01, 0x23}, 1, ""},
        {{}, 100, ""},
    };
    // Output is uppercase hex, low nibble first, two characters per byte, and only whole bytes are
    // written: a room of 3 holds one byte ("10") and a room of 1 holds none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BufferValue value(c.bytes);
        BinBufferFieldType field(value.address());
        EXPECT_EQ(write_text(field, c.size), c.text);
    }
    BufferValue a(std::vector<unsigned char>{1, 2}), b(std::vector<unsigned char>{1, 3});
    BinBufferFieldType fa(a.address()), fb(b.address());
    // Comparing under a text type code throws.
    EXPECT_EQ(fa.compare_field(&fa, E_HVN_TYPE_BUFFER_BINARY, 0), 0);
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_BINARY, 0), -1);
    EXPECT_THROW(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_ASCII_STRING, 0), const char*);
}

}  // namespace
