/*
 * Table tests for the integer and floating-point field types, each of which wraps caller-owned
 * bytes and reads or writes its value as text. convert binds a field to an eight-byte area filled
 * with 0x5A, parses a string into it, copies the stored bytes out and writes the text back, so a
 * refused parse shows up as the untouched fill. check_table runs convert over rows of input,
 * expected acceptance, value and written text. Other tests cover output size limits, typed
 * accessors, cross-type assignment and three-way comparison.
 */
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fieldtypes/Float32FieldType.h"
#include "fieldtypes/Float64FieldType.h"
#include "fieldtypes/Int16FieldType.h"
#include "fieldtypes/Int32FieldType.h"
#include "fieldtypes/Int64FieldType.h"
#include "fieldtypes/Int8FieldType.h"
#include "fieldtypes/Uint16FieldType.h"
#include "fieldtypes/Uint32FieldType.h"
#include "fieldtypes/Uint64FieldType.h"
#include "fieldtypes/Uint8FieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::read_text;
using fieldtypes_test::write_text;

// Reads text into a fresh value of field type T preset to 0x5A bytes; gives
// whether it was accepted, the stored value and its text.
template <class T>
struct Reading {
    bool ok;
    // Has the width of T's stored value, so for an 8-bit type only the first byte of the area
    // lands here.
    typename T::value_type value;
    std::string text;
};

template <class T>
Reading<T> convert(const char* text) {
    // Eight bytes aligned to eight hold the widest value used, a 64-bit integer or double, so one
    // area serves every T.
    alignas(8) unsigned char area[8];
    // The fill makes a refused parse visible: for Uint8 and Int8 the untouched byte 0x5A reads
    // back as 90.
    std::memset(area, 0x5A, sizeof area);
    T field(area);
    Reading<T> r;
    r.ok = read_text(field, text);
    std::memcpy(&r.value, area, sizeof r.value);
    // Text is written after the read, so a refused row still writes the untouched value, as in the
    // "90" rows.
    r.text = write_text(field);
    return r;
}

template <class T>
void check_table(
    std::initializer_list<std::tuple<const char*, bool, typename T::value_type, const char*>>
        cases) {
    for (const auto& [text, ok, value, written] : cases) {
        SCOPED_TRACE(text);
        Reading<T> r = convert<T>(text);
        EXPECT_EQ(r.ok, ok);
        EXPECT_EQ(r.value, value);
        EXPECT_EQ(r.text, written);
    }
}

// The fill byte typed as int8_t, so it matches Int8FieldType's value_type in the table tuple.
constexpr int8_t kUntouched8 = 0x5A;

TEST(IntegerFieldTypes, TextToValueAndBack) {
    // Uint8 wraps modulo 256: 300 - 256 = 44, and -1 becomes 255. Leading space is skipped, junk
    // after the digits is ignored, and empty text reads as 0.
    check_table<Uint8FieldType>({
        {"300", true, 44, "44"},
        {"-1", true, 255, "255"},
        {"", true, 0, "0"},
        {" 12abc", true, 12, "12"},
        {"abc", false, 0x5A, "90"},  // refused, value untouched
    });
    // Int8 also wraps rather than clamping: 200 - 256 = -56.
    check_table<Int8FieldType>({
        {"200", true, -56, "-56"},
        {"-128", true, -128, "-128"},
        {"x", false, kUntouched8, "90"},
    });
    // 40000 - 65536 = -25536, again wrapping.
    check_table<Int16FieldType>({
        {"-32768", true, -32768, "-32768"},
        {"40000", true, -25536, "-25536"},
    });
    check_table<Uint16FieldType>({
        {"65535", true, 65535, "65535"},
        {"65536", true, 0, "0"},
    });
    // Unlike the narrower types, Int32 saturates: 3000000000 clamps to INT32_MAX and -9999999999
    // to INT32_MIN.
    check_table<Int32FieldType>({
        {"3000000000", true, INT32_MAX, "2147483647"},
        {"-2147483648", true, INT32_MIN, "-2147483648"},
        {"-9999999999", true, INT32_MIN, "-2147483648"},
    });
    // Uint32 wraps: 4294967296 is 2^32 and stores 0.
    check_table<Uint32FieldType>({
        {"4294967295", true, 4294967295u, "4294967295"},
        {"-1", true, 4294967295u, "4294967295"},
        {"4294967296", true, 0, "0"},
    });
    check_table<Int64FieldType>({
        {"-9223372036854775808", true, INT64_MIN, "-9223372036854775808"},
        {"99999999999999999999", true, INT64_MAX, "9223372036854775807"},
    });
    // A leading minus negates modulo 2^64, so -18446744073709551615 gives 1, while a magnitude
    // past 2^64 - 1 saturates to UINT64_MAX with or without the sign.
    check_table<Uint64FieldType>({
        {"-1", true, UINT64_MAX, "18446744073709551615"},
        {"18446744073709551616", true, UINT64_MAX, "18446744073709551615"},
        {"-18446744073709551615", true, 1, "1"},
        {"-18446744073709551616", true, UINT64_MAX, "18446744073709551615"},
        {"0", true, 0, "0"},
    });
}

