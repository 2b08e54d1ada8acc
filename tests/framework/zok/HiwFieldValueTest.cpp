/*
 * Tests HiwField's name handling and HiwFieldValue: which type and error code each constructor
 * sets, reading numbers and bytes, the setters and copying. Type codes 0 to 5 follow the order of
 * the Is* flags: none, string, integer, binary, int64, double.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/zok/HiwField.h"
#include "framework/zok/HiwFieldValue.h"
#include "tests/framework/zok/LibraryDirectory.h"

namespace {

using zok::HiwFieldValue;
using zok::HiwNumericValue;

// FieldLength is the name's length, 21 here; a default or null name reads as an empty string.
TEST(HiwFieldTest, NameAndLength) {
    const zok::HiwField field("/group/kpxclient.port");
    EXPECT_STREQ("/group/kpxclient.port", field.Name());
    EXPECT_EQ(21u, field.FieldLength());
    EXPECT_STREQ("", zok::HiwField().Name());
    EXPECT_STREQ("", zok::HiwField(static_cast<const char*>(nullptr)).Name());
    EXPECT_STREQ("s", zok::HiwField(std::string("s")).Name());
}

// A name-only value has error code 1, WithError sets the given code, and values built from data
// have code 0.
TEST(HiwFieldValueTest, ConstructorsSetErrorTypeAndValue) {
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    struct Case {
        const char* label;
        HiwFieldValue value;
        const char* name;
        std::int32_t error;
        std::int32_t type;
        std::uint32_t binary_length;
    };
    // The first argument of HiwNumericValue picks the type. Types 4 and 5 hold 8 bytes of data,
    // and another type (2 here) becomes a plain integer with no byte data.
    const Case cases[] = {
        {"default", HiwFieldValue(), "", 0, 0, 0},
        {"name", HiwFieldValue("/g/a"), "/g/a", 1, 0, 0},
        {"name, error", HiwFieldValue("/g/a", HiwFieldValue::WithError{17}), "/g/a", 17, 0, 0},
        {"error", HiwFieldValue(HiwFieldValue::WithError{9}), "", 9, 0, 0},
        {"string", HiwFieldValue("/g/a", "text"), "/g/a", 0, 1, 0},
        {"integer", HiwFieldValue("/g/a", 42), "/g/a", 0, 2, 0},
        {"binary", HiwFieldValue("/g/a", bytes, 4), "/g/a", 0, 3, 4},
        {"empty binary", HiwFieldValue("/g/a", nullptr, 0), "/g/a", 0, 3, 0},
        {"int64", HiwFieldValue("/g/a", HiwNumericValue(4, -2, 0)), "/g/a", 0, 4, 8},
        {"double", HiwFieldValue("/g/a", HiwNumericValue(5, 0, 2.5)), "/g/a", 0, 5, 8},
        {"other numeric", HiwFieldValue("/g/a", HiwNumericValue(2, 7, 7)), "/g/a", 0, 2, 0},
        {"every member", HiwFieldValue("/g/a", "s", {1, 2}, 3, 3, 6), "/g/a", 6, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(c.name, c.value.Name());
        EXPECT_STREQ(c.name, c.value.FieldName());
        EXPECT_EQ(std::strlen(c.name), c.value.FieldLength());
        EXPECT_EQ(c.error, c.value.ErrorCode());
        EXPECT_EQ(c.type, c.value.ValueType(true));
        EXPECT_EQ(c.binary_length, c.value.BinaryLength());
        const bool flags[] = {c.value.IsNone(),   c.value.IsString(), c.value.IsInteger(),
                              c.value.IsBinary(), c.value.IsInt64(),  c.value.IsDouble()};
        // Exactly one Is* flag is true, the one at the index of the type code.
        for (std::int32_t t = 0; t < 6; ++t) {
            EXPECT_EQ(t == c.type, flags[t]) << "type " << t;
        }
    }
}

// ValueType(false) reports the 8-byte numbers as type 3 (binary), while ValueType(true) gives 4 or
// 5.
TEST(HiwFieldValueTest, EightByteNumbers) {
    const HiwFieldValue int64("/g/a", HiwNumericValue(4, -2, 0));
    EXPECT_EQ(-2, int64.Int64Value());
    EXPECT_EQ(3, int64.ValueType(false));
    EXPECT_EQ(4, int64.ValueType(true));

    const HiwFieldValue real("/g/a", HiwNumericValue(5, 0, -1.25));
    EXPECT_EQ(-1.25, real.DoubleValue());
    EXPECT_EQ(3, real.ValueType(false));
    EXPECT_EQ(5, real.ValueType(true));

    // The byte data is read whatever the type says.
    const double raw = 3.5;
    // Eight bytes given as binary data read back as a double.
    EXPECT_EQ(3.5, HiwFieldValue("/g/a", &raw, 8).DoubleValue());

    const std::uint8_t four[] = {1, 2, 3, 4};
    const HiwFieldValue short_data("/g/a", four, 4);
    // Four bytes are too few for either 8-byte reading, and both readings fail.
    EXPECT_EQ("ERROR: Invalid data size for integer64. Data size 4",
              zoktest::ErrorText([&] { short_data.Int64Value(); }));
    EXPECT_EQ("ERROR: Invalid data size for double. Data size 4",
              zoktest::ErrorText([&] { short_data.DoubleValue(); }));

    // Empty data reads as 0 without an error, and BinaryValue gives a null pointer with length 0.
    const HiwFieldValue no_data("/g/a", nullptr, 0);
    EXPECT_EQ(0, no_data.Int64Value());
    EXPECT_EQ(0.0, no_data.DoubleValue());
    EXPECT_EQ(nullptr, no_data.BinaryValue().first);
    EXPECT_EQ(0u, no_data.BinaryValue().second);

    const auto binary = short_data.BinaryValue();
    ASSERT_EQ(4u, binary.second);
    EXPECT_EQ(0, std::memcmp(four, binary.first, 4));
}

// The string and the integer are held side by side: SetIntValue keeps type 1, and
// SetStrValue(nullptr) leaves an empty string. A copy keeps the name and the integer.
TEST(HiwFieldValueTest, SettersKeepTheType) {
    HiwFieldValue value("/g/a", "text");
    EXPECT_EQ(0, value.IntValue());
    EXPECT_STREQ("text", value.StrValue());
    EXPECT_EQ(4u, value.StrLength());
    value.SetIntValue(7);
    EXPECT_EQ(7, value.IntValue());
    EXPECT_EQ(1, value.ValueType(false));
    value.SetStrValue("other");
    EXPECT_STREQ("other", value.StrValue());
    value.SetStrValue(nullptr);
    EXPECT_STREQ("", value.StrValue());

    const HiwFieldValue copy = value;
    EXPECT_STREQ("/g/a", copy.Name());
    EXPECT_EQ(7, copy.IntValue());
}

}  // namespace
