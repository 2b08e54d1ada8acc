/*
 * Checks the two fixed-point real field types. RealFieldType binds a znqbReal of format and
 * mantissa; HvnRealFieldType binds an HvnReal of mantissa, hint and output format and has an
 * m_blank flag. Each test binds a field to a local struct, reads XML child elements into it
 * through xml_to_znqb, writes them back as element text, converts to double or compares. Sentinels
 * in the struct before reading show which fields a refused input leaves alone.
 */
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fieldtypes/Float32FieldType.h"
#include "fieldtypes/Float64FieldType.h"
#include "fieldtypes/HvnRealFieldType.h"
#include "fieldtypes/Int32FieldType.h"
#include "fieldtypes/RealFieldType.h"
#include "fieldtypes/Uint64FieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::parse;
using fieldtypes_test::write_text;

TEST(RealFieldType, FromXml) {
    struct Case {
        const char* xml;
        bool ok;
        uint64_t parts;
        uint8_t format;  // 99 = untouched
        int64_t mantissa;
    } cases[] = {
        {"<R><format>14</format><value>12345</value></R>", true, 3, 14, 12345},
        {"<R><format>9</format></R>", true, 1, 9, 0},
        {"<R><value>123.45</value></R>", true, 3, 12, 12345},
        {"<R><value>12 1/2</value></R>", true, 3, 23, 25},
        {"<R><format>x</format><value>5</value></R>", false, 2, 99, 5},
        {"<R><format>31</format><value>5</value></R>", false, 2, 99, 5},
        {"<R><format>-1</format></R>", false, 0, 99, 0},
        {"<R><format>14</format><value>abc</value></R>", false, 3, 14, 0},
        {"<R><value>abc</value></R>", false, 0, 99, 77},
        {"<R/>", false, 0, 99, 77},
        {"<R>12.5</R>", false, 0, 99, 77},
    };
    // A value without format picks the format from its text: 123.45 gives format 12 and mantissa
    // 12345, 12 1/2 gives format 23 and mantissa 25. A refused format stays at 99 yet the value is
    // still stored; parts is 1 for format only, 2 for value only and 3 for both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        pugi::xml_document doc;
        pugi::xml_node node = parse(doc, c.xml);
        // Sentinels for format and mantissa, showing which a refused read leaves untouched.
        znqbReal real{99, 77};
        RealFieldType field(reinterpret_cast<unsigned char*>(&real));
        // 0xFF is replaced on every path, failures included.
        uint64_t parts = 0xFF;
        EXPECT_EQ(field.xml_to_znqb(&node, &parts), c.ok);
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(real.format, c.format);
        EXPECT_EQ(real.mantissa, c.mantissa);
        // Without a parts pointer the read is always refused.
        EXPECT_FALSE(field.xml_to_znqb(&node, nullptr));
    }
}

TEST(RealFieldType, ToXmlAndDouble) {
    struct Case {
        uint8_t format;
        int64_t mantissa;
        std::string text;
        double value;
    } cases[] = {
        {14, 12345, "<format>14</format>\n<value>12345</value>", 12345.0},
        {12, 12345, "<format>12</format>\n<value>12345</value>", 123.45},
        {23, 5, "<format>23</format>\n<value>5</value>", 2.5},
        {30, 256, "<format>30</format>\n<value>256</value>", 1.0},
        {17, 5, "<format>17</format>", 0.0},
        {31, 5, "", 0.0},
        {0, INT64_MIN, "<format>0</format>\n<value>-9223372036854775808</value>",
         -92233.72036854775808},
    };
    // Formats 12 and 14 divide the mantissa by 10^(14 - format), so 12345 at 12 is 123.45; 23 and
    // 30 divide by 2 and 256. Format 17 writes only its format element and reads as 0.0, and 31
    // writes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        znqbReal real{c.format, c.mantissa};
        RealFieldType field(reinterpret_cast<unsigned char*>(&real));
        EXPECT_EQ(write_text(field, 272), c.text);
        EXPECT_DOUBLE_EQ(field.get_as_double(), c.value);
    }
    // The text and its NUL must fit; nothing is written past size.
    znqbReal real{14, 12345};
    RealFieldType field(reinterpret_cast<unsigned char*>(&real));
    // 41 bytes take the 40 characters and the NUL; 40 leaves nothing written.
    EXPECT_EQ(write_text(field, 41), "<format>14</format>\n<value>12345</value>");
    EXPECT_EQ(write_text(field, 40), "");
    // RealFieldType has no comparison, even against itself with its own tag.
    EXPECT_THROW(field.compare_field(&field, E_HVN_TYPE_HVN_REAL, 0), const char*);
}

