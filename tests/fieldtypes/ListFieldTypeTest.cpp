/*
 * Checks the list field types (time, date, datetime, double, int32, long, real, name and symbol
 * lists) in both directions, using encode_xml and decode_hex from the shared test utilities. XML
 * children become an encoded list, and the bytes are written back as one element per entry, each
 * followed by a line feed. check_lists pins the exact encoded bytes. check_round_trips checks only
 * the count hint in byte 1 and the written text. The remaining tests feed hand-made, truncated or
 * garbage bytes to the writers, showing that they follow the entries rather than the count hint,
 * stop after the last whole element that fits, and give empty output for garbage.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/DateListFieldType.h"
#include "fieldtypes/DateTimeListFieldType.h"
#include "fieldtypes/DoubleListFieldType.h"
#include "fieldtypes/FieldValueException.h"
#include "fieldtypes/Int32ListFieldType.h"
#include "fieldtypes/LongListFieldType.h"
#include "fieldtypes/NameListFieldType.h"
#include "fieldtypes/SymbolListFieldType.h"
#include "fieldtypes/TimeListFieldType.h"
#include "fieldtypes/ZnqbRealListFieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::BufferValue;
using fieldtypes_test::decode_hex;
using fieldtypes_test::encode_xml;

// One list conversion both ways: XML in, the encoded bytes, the text out.
struct ListCase {
    // The children of this element are the entries; their tag names are not checked, since <X> and
    // <D> children are read like <TIME> or <DOUBLE>.
    const char* xml;
    const char* encoded;  // hex; "" = refused
    const char* text;     // written back
};

// Encodes each case with the default capacity of 4096 bytes. An empty expected string means the
// conversion must fail, so ok is compared with whether c.encoded has any character.
template <class T>
void check_lists(std::initializer_list<ListCase> cases) {
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.xml);
        bool ok = false;
        std::string encoded = encode_xml<T>(c.xml, ok);
        EXPECT_EQ(ok, *c.encoded != '\0');
        EXPECT_EQ(encoded, c.encoded);
        if (ok) {
            // The writer is fed the reader's own output, so this checks that the two agree as well
            // as the text itself.
            EXPECT_EQ(decode_hex<T>(encoded), c.text);
        }
    }
}

TEST(DateTimeLists, BothWays) {
    check_lists<TimeListFieldType>({
        {"<L/>", "46 00", ""},
        {"<L><TIME>12:34:56</TIME></L>", "46 01 04 00 03 40 B0 F0", "<TIME>12:34:56</TIME>\n"},
        // Blank children are neither counted nor encoded.
        {"<L><TIME/><TIME>#blank#</TIME><X>00:00:01</X></L>", "46 01 04 00 03 40 00 01",
         "<TIME>00:00:01</TIME>\n"},
        // A child that does not parse is skipped and not counted.
        {"<L><T>00:00:01</T><T>bad</T><T>00:00:02</T></L>",
         "46 02 04 00 03 40 00 01 04 01 03 40 00 02",
         "<TIME>00:00:01</TIME>\n<TIME>00:00:02</TIME>\n"},
    });
    // For dates and datetimes only the first two bytes and the written text are pinned, not the
    // entry bytes.
    bool ok = false;
    std::string dates =
        encode_xml<DateListFieldType>("<L><DATE>2020-01-31</DATE><DATE>1999-12-01</DATE></L>", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dates.substr(0, 5), "45 02");
    EXPECT_EQ(decode_hex<DateListFieldType>(dates),
              "<DATE>2020-01-31</DATE>\n<DATE>1999-12-01</DATE>\n");
    // Month 13 fails the whole date list, whereas an unparsable child in a time list is skipped
    // and the list is still accepted.
    encode_xml<DateListFieldType>("<L><DATE>2020-13-01</DATE></L>", ok);
    EXPECT_FALSE(ok);
    std::string stamps =
        encode_xml<DateTimeListFieldType>("<L><DATETIME>2020-01-31T12:34:56.78</DATETIME></L>", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stamps.substr(0, 5), "47 01");
    EXPECT_EQ(decode_hex<DateTimeListFieldType>(stamps),
              "<DATETIME>2020-01-31T12:34:56.78</DATETIME>\n");
}

// XML in, text out, and the count hint (second byte) the encoding carries.
struct RoundTrip {
    const char* xml;
    // -1 means xml_to_znqb must fail; any other value is the expected byte 1 of the encoding.
    int count;  // -1: refused
    const char* text;
};

// Unlike check_lists, a wrong accept or refuse result stops the loop through ASSERT_EQ, and
// refused cases skip the byte and text checks.
template <class T>
void check_round_trips(std::initializer_list<RoundTrip> cases) {
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.xml);
        bool ok = false;
        std::string encoded = encode_xml<T>(c.xml, ok);
        ASSERT_EQ(ok, c.count >= 0);
        if (!ok) {
            continue;
        }
        // bytes() parses the hex back. at(1) is the count hint and throws if the encoding is
        // shorter than two bytes.
        EXPECT_EQ(fieldtypes_test::bytes(encoded).at(1), c.count);
        EXPECT_EQ(decode_hex<T>(encoded), c.text);
    }
}

TEST(NumericLists, BothWays) {
    // An empty list of each numeric type encodes to two bytes; int32 and long lists begin with the
    // same byte.
    check_lists<DoubleListFieldType>({{"<L/>", "43 00", ""}});
    check_lists<Int32ListFieldType>({{"<L/>", "41 00", ""}});
    check_lists<LongListFieldType>({{"<L/>", "41 00", ""}});
    check_lists<ZnqbRealListFieldType>({{"<L/>", "44 00", ""}});
    // Doubles are written with ten fractional digits. An empty child and "#BLANK#" add no entry
    // and no count.
    check_round_trips<DoubleListFieldType>({
        {"<L><DOUBLE>1</DOUBLE><X>2.5</X><D></D><D>#BLANK#</D></L>", 2,
         "<DOUBLE>1.0000000000</DOUBLE>\n<DOUBLE>2.5000000000</DOUBLE>\n"},
        // Text that holds no number is not an entry (and not counted).
        {"<L><D>abc</D><D>-0.125</D></L>", 1, "<DOUBLE>-0.1250000000</DOUBLE>\n"},
    });
    // 3000000000 does not fit in int32 and is written back as 2147483647, so an out-of-range value
    // is clamped, not refused.
    check_round_trips<Int32ListFieldType>({
        {"<L><I>-5</I><I>7</I><I>3000000000</I></L>", 3,
         "<INTEGER>-5</INTEGER>\n<INTEGER>7</INTEGER>\n<INTEGER>2147483647</INTEGER>\n"},
        {"<L><I>abc</I><I>1</I></L>", 1, "<INTEGER>1</INTEGER>\n"},
    });
    check_round_trips<LongListFieldType>({
        {"<L><LONG>-5</LONG><LONG>9223372036854775807</LONG></L>", 2,
         "<LONG>-5</LONG>\n<LONG>9223372036854775807</LONG>\n"},
    });
    // Real entries are taken from their "format" and "value" children.
    check_round_trips<ZnqbRealListFieldType>({
        {"<L><REAL><format>12</format><value>12345</value></REAL>"
         "<REAL><value>2.5</value></REAL><REAL>plain</REAL><REAL/></L>",
         2,
         "<REAL><format>12</format>\n<value>12345</value></REAL>\n"
         "<REAL><format>13</format>\n<value>25</value></REAL>\n"},
        {"<L><REAL><format>17</format></REAL></L>", 1, "<REAL><format>17</format></REAL>\n"},
    });
}

TEST(NameList, BothWays) {
    // Unlike the other lists, the name list counts every child, including an empty one, and takes
    // #BLANK# as ordinary text.
    check_lists<NameListFieldType>({
        {"<L/>", "48 00", ""},
        {"<L><NAME>AB</NAME></L>", "48 01 04 00 03 02 41 42", "<NAME>AB</NAME>\n"},
        // Every child counts; an empty name is stored as the code 0 and writes
        // no element; "#BLANK#" is a name.
        {"<L><N/><N>#BLANK#</N></L>", "48 02 04 00 01 00 04 01 08 07 23 42 4C 41 4E 4B 23",
         "<NAME>#BLANK#</NAME>\n"},
        // Escaped twice on the way out.
        {"<L><N>a&amp;amp;b</N></L>", "48 01 04 00 04 03 61 26 62", "<NAME>a&amp;amp;b</NAME>\n"},
    });
    bool ok = false;
    // 269 characters are accepted and 270 refused, with capacity to spare, so the limit is on the
    // name's length itself.
    std::string xml = "<L><N>" + std::string(269, 'n') + "</N></L>";
    encode_xml<NameListFieldType>(xml.c_str(), ok);
    EXPECT_TRUE(ok);
    xml = "<L><N>" + std::string(270, 'n') + "</N></L>";
    encode_xml<NameListFieldType>(xml.c_str(), ok);
    EXPECT_FALSE(ok);
    xml = "<L><N>" + std::string(400, 'n') + "</N></L>";
    encode_xml<NameListFieldType>(xml.c_str(), ok);
    EXPECT_FALSE(ok);
}

TEST(SymbolList, BothWays) {
    // Symbol list encodings start with three head bytes where the other lists have two, and an
    // empty name is written as an empty NAME element instead of being dropped.
    check_lists<SymbolListFieldType>({
        {"<L/>", "20 28 00", ""},
        {"<L><NAME>ABC</NAME><NAME>D&amp;E</NAME></L>", "20 28 02 02 03 41 42 43 02 03 44 26 45",
         "<NAME>ABC</NAME>\n<NAME>D&amp;E</NAME>\n"},
        {"<L><SYM>X</SYM></L>", "20 28 01 02 01 58", "<NAME>X</NAME>\n"},
        {"<L><SYM/></L>", "20 28 01 02 00", "<NAME></NAME>\n"},
    });
    bool ok = false;
    std::string xml = "<L><N>" + std::string(269, 'n') + "</N></L>";
    encode_xml<SymbolListFieldType>(xml.c_str(), ok);
    EXPECT_TRUE(ok);
    xml = "<L><N>" + std::string(270, 'n') + "</N></L>";
    encode_xml<SymbolListFieldType>(xml.c_str(), ok);
    EXPECT_FALSE(ok);
}

TEST(SymbolList, TooLongTextThrowsAndCompare) {
    const std::string encoded = "20 28 01 02 01 58";  // "<NAME>X</NAME>\n", 15 bytes
    // The text is exactly 15 bytes. A room of 15 throws FieldValueException instead of truncating,
    // and 16 is the smallest room that succeeds.
    EXPECT_THROW(decode_hex<SymbolListFieldType>(encoded, 15), FieldValueException);
    EXPECT_EQ(decode_hex<SymbolListFieldType>(encoded, 16), "<NAME>X</NAME>\n");
    // Integer keys: not a symbol list.
    EXPECT_EQ(decode_hex<SymbolListFieldType>("20 21 01 02 01 05"), "");

    // Each value sits over its own exact-size copy of the bytes; c differs from a only in its last
    // byte.
    BufferValue a(fieldtypes_test::bytes(encoded)), b(fieldtypes_test::bytes(encoded)),
        c(fieldtypes_test::bytes("20 28 01 02 01 59"));
    SymbolListFieldType fa(a.address()), fb(b.address()), fc(c.address());
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_NAME_LIST, 0), 0);
    // Equal bytes compare as 0, and a, whose last byte is lower, compares as -1 against c.
    EXPECT_EQ(fa.compare_field(&fc, E_HVN_TYPE_BUFFER_NAME_LIST, 0), -1);
    // Comparing under a type id other than the name list throws a plain C string, not
    // FieldValueException.
    EXPECT_THROW(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_MAP, 0), const char*);
}

TEST(ListCounts, EveryEntryIsWrittenWhateverTheCountHint) {
    // Hand-made vectors: the count hint says 0, 1 or 5; three entries follow.
    const char* entries = " 04 00 03 40 00 01 04 01 03 40 00 02 04 02 03 40 00 03";
    const std::string all = "<TIME>00:00:01</TIME>\n<TIME>00:00:02</TIME>\n<TIME>00:00:03</TIME>\n";
    // The three time entries carry indexes 0, 1 and 2. All of them are written whatever the hint
    // says, so the writer walks the data to its end instead of trusting the hint.
    for (const char* head : {"46 00", "46 01", "46 05"}) {
        SCOPED_TRACE(head);
        EXPECT_EQ(decode_hex<TimeListFieldType>(std::string(head) + entries), all);
    }
    // Without a count hint at all (flags 0).
    EXPECT_EQ(decode_hex<TimeListFieldType>(std::string("06") + entries), all);
    // Symbol list with count hint 1 and three names.
    EXPECT_EQ(decode_hex<SymbolListFieldType>("20 28 01 02 01 41 02 01 42 02 01 43"),
              "<NAME>A</NAME>\n<NAME>B</NAME>\n<NAME>C</NAME>\n");
}

TEST(ListCounts, EntryWithoutDataOrWithACode) {
    // An entry without data: nothing at all.
    EXPECT_EQ(decode_hex<TimeListFieldType>("46 02 04 00 03 40 00 01 04 01 00"), "");
    // An entry holding a primitive code (0) writes no element, the list goes on.
    EXPECT_EQ(decode_hex<TimeListFieldType>("46 02 04 00 01 00 04 01 03 40 00 02"),
              "<TIME>00:00:02</TIME>\n");
    // A double list whose only entry holds a code writes nothing.
    EXPECT_EQ(decode_hex<DoubleListFieldType>("43 01 04 00 01 00"), "");
}

TEST(ListCounts, RealEntryHoldingACodeIsSkipped) {
    bool ok = false;
    // Builds a valid two-entry real list first, then replaces its first entry with a code entry of
    // the same form as in EntryWithoutDataOrWithACode.
    std::string encoded = encode_xml<ZnqbRealListFieldType>(
        "<L><R><format>14</format><value>7</value></R><R><format>14</format><value>8</value></R></"
        "L>",
        ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(decode_hex<ZnqbRealListFieldType>(encoded),
              "<REAL><format>14</format>\n<value>7</value></REAL>\n"
              "<REAL><format>14</format>\n<value>8</value></REAL>\n");
    // The same list with a code in place of the first real.
    std::vector<unsigned char> bytes = fieldtypes_test::bytes(encoded);
    // Keeps the list's two head bytes and puts the code entry in place of the first real.
    std::vector<unsigned char> coded = {bytes[0], bytes[1], 0x04, 0x00, 0x01, 0x00};
    // Start of the second entry: the two head bytes, two more, the length byte at bytes[4], then
    // bytes[4] data bytes. For example, a length of 3 puts it at offset 8.
    size_t second = 2 + 2 + 1 + bytes[4];  // behind the first entry
    ASSERT_GT(bytes.size(), second + 1);
    // Everything from the second entry onward is appended unchanged after the code entry.
    std::vector<unsigned char> rest(bytes.begin() + long(second), bytes.end());
    rest[1] = 0x01;  // keep the second entry's index
    coded.insert(coded.end(), rest.begin(), rest.end());
    EXPECT_EQ(decode_hex<ZnqbRealListFieldType>(fieldtypes_test::hex(coded.data(), coded.size())),
              "<REAL><format>14</format>\n<value>8</value></REAL>\n");
}

TEST(ListOutput, CutAfterTheLastWholeElement) {
    const std::string encoded = "46 02 04 00 03 40 00 01 04 01 03 40 00 02";
    // Each line is 22 bytes. A room of 44 fits both lines, rooms from 43 down to 22 fit only the
    // first, and smaller rooms fit none, so output never ends inside an element.
    const std::string one = "<TIME>00:00:01</TIME>\n";  // 22 bytes
    EXPECT_EQ(decode_hex<TimeListFieldType>(encoded, 44), one + "<TIME>00:00:02</TIME>\n");
    EXPECT_EQ(decode_hex<TimeListFieldType>(encoded, 43), one);
    EXPECT_EQ(decode_hex<TimeListFieldType>(encoded, 22), one);
    EXPECT_EQ(decode_hex<TimeListFieldType>(encoded, 21), "");
    EXPECT_EQ(decode_hex<TimeListFieldType>(encoded, 0), "");
}

TEST(ListInput, CapacityLimits) {
    bool ok = false;
    // The vector encoder asks for room for the widest count hint.
    EXPECT_EQ(encode_xml<TimeListFieldType>("<L/>", ok, 5), "46 00");
    EXPECT_TRUE(ok);
    encode_xml<TimeListFieldType>("<L/>", ok, 4);
    EXPECT_FALSE(ok);
    // One time entry takes the encoding to 8 bytes, so a capacity of 7 is refused.
    encode_xml<TimeListFieldType>("<L><T>12:34:56</T></L>", ok, 7);
    EXPECT_FALSE(ok);
    // A capacity of 4 is refused for a one-name symbol list.
    encode_xml<SymbolListFieldType>("<L><N>ABC</N></L>", ok, 4);
    EXPECT_FALSE(ok);
}

// Every prefix of a valid encoding, in a heap block of exactly its size,
// decodes to nothing or to whole elements, and never reads past the block.
template <class T>
void check_truncations(const char* xml) {
    bool ok = false;
    std::string encoded = encode_xml<T>(xml, ok);
    ASSERT_TRUE(ok) << xml;
    std::vector<unsigned char> bytes = fieldtypes_test::bytes(encoded);
    std::string full = decode_hex<T>(encoded);
    // n stops one short of the full length, so every proper prefix, including the empty one, is
    // tried; decode_hex copies each into a block of exactly n bytes.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + long(n));
        std::string text = decode_hex<T>(fieldtypes_test::hex(prefix.data(), prefix.size()));
        // compare returns 0 only if text is a prefix of the full output, so a cut encoding may
        // lose trailing elements but never alter or invent any.
        EXPECT_EQ(full.compare(0, text.size(), text), 0);
    }
}

TEST(HostileZnqb, TruncatedListsNeverReadPastTheData) {
    check_truncations<TimeListFieldType>("<L><T>12:34:56</T><T>01:02:03.456</T></L>");
    check_truncations<DateListFieldType>("<L><D>2020-01-31</D><D>1999-12-01</D></L>");
    check_truncations<DateTimeListFieldType>("<L><D>2020-01-31T12:34:56.78</D></L>");
    check_truncations<DoubleListFieldType>("<L><D>1.5</D><D>-2</D></L>");
    check_truncations<Int32ListFieldType>("<L><I>1</I><I>-70000</I></L>");
    check_truncations<LongListFieldType>("<L><I>123456789012345</I></L>");
    check_truncations<ZnqbRealListFieldType>("<L><R><value>1.25</value></R></L>");
    check_truncations<NameListFieldType>("<L><N>abc</N><N>de</N></L>");
    check_truncations<SymbolListFieldType>("<L><N>abc</N><N>de</N></L>");
}

TEST(HostileZnqb, GarbageGivesNothing) {
    // Each garbage string goes to four list types, including types whose leading byte it does not
    // match.
    for (const char* garbage : {"FF", "46 7F", "46 01 04 00 7F 40", "20 28 01 02 7F 41",
                                "46 01 FF FF FF FF", "48 01 04 00 03 02 41"}) {
        SCOPED_TRACE(garbage);
        EXPECT_EQ(decode_hex<TimeListFieldType>(garbage), "");
        EXPECT_EQ(decode_hex<NameListFieldType>(garbage), "");
        EXPECT_EQ(decode_hex<DoubleListFieldType>(garbage), "");
        EXPECT_EQ(decode_hex<SymbolListFieldType>(garbage), "");
    }
}

}  // namespace