TEST(IntegerFieldTypes, WritesTextWithNulOnlyWhenItFits) {
    int32_t value = INT32_MIN;
    Int32FieldType field(reinterpret_cast<unsigned char*>(&value));
    unsigned char out[16];
    std::memset(out, 'x', sizeof out);
    // Size 12 fits the eleven characters and their NUL; the return counts characters without the
    // NUL.
    EXPECT_EQ(field.znqb_to_xml(out, 12), 11u);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "-2147483648");
    // Writing is all-or-nothing, so a truncated number is never produced.
    EXPECT_EQ(write_text(field, 11), "");  // no room for the NUL
    // A null output buffer yields 0 whatever size is given.
    EXPECT_EQ(field.znqb_to_xml(nullptr, 100), 0u);
}

TEST(IntegerFieldTypes, AccessorsCompareAndAssign) {
    int8_t i8 = -3;
    uint16_t u16 = 65535;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    Int8FieldType f_i8(reinterpret_cast<unsigned char*>(&i8));
    Uint16FieldType f_u16(reinterpret_cast<unsigned char*>(&u16));
    Uint32FieldType f_u32(reinterpret_cast<unsigned char*>(&u32));
    Uint64FieldType f_u64(reinterpret_cast<unsigned char*>(&u64));
    Int64FieldType f_i64(reinterpret_cast<unsigned char*>(&i64));

    EXPECT_EQ(f_i8.get_as_int64(), -3);
    // get_as_uint64 gives the two's-complement bit pattern of -3.
    EXPECT_EQ(f_i8.get_as_uint64(), static_cast<uint64_t>(-3));
    EXPECT_EQ(f_u16.get_as_uint64(), 65535u);
    EXPECT_EQ(f_u16.get_enum_val(), 65535u);
    // Signed integers refuse get_enum_val and integer types refuse get_as_double, both by throwing
    // a C string.
    EXPECT_THROW(f_i8.get_enum_val(), const char*);
    EXPECT_THROW(f_i8.get_as_double(), const char*);

    f_u32 = f_u16;  // wider from narrower, same signedness
    EXPECT_EQ(u32, 65535u);
    f_u64 = f_u32;
    EXPECT_EQ(u64, 65535u);
    f_i64 = f_i8;
    EXPECT_EQ(i64, -3);
    f_u32 = 7u;
    EXPECT_EQ(u32, 7u);

    // Same-class assignment copies the value and keeps the binding.
    uint32_t other = 99;
    Uint32FieldType f_other(reinterpret_cast<unsigned char*>(&other));
    f_u32 = f_other;
    EXPECT_EQ(u32, 99u);
    // The field still points at u32, not at other's storage.
    EXPECT_EQ(f_u32.get_address(), reinterpret_cast<unsigned char*>(&u32));

    uint32_t bigger = 100;
    Uint32FieldType f_bigger(reinterpret_cast<unsigned char*>(&bigger));
    EXPECT_EQ(f_u32.compare_field(&f_bigger, E_HVN_TYPE_UINT32, 0), -1);
    EXPECT_EQ(f_bigger.compare_field(&f_u32, E_HVN_TYPE_UINT32, 0), 1);
    EXPECT_EQ(f_u32.compare_field(&f_u32, E_HVN_TYPE_UINT32, 0), 0);
    // A tag that does not match the field's own type throws, though both fields are Uint32.
    EXPECT_THROW(f_u32.compare_field(&f_bigger, E_HVN_TYPE_INT32, 0), const char*);
}