TEST(HvnRealFieldType, FromXml) {
    struct Case {
        const char* xml;
        bool blank;
        bool ok;
        uint64_t parts;
        int64_t mantissa;
        uint8_t hint;
        uint32_t output_format;
    } cases[] = {
        {"<F><outputFormat>5</outputFormat><value>12.345</value></F>", false, true, 7, 12345, 11,
         5},
        {"<F><outputFormat>7</outputFormat></F>", false, true, 4, 0, 16, 7},
        {"<F><value>12 1/2</value></F>", false, true, 3, 25, 23, 16},
        {"<F><value>abc</value></F>", false, false, 0, 0, 16, 16},
        {"<F><value>+0</value></F>", false, false, 0, 0, 16, 16},
        {"<F><outputFormat>x</outputFormat><value>1</value></F>", false, false, 0, 0, 16, 16},
        {"<F><value>12.5</value></F>", true, true, 0, 0, 16, 16},
        {"<F/>", true, true, 0, 0, 16, 16},
        {"<F/>", false, false, 0, 0, 16, 16},
    };
    // A refused read resets to mantissa 0, hint 16 and output format 16 instead of keeping the
    // 99s. The output format adds 4 to parts, so 7 means both elements were read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        pugi::xml_document doc;
        pugi::xml_node node = parse(doc, c.xml);
        HvnReal value{99, 99, {}, 99};
        HvnRealFieldType field(reinterpret_cast<unsigned char*>(&value));
        // With m_blank set the read succeeds with parts 0 and defaults whatever the node holds;
        // unset, an empty node is refused.
        field.m_blank = c.blank;
        uint64_t parts = 0xFF;
        EXPECT_EQ(field.xml_to_znqb(&node, &parts), c.ok);
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(value.mantissa, c.mantissa);
        EXPECT_EQ(value.hint, c.hint);
        EXPECT_EQ(value.output_format, c.output_format);
        EXPECT_FALSE(field.xml_to_znqb(&node, nullptr));
    }
}

TEST(HvnRealFieldType, ToXml) {
    struct Case {
        int64_t mantissa;
        uint8_t hint;
        uint32_t output_format;
        const char* value;
    } cases[] = {
        {12345, 11, 5, "12.345"},
        {0, 0, 5, "0"},
        {0, 11, 5, "0.000"},
        {-5, 13, 2, "-0.5"},
        {7, 14, 3, "7"},
        {1, 0, 3, "0.00000000000001"},
        {150000000000000, 0, 3, "1.50000000000000"},
        // Beyond 2^53 the digits stay exact.
        {9007199254740993, 10, 3, "900719925474.0993"},
        {25, 23, 4, "25/2"},
        {-3, 30, 4, "-3/256"},
        {5, 16, 4, "0"},
        {5, 21, 4, "0"},
        {5, 40, 4, "0"},
    };
    // Hints up to 14 place 14 - hint decimals: hint 11 gives 12.345 and hint 0 fourteen places.
    // Digits come from the integer mantissa, so 9007199254740993 keeps its last digit. Hints 23
    // and 30 write fractions over 2 and 256; 16, 21 and 40 write 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        HvnReal value{c.mantissa, c.hint, {}, c.output_format};
        HvnRealFieldType field(reinterpret_cast<unsigned char*>(&value));
        std::string expected = "<outputFormat>" + std::to_string(c.output_format) +
                               "</outputFormat>\n<value>" + c.value + "</value>";
        EXPECT_EQ(write_text(field), expected);
        EXPECT_EQ(write_text(field, uint32_t(expected.size())), "");  // no room for the NUL
    }
}

