/*
 * Pins how BoolFieldType and EnumFieldType turn XML text into the bytes they point at, write those
 * bytes back as text within a room limit, compare with other fields and take assignments. Each
 * case binds a field to a local variable, so the variable shows exactly what a conversion changed.
 * A sentinel value shows when a refused input left it alone.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fieldtypes/BoolFieldType.h"
#include "fieldtypes/EnumFieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::read_text;
using fieldtypes_test::write_text;

TEST(BoolFieldType, TextToByte) {
    struct Case {
        const char* text;
        bool ok;
        unsigned char byte;  // 7 = untouched
    } cases[] = {
        {"true", true, 1},   {"TRUE", true, 1},   {"tRuE", true, 1},   {"false", true, 0},
        {"FALSE", true, 0},  {"", true, 0},       {"1", false, 7},     {"yes", false, 7},
        {" true", false, 7}, {"true ", false, 7}, {"truex", false, 7},
    };
    // Parsing ignores case but is otherwise exact: surrounding space, an extra character or
    // another spelling such as "yes" or "1" is refused, while the empty string is accepted as
    // false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char byte = 7;
        BoolFieldType field(&byte);
        EXPECT_EQ(read_text(field, c.text), c.ok);
        EXPECT_EQ(byte, c.byte);
    }
}

TEST(BoolFieldType, ByteToText) {
    struct Case {
        unsigned char byte;
        uint32_t size;
        std::string text;
    } cases[] = {
        {1, 100, "true"}, {2, 100, "true"}, {0, 100, "false"}, {1, 4, "true"},
        {1, 3, ""},       {0, 5, "false"},  {0, 4, ""},
    };
    // A room of 4 holds "true" but 3 does not, and "false" needs 5, so a word that does not fit is
    // dropped whole rather than cut. Any nonzero byte, such as 2, writes "true".
    for (const Case& c : cases) {
        // The trace key joins both inputs: byte 1 with size 4 shows as 1004.
        SCOPED_TRACE(int(c.byte) * 1000 + c.size);
        unsigned char byte = c.byte;
        BoolFieldType field(&byte);
        EXPECT_EQ(write_text(field, c.size), c.text);
    }
}

TEST(BoolFieldType, AccessorCompareAndAssign) {
    unsigned char two = 2, one = 1, zero = 0;
    BoolFieldType f2(&two), f1(&one), f0(&zero);
    EXPECT_FALSE(f2.get_as_bool());
    EXPECT_TRUE(f1.get_as_bool());
    EXPECT_EQ(f2.compare_field(&f1, E_HVN_TYPE_BOOL, 0), 1);
    EXPECT_EQ(f0.compare_field(&f1, E_HVN_TYPE_BOOL, 0), -1);
    EXPECT_EQ(f2.compare_field(&f0, E_HVN_TYPE_BOOL, 0), 0);
    // Comparing under a type code other than the field's own throws a const char*, whose text is
    // checked here.
    EXPECT_EQ(fieldtypes_test::thrown_text([&] { f1.compare_field(&f0, E_HVN_TYPE_INT8, 0); }),
              "incompatible type comparision");
    f0 = 1u;
    EXPECT_EQ(zero, 1);
    // Only the value 1 stores 1; assigning 5 stores 0.
    f0 = 5u;
    EXPECT_EQ(zero, 0);
    // Assigning another field copies its value into this field's byte, and the field stays bound
    // to its own address.
    f0 = f1;
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(f0.get_address(), &zero);
}

TEST(EnumFieldType, TextToValueAndBack) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;  // 1234 = untouched
        const char* written;
    } cases[] = {
        {"7", true, 7, "7"},
        {"-1", true, 4294967295u, "4294967295"},
        {"5000000000", true, 2147483647u, "2147483647"},
        {" 12x", true, 12, "12"},
        {"", false, 1234, "1234"},
        {"abc", false, 1234, "1234"},
    };
    // -1 is kept as its 32-bit pattern 4294967295, while 5000000000 is capped at 2147483647. A
    // leading space and trailing letters are allowed, but text with no digits is refused and the
    // value stays 1234.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 1234;
        EnumFieldType field(reinterpret_cast<unsigned char*>(&value));
        EXPECT_EQ(read_text(field, c.text), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(write_text(field), c.written);
        EXPECT_EQ(field.get_enum_val(), c.value);
    }
}

TEST(EnumFieldType, CompareInUnsignedOrder) {
    uint32_t three = 3, five = 5, big = 0x80000000u;
    EnumFieldType f3(reinterpret_cast<unsigned char*>(&three));
    EnumFieldType f5(reinterpret_cast<unsigned char*>(&five));
    EnumFieldType fbig(reinterpret_cast<unsigned char*>(&big));
    EXPECT_EQ(f3.compare_field(&f5, E_HVN_TYPE_UINT32_ENUM, 0), -1);
    EXPECT_EQ(f5.compare_field(&f3, E_HVN_TYPE_UINT32_ENUM, 0), 1);
    EXPECT_EQ(f5.compare_field(&f5, E_HVN_TYPE_UINT32_ENUM, 0), 0);
    // 0x80000000 compares above 5, which would not hold if the values were read as signed 32-bit
    // numbers.
    EXPECT_EQ(fbig.compare_field(&f5, E_HVN_TYPE_UINT32_ENUM, 0), 1);
    EXPECT_THROW(f3.compare_field(&f5, E_HVN_TYPE_UINT32, 0), const char*);
}

}  // namespace