TEST(FloatFieldTypes, TextToValueAndBack) {
    // Float64 writes ten fixed decimals, so 1e-11 is stored exactly but prints as zero; junk after
    // the number is accepted.
    check_table<Float64FieldType>({
        {"1.5", true, 1.5, "1.5000000000"},
        {"-0.25abc", true, -0.25, "-0.2500000000"},
        {"", true, 0.0, "0.0000000000"},
        {"1e-11", true, 1e-11, "0.0000000000"},
    });
    // Float32 writes six decimals; 1e300 overflows float and is stored and written as infinity.
    check_table<Float32FieldType>({
        {"1.5", true, 1.5f, "1.500000"},
        {"0.1", true, 0.1f, "0.100000"},
        {"1e300", true, std::numeric_limits<float>::infinity(), "inf"},
    });
}

TEST(FloatFieldTypes, RefusedTextKeepsTheValue) {
    double value = 2.5;
    Float64FieldType field(reinterpret_cast<unsigned char*>(&value));
    EXPECT_FALSE(read_text(field, "not a number"));
    EXPECT_EQ(value, 2.5);
}

TEST(FloatFieldTypes, LongTextIsWrittenWholeOrNotAtAll) {
    double value = 1e300;
    Float64FieldType field(reinterpret_cast<unsigned char*>(&value));
    std::string text = write_text(field);
    // Fixed notation of 1e300 has 301 integer digits, then a point and ten decimals: 312
    // characters.
    EXPECT_EQ(text.size(), 301u + 11u);
    EXPECT_EQ(text.substr(0, 4), "1000");
    EXPECT_EQ(text.substr(text.size() - 11), ".0000000000");
    // 312 bytes fit the text but not its NUL, so nothing is written; 313 writes it whole.
    EXPECT_EQ(write_text(field, 312), "");
    EXPECT_EQ(write_text(field, 313), text);
}

TEST(FloatFieldTypes, AccessorsCompareAndAssign) {
    double a = 2.0, b = 3.0;
    float f = 0.5f;
    Float64FieldType fa(reinterpret_cast<unsigned char*>(&a));
    Float64FieldType fb(reinterpret_cast<unsigned char*>(&b));
    Float32FieldType ff(reinterpret_cast<unsigned char*>(&f));
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_FLOAT64, 0), -1);
    EXPECT_EQ(fb.compare_field(&fa, E_HVN_TYPE_FLOAT64, 0), 1);
    EXPECT_EQ(fa.compare_field(&fa, E_HVN_TYPE_FLOAT64, 0), 0);
    // Different field classes throw with this message even when the tag matches the other field.
    EXPECT_EQ(fieldtypes_test::thrown_text([&] { fa.compare_field(&ff, E_HVN_TYPE_FLOAT32, 0); }),
              "incompatible type comparison");
    double nan = std::nan("");
    Float64FieldType fnan(reinterpret_cast<unsigned char*>(&nan));
    // NaN is neither less than nor equal to 2.0, so the result falls through to 1 in either order.
    EXPECT_EQ(fa.compare_field(&fnan, E_HVN_TYPE_FLOAT64, 0), 1);
    EXPECT_EQ(fnan.compare_field(&fa, E_HVN_TYPE_FLOAT64, 0), 1);

    // A Float64 field takes a Float32 value, widened; 0.5 is exact in both.
    fa = ff;
    EXPECT_EQ(a, 0.5);
    fa = fb;
    EXPECT_EQ(a, 3.0);
    EXPECT_EQ(ff.get_as_double(), 0.5);
    EXPECT_EQ(fb.get_as_float(), 3.0f);
    EXPECT_THROW(fb.get_as_int64(), const char*);
}

}  // namespace