TEST(HvnRealFieldType, BlankTextIsFixedAndWholeOrNothing) {
    HvnReal value{5, 14, {}, 3};
    HvnRealFieldType field(reinterpret_cast<unsigned char*>(&value));
    // Blank output ignores the stored mantissa, hint and output format.
    field.m_blank = true;
    const std::string blank = "<outputFormat>16</outputFormat>\n<value>#BLANK#</value>";
    ASSERT_EQ(blank.size(), 54u);
    EXPECT_EQ(write_text(field), blank);
    // Unlike the other writes, a size equal to the blank text's length is enough; one byte less
    // writes nothing.
    EXPECT_EQ(write_text(field, 54), blank);
    EXPECT_EQ(write_text(field, 53), "");
}

TEST(HvnRealFieldType, DoubleCompareAndAssign) {
    HvnReal a{5, 13, {}, 1}, b{1, 23, {}, 1}, c{5, 13, {}, 2}, d{5, 16, {}, 1}, e{5, 16, {}, 1};
    HvnRealFieldType fa(reinterpret_cast<unsigned char*>(&a));
    HvnRealFieldType fb(reinterpret_cast<unsigned char*>(&b));
    HvnRealFieldType fc(reinterpret_cast<unsigned char*>(&c));
    HvnRealFieldType fd(reinterpret_cast<unsigned char*>(&d));
    HvnRealFieldType fe(reinterpret_cast<unsigned char*>(&e));
    // Hint 13 puts one decimal in 5, giving 0.5; b's 1 over 2 is the same value, and hint 16 reads
    // as 0.0.
    EXPECT_EQ(fa.get_as_double(), 0.5);
    EXPECT_EQ(fb.get_as_float(), 0.5f);
    EXPECT_EQ(fd.get_as_double(), 0.0);
    // Equal values compare 0 across different hints.
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_HVN_REAL, 0), 0);
    // a and c differ only in output format, and that alone makes a less.
    EXPECT_EQ(fa.compare_field(&fc, E_HVN_TYPE_HVN_REAL, 0), -1);
    EXPECT_EQ(fd.compare_field(&fe, E_HVN_TYPE_HVN_REAL, 0), 0);
    // A hint-16 side against a hint-13 side gives -1 in either order.
    EXPECT_EQ(fa.compare_field(&fd, E_HVN_TYPE_HVN_REAL, 0), -1);
    EXPECT_EQ(fd.compare_field(&fa, E_HVN_TYPE_HVN_REAL, 0), -1);
    EXPECT_THROW(fa.compare_field(&fb, E_HVN_TYPE_FLOAT64, 0), const char*);

    int32_t minus_seven = -7;
    // An integer is stored with hint 14, no decimals, and the output format reset to 16.
    fa = Int32FieldType(reinterpret_cast<unsigned char*>(&minus_seven));
    EXPECT_EQ(a.mantissa, -7);
    EXPECT_EQ(a.hint, 14);
    EXPECT_EQ(a.output_format, 16u);
    uint64_t big = 1234567;
    fa = Uint64FieldType(reinterpret_cast<unsigned char*>(&big));
    EXPECT_EQ(a.mantissa, 1234567);
    EXPECT_EQ(a.hint, 14);
    // A double uses hint 0, fourteen decimals: 1.5 becomes 150000000000000.
    fa = 1.5;
    EXPECT_EQ(a.mantissa, 150000000000000);
    EXPECT_EQ(a.hint, 0);
    double two = 2.25;
    fa = Float64FieldType(reinterpret_cast<unsigned char*>(&two));
    // Both float widths read back exactly, as 2.25 and 0.25 are binary fractions.
    EXPECT_EQ(fa.get_as_double(), 2.25);
    float quarter = 0.25f;
    fa = Float32FieldType(reinterpret_cast<unsigned char*>(&quarter));
    EXPECT_EQ(fa.get_as_double(), 0.25);
}

}  // namespace
