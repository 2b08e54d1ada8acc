/*
 * Checks PrimitiveText against the codec's own primitive handling. encode writes one value into a
 * 32-byte caller buffer through the codec's encode iterator and returns a view over it; codec_text
 * renders that encoding with the codec's own conversion, and the numeric test demands
 * PrimitiveText::to_text give the same string. The parsing test runs PrimitiveText::from_text over
 * many primitive types, checking acceptance and, for integers and buffers, the parsed result.
 */
#include "fieldtypes/PrimitiveText.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "Data/Impl/znqbTextConversions.h"
#include "fieldtypes/CodecIterators.h"

namespace {

using namespace QOR_NAMESPACE;

// The encoding of one primitive, in storage.
znqbEncBuffer encode(uint8_t type, const void* value, unsigned char* storage) {
    // The returned view points into storage, so storage must outlive it.
    QelBuffer area{32, storage};
    znqbEncodeIterator iter;
    CodecIterators::start_encode(&iter, area);
    // A negative result means encoding failed; the failure is recorded but the view is still
    // returned.
    EXPECT_GE(znqbEncodePrimitive(&iter, type, value), 0);
    znqbEncBuffer enc{};
    // Length comes from the iterator after the write, not from the 32-byte area size.
    enc.length = znqbGetEncodedLength(&iter);
    enc._data = storage;
    return enc;
}

// The codec's own text for the same encoding, through a 1,024-byte area.
std::string codec_text(const znqbEncBuffer& enc, uint8_t type) {
    char area[1024] = {};
    QelBuffer out{sizeof area, reinterpret_cast<unsigned char*>(area)};
    // Failure yields a marker so the comparison fails visibly instead of matching an empty string.
    if (znqbPrimitiveToString(&out, type, &enc) != ZNQB_RET_SUCCESS) {
        return "<none>";
    }
    // out.length is read after the call, which sets it to the text length.
    return std::string(reinterpret_cast<const char*>(out.data), out.length);
}

TEST(PrimitiveText, NumbersMatchTheCodecsText) {
    // Negative zero, the smallest subnormal, the largest finite double and both infinities are
    // where formatting most often differs.
    const double doubles[] = {0.0,
                              -0.0,
                              1.5,
                              -2.25,
                              0.1,
                              1e300,
                              -1e-300,
                              5e-324,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              123456789.125};
    for (double d : doubles) {
        SCOPED_TRACE(d);
        unsigned char storage[32];
        znqbEncBuffer enc = encode(ZNQB_DATA_DT_FLOAT, &d, storage);
        EXPECT_EQ(PrimitiveText::to_text(enc, ZNQB_DATA_DT_FLOAT),
                  codec_text(enc, ZNQB_DATA_DT_FLOAT));
    }
    const int64_t integers[] = {0, -1, INT64_MIN, INT64_MAX, 42};
    for (int64_t i : integers) {
        unsigned char storage[32];
        znqbEncBuffer enc = encode(ZNQB_DATA_DT_INTEGER, &i, storage);
        EXPECT_EQ(PrimitiveText::to_text(enc, ZNQB_DATA_DT_INTEGER),
                  codec_text(enc, ZNQB_DATA_DT_INTEGER));
        // The same bit pattern is checked as unsigned too, so -1 and INT64_MIN become large
        // unsigned values.
        uint64_t u = static_cast<uint64_t>(i);
        // storage is reused; enc is replaced before it is read again.
        enc = encode(ZNQB_DATA_DT_UNSIGNED_INTEGER, &u, storage);
        EXPECT_EQ(PrimitiveText::to_text(enc, ZNQB_DATA_DT_UNSIGNED_INTEGER),
                  codec_text(enc, ZNQB_DATA_DT_UNSIGNED_INTEGER));
    }
}

TEST(PrimitiveText, FromText) {
    struct Case {
        uint8_t type;
        const char* text;
        bool ok;
    } cases[] = {
        {ZNQB_DATA_DT_INTEGER, "12abc", true},
        {ZNQB_DATA_DT_INTEGER, "", true},
        {ZNQB_DATA_DT_INTEGER, "abc", false},
        {ZNQB_DATA_DT_FLOAT, "1.5", true},
        {ZNQB_DATA_DT_FLOAT, "1.5 ", false},
        {ZNQB_DATA_DT_FLOAT, "", true},
        {ZNQB_DATA_DT_REAL, "12 1/2", true},
        {ZNQB_DATA_DT_REAL, "x", false},
        {ZNQB_DATA_DT_DATE, "2024-05-06", true},
        {ZNQB_DATA_DT_TIME, "12:30:15", true},
        {ZNQB_DATA_DT_TIME, "noon", false},
        {ZNQB_DATA_DT_DATETIME, "2024-05-06T01:02:03.04", true},
        {ZNQB_DATA_DT_BUFFER, "(0x41)(0x4)", true},
        {ZNQB_DATA_DT_UNKNOWN, "1", false},
        {ZNQB_DATA_DT_MAP, "1", false},
    };
    // Integers ignore trailing junk and take empty text; floats refuse a trailing space but take
    // empty text; the unknown and map rows refuse.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.type));
        PrimitiveValue value;
        std::string storage;
        EXPECT_EQ(PrimitiveText::from_text(c.type, c.text, value, storage), c.ok);
    }
    PrimitiveValue value;
    std::string storage;
    ASSERT_TRUE(PrimitiveText::from_text(ZNQB_DATA_DT_INTEGER, "12abc", value, storage));
    EXPECT_EQ(value.integer, 12);
    ASSERT_TRUE(PrimitiveText::from_text(ZNQB_DATA_DT_UNSIGNED_INTEGER, "18446744073709551615",
                                         value, storage));
    EXPECT_EQ(value.unsigned_integer, UINT64_MAX);
    // Groups of 0x with two hex digits each become one byte, so 0x41 gives A and 0x00 a zero byte;
    // from the first group that does not decode, the rest is kept as literal text, giving 2 + 11 =
    // 13 bytes.
    ASSERT_TRUE(
        PrimitiveText::from_text(ZNQB_DATA_DT_BUFFER, "(0x41)(0x00)(0x4)(0X41)", value, storage));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value.buffer.data), value.buffer.length),
              std::string("A\0(0x4)(0X41)", 13));
}

}  // namespace
