// Byte forms of the primitive values, in both directions, and the decoders'
// answers to malformed encodings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbIntPrimitiveEncoders.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "tests/Data/Impl/CodecTestUtil.h"

using namespace codectest;

// Equality for the codec's value structs so whole decoded records can be compared in EXPECT_TRUE;
// a date-time compares through the date and time operators defined just above it.
bool operator==(const znqbReal& a, const znqbReal& b) {
    return a.format == b.format && a.mantissa == b.mantissa;
}
bool operator==(const znqbDate& a, const znqbDate& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year;
}
bool operator==(const znqbTime& a, const znqbTime& b) {
    return a.precision == b.precision && a.value == b.value;
}
bool operator==(const znqbDateTime& a, const znqbDateTime& b) {
    return a.date == b.date && a.time == b.time;
}

namespace {

// One alternative per primitive type. Buffers travel as std::string, and encodeValue and
// expectDecodes turn them into a QelBuffer.
typedef std::variant<int64_t, uint64_t, double, znqbReal, znqbDate, znqbTime, znqbDateTime,
                     std::string>
    Value;

// One worked value: the type code that selects the encoder and decoder, the value held in the
// matching Value alternative, and the exact bytes expected, as space-separated upper-case hex.
struct Case {
    uint8_t type;
    Value value;
    const char* bytes;
};

// Shared by the date rows and the date-time rows, so a date-time's trailing bytes can be checked
// against the plain date's encoding "4F 37 E8".
const znqbDate kMarch15 = {15, 3, 2024};

// Read from the expected bytes, the lead byte's top three bits count the bytes that follow: 0x20
// means one, 0x40 two, 0x60 three, 0xA0 five. So 127 needs "20 7F", while 128 needs "40 00 80"
// because one signed byte cannot hold it. "1F" followed by an explicit count covers the longest
// values. For reals the lead byte's low five bits carry the format. In {14, 12345} → "4E 30 39",
// 0x4E is 0x40 | 14 and 0x3039 is 12345. A date-time puts the time bytes first, then the date.
const Case kWorked[] = {
    {ZNQB_DATA_DT_INTEGER, int64_t{0}, "20 00"},
    {ZNQB_DATA_DT_INTEGER, int64_t{127}, "20 7F"},
    {ZNQB_DATA_DT_INTEGER, int64_t{128}, "40 00 80"},
    {ZNQB_DATA_DT_INTEGER, int64_t{-1}, "20 FF"},
    {ZNQB_DATA_DT_INTEGER, int64_t{-128}, "20 80"},
    {ZNQB_DATA_DT_INTEGER, int64_t{-129}, "40 FF 7F"},
    {ZNQB_DATA_DT_INTEGER, int64_t{1000000}, "60 0F 42 40"},
    {ZNQB_DATA_DT_INTEGER, int64_t{1} << 31, "A0 00 80 00 00 00"},
    {ZNQB_DATA_DT_INTEGER, std::numeric_limits<int64_t>::max(), "1F 08 7F FF FF FF FF FF FF FF"},
    {ZNQB_DATA_DT_INTEGER, std::numeric_limits<int64_t>::min(), "1F 08 80 00 00 00 00 00 00 00"},
    {ZNQB_DATA_DT_UNSIGNED_INTEGER, uint64_t{255}, "20 FF"},
    {ZNQB_DATA_DT_UNSIGNED_INTEGER, uint64_t{256}, "40 01 00"},
    {ZNQB_DATA_DT_UNSIGNED_INTEGER, uint64_t{1} << 32, "A0 01 00 00 00 00"},
    {ZNQB_DATA_DT_UNSIGNED_INTEGER, ~uint64_t{0}, "1F 08 FF FF FF FF FF FF FF FF"},
    {ZNQB_DATA_DT_FLOAT, 0.0, "20 00"},
    {ZNQB_DATA_DT_FLOAT, -0.0, "20 80"},
    {ZNQB_DATA_DT_FLOAT, 1.0, "40 3F F0"},
    {ZNQB_DATA_DT_FLOAT, -2.5, "40 C0 04"},
    {ZNQB_DATA_DT_FLOAT, 100.0, "40 40 59"},
    {ZNQB_DATA_DT_FLOAT, 0.1, "1F 08 3F B9 99 99 99 99 99 9A"},
    {ZNQB_DATA_DT_REAL, znqbReal{14, 12345}, "4E 30 39"},
    {ZNQB_DATA_DT_REAL, znqbReal{11, 12345}, "4B 30 39"},
    {ZNQB_DATA_DT_REAL, znqbReal{23, -25}, "37 E7"},
    {ZNQB_DATA_DT_REAL, znqbReal{0, int64_t{1} << 60}, "1F 09 00 10 00 00 00 00 00 00 00"},
    {ZNQB_DATA_DT_REAL, znqbReal{30, (int64_t{1} << 55) - 1}, "FE 7F FF FF FF FF FF FF"},
    {ZNQB_DATA_DT_REAL, znqbReal{5, -(int64_t{1} << 55)}, "E5 80 00 00 00 00 00 00"},
    {ZNQB_DATA_DT_REAL, znqbReal{5, (int64_t{1} << 55)}, "1F 09 05 00 80 00 00 00 00 00 00"},
    {ZNQB_DATA_DT_DATE, kMarch15, "4F 37 E8"},
    {ZNQB_DATA_DT_DATE, znqbDate{1, 1, 5}, "21 15"},
    {ZNQB_DATA_DT_DATE, znqbDate{31, 12, 10000}, "7F C0 27 10"},
    {ZNQB_DATA_DT_DATE, znqbDate{0, 0, 0}, "20 00"},
    {ZNQB_DATA_DT_TIME, znqbTime{0, 45296}, "40 B0 F0"},
    {ZNQB_DATA_DT_TIME, znqbTime{1, 45296789}, "6A B3 2C 95"},
    {ZNQB_DATA_DT_TIME, znqbTime{2, 45296789123}, "B0 0A 8B E6 26 83"},
    {ZNQB_DATA_DT_TIME, znqbTime{0, 86399}, "41 51 7F"},
    {ZNQB_DATA_DT_DATETIME, znqbDateTime{kMarch15, {0, 45296}}, "A0 B0 F0 0F 37 E8"},
    {ZNQB_DATA_DT_DATETIME, znqbDateTime{kMarch15, {1, 45296789}}, "CA B3 2C 95 0F 37 E8"},
    {ZNQB_DATA_DT_DATETIME, znqbDateTime{kMarch15, {2, 45296789123}},
     "1F 08 0A 8B E6 26 83 0F 37 E8"},
    {ZNQB_DATA_DT_DATETIME, znqbDateTime{{15, 3, 5}, {2, 45296789123}}, "F0 0A 8B E6 26 83 0F 35"},
    {ZNQB_DATA_DT_DATETIME, znqbDateTime{{31, 12, 10000}, {2, 45296789123}},
     "1F 09 0A 8B E6 26 83 1F C0 27 10"},
    {ZNQB_DATA_DT_DATETIME, znqbDateTime{{1, 2, 3}, {0, 86399}}, "81 51 7F 01 23"},
    {ZNQB_DATA_DT_BUFFER, std::string("abc"), "03 61 62 63"},
};

// Calls the public encoder for the type. std::get throws std::bad_variant_access if the case's
// value is not the alternative that matches its type.
znqbRet encodeValue(znqbEncodeIterator* iter, uint8_t type, const Value& v) {
    switch (type) {
        case ZNQB_DATA_DT_INTEGER:
            return znqbEncodeInt(iter, &std::get<int64_t>(v));
        case ZNQB_DATA_DT_UNSIGNED_INTEGER:
            return znqbEncodeUInt(iter, &std::get<uint64_t>(v));
        case ZNQB_DATA_DT_FLOAT:
            return znqbEncodeFloat(iter, &std::get<double>(v));
        case ZNQB_DATA_DT_REAL:
            return znqbEncodeReal(iter, &std::get<znqbReal>(v));
        case ZNQB_DATA_DT_DATE:
            return znqbEncodeDate(iter, &std::get<znqbDate>(v));
        case ZNQB_DATA_DT_TIME:
            return znqbEncodeTime(iter, &std::get<znqbTime>(v));
        case ZNQB_DATA_DT_DATETIME:
            return znqbEncodeDateTime(iter, &std::get<znqbDateTime>(v));
        // Every type not listed above is encoded as a buffer.
        default: {
            const std::string& s = std::get<std::string>(v);
            // The QelBuffer points into the string's own storage. The const_cast only fits the
            // non-const data field, and s must outlive the encode call.
            QelBuffer b = {static_cast<uint32_t>(s.size()),
                           reinterpret_cast<unsigned char*>(const_cast<char*>(s.data()))};
            return znqbEncodeBuffer(iter, &b);
        }
    }
}

// Decodes through the public decoder of the type and compares with v.
void expectDecodes(const znqbEncBuffer& enc, uint8_t type, const Value& v) {
    // Each case asserts success before comparing, so a failed decode stops the check instead of
    // comparing a stale output.
    switch (type) {
        case ZNQB_DATA_DT_INTEGER: {
            int64_t out = 0;
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeInt(&enc, &out));
            EXPECT_EQ(std::get<int64_t>(v), out);
            break;
        }
        case ZNQB_DATA_DT_UNSIGNED_INTEGER: {
            uint64_t out = 0;
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeUInt(&enc, &out));
            EXPECT_EQ(std::get<uint64_t>(v), out);
            break;
        }
        case ZNQB_DATA_DT_FLOAT: {
            // Starts away from every expected value, so a decoder that leaves its output untouched
            // cannot pass.
            double out = 7.0;
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeFloat(&enc, &out));
            EXPECT_EQ(std::get<double>(v), out);
            // == treats -0.0 and 0.0 as equal. The sign bit check is what tells the "20 00" and
            // "20 80" rows apart.
            EXPECT_EQ(std::signbit(std::get<double>(v)), std::signbit(out));
            break;
        }
        case ZNQB_DATA_DT_REAL: {
            znqbReal out = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeReal(&enc, &out));
            EXPECT_TRUE(std::get<znqbReal>(v) == out);
            break;
        }
        case ZNQB_DATA_DT_DATE: {
            znqbDate out = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeDate(&enc, &out));
            EXPECT_TRUE(std::get<znqbDate>(v) == out);
            break;
        }
        case ZNQB_DATA_DT_TIME: {
            znqbTime out = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeTime(&enc, &out));
            EXPECT_TRUE(std::get<znqbTime>(v) == out);
            break;
        }
        case ZNQB_DATA_DT_DATETIME: {
            znqbDateTime out = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeDateTime(&enc, &out));
            EXPECT_TRUE(std::get<znqbDateTime>(v) == out);
            break;
        }
        default: {
            QelBuffer out = {0, nullptr};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeBuffer(&enc, &out));
            EXPECT_EQ(std::get<std::string>(v),
                      std::string(reinterpret_cast<const char*>(out.data), out.length));
            break;
        }
    }
}

// Each worked case is checked four ways: through the typed encoder, through the data-type table,
// and back through the decoder from two or three byte layouts.
TEST(CodecPrimitives, WorkedEncodingsBothWays) {
    for (const Case& c : kWorked) {
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + ": " + c.bytes);
        Encoder direct;
        ASSERT_EQ(ZNQB_RET_SUCCESS, encodeValue(&direct.iter, c.type, c.value));
        EXPECT_EQ(c.bytes, direct.writtenHex());

        // The same bytes through the data-type table.
        Encoder byType;
        // Takes the address of whichever alternative the variant holds. That matches the record
        // type the table expects for every type except buffers.
        const void* record = std::visit([](const auto& v) -> const void* { return &v; }, c.value);
        QelBuffer buffer = {};
        // The table takes a QelBuffer for buffers, not a std::string, so one is built over the
        // string's storage and passed instead.
        if (c.type == ZNQB_DATA_DT_BUFFER) {
            const std::string& s = std::get<std::string>(c.value);
            buffer = {static_cast<uint32_t>(s.size()),
                      reinterpret_cast<unsigned char*>(const_cast<char*>(s.data()))};
            record = &buffer;
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodePrimitive(&byType.iter, c.type, record));
        EXPECT_EQ(c.bytes, byType.writtenHex());

        // Back, from bytes at _data and with the lead byte held in _pad.
        Bytes bytes = hex(c.bytes);
        // Whole encoding at _data, with nothing held in _pad.
        expectDecodes(encOf(bytes), c.type, c.value);
        // The lead byte is held in _pad and the rest sits at _data, matching how an extracted
        // value may be split.
        expectDecodes(encWithHint(bytes, 1), c.type, c.value);
        if (c.type != ZNQB_DATA_DT_BUFFER) {
            // The whole encoding is held in the record. Buffers are left out here; the inline
            // buffer case is checked separately in BufferPayloadPointsIntoTheEncoding.
            expectDecodes(encWithHint(bytes, static_cast<uint8_t>(bytes.size())), c.type, c.value);
        }
    }
}

// 200 bytes is past the one-byte prefix range, so the encoder switches to the 0x80 marker followed
// by the length byte 0xC8, which is 200.
TEST(CodecPrimitives, LongBufferUsesTwoBytePrefix) {
    std::string text(200, 'x');
    Encoder e(300);
    ASSERT_EQ(ZNQB_RET_SUCCESS, encodeValue(&e.iter, ZNQB_DATA_DT_BUFFER, text));
    Bytes out = e.written();
    // Two prefix bytes plus the 200 payload bytes.
    ASSERT_EQ(202u, out.size());
    EXPECT_EQ("80 C8", toHex(out.data(), 2));
    expectDecodes(encOf(out), ZNQB_DATA_DT_BUFFER, text);
}

// A bare code needs no tag. Every type numbered from INTEGER to BUFFER writes code 0 as one "00"
// byte. Code 7 is written as "07" for all but buffers, which take the three-byte "80 01 07" form.
TEST(CodecPrimitives, CodeForms) {
    for (uint8_t type = ZNQB_DATA_DT_INTEGER; type <= ZNQB_DATA_DT_BUFFER; ++type) {
        SCOPED_TRACE(type);
        Encoder zero;
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodePrimitiveCode(&zero.iter, type, 0));
        EXPECT_EQ("00", zero.writtenHex());
        Encoder seven;
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodePrimitiveCode(&seven.iter, type, 7));
        EXPECT_EQ(type == ZNQB_DATA_DT_BUFFER ? "80 01 07" : "07", seven.writtenHex());
    }
    Encoder unknown;
    EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE,
              znqbEncodePrimitiveCode(&unknown.iter, ZNQB_DATA_DT_UNKNOWN, 0));
    // The buffer code needs three bytes but only two fit. The call is refused and the encoder's
    // length stays 0, so nothing is counted as written.
    Encoder tight(2);
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL,
              znqbEncodePrimitiveCode(&tight.iter, ZNQB_DATA_DT_BUFFER, 7));
    EXPECT_EQ(0u, znqbGetEncodedLength(&tight.iter));
}

// A lone byte below the tag range is a code, not a value. Every decoder returns it (5 here) as its
// status. The integer, unsigned and float outputs are zeroed, while the structured outputs keep
// what they held.
TEST(CodecPrimitives, DecodersReturnCodes) {
    Bytes five = hex("05");
    znqbEncBuffer enc = encOf(five);
    int64_t i = 99;
    EXPECT_EQ(5, znqbDecodeInt(&enc, &i));
    EXPECT_EQ(0, i);
    uint64_t u = 99;
    EXPECT_EQ(5, znqbDecodeUInt(&enc, &u));
    EXPECT_EQ(0u, u);
    double d = 9.0;
    EXPECT_EQ(5, znqbDecodeFloat(&enc, &d));
    EXPECT_EQ(0.0, d);
    // Seeded with non-zero fields so the check proves a code leaves the record unchanged.
    znqbReal r = {3, 4};
    EXPECT_EQ(5, znqbDecodeReal(&enc, &r));
    EXPECT_TRUE(r == (znqbReal{3, 4}));
    znqbDate date = kMarch15;
    EXPECT_EQ(5, znqbDecodeDate(&enc, &date));
    EXPECT_TRUE(date == kMarch15);
    znqbTime time = {1, 2};
    EXPECT_EQ(5, znqbDecodeTime(&enc, &time));
    EXPECT_TRUE(time == (znqbTime{1, 2}));
    znqbDateTime dt = {kMarch15, {1, 2}};
    EXPECT_EQ(5, znqbDecodeDateTime(&enc, &dt));
    EXPECT_TRUE(dt == (znqbDateTime{kMarch15, {1, 2}}));

    struct BufferCode {
        const char* bytes;
        znqbRet code;
    };
    // Codes 0, 7 and 30 are accepted in these forms. The malformed table shows that 32 and 255 in
    // the same form are refused.
    const BufferCode buffers[] = {{"00", 0}, {"80 01 07", 7}, {"80 01 1E", 30}};
    for (const BufferCode& b : buffers) {
        Bytes bytes = hex(b.bytes);
        znqbEncBuffer e = encOf(bytes);
        QelBuffer out = {1234, nullptr};
        EXPECT_EQ(b.code, znqbDecodeBuffer(&e, &out)) << b.bytes;
        EXPECT_EQ(1234u, out.length);
        // For a code the length keeps its old value, while data is expected to point at the start
        // of the encoding.
        EXPECT_EQ(bytes.data(), out.data);
    }
    // The two-byte form with 0x80 held in _pad.
    Bytes split = hex("80 09");
    // With the 0x80 marker held in _pad, the code byte at _data still completes the two-byte code
    // form.
    znqbEncBuffer e = encWithHint(split, 1);
    QelBuffer out = {1234, nullptr};
    EXPECT_EQ(9, znqbDecodeBuffer(&e, &out));
}

// The decoded buffer is not copied. Its data pointer lands where the payload lies, so the
// encoding's storage must outlive the QelBuffer.
TEST(CodecPrimitives, BufferPayloadPointsIntoTheEncoding) {
    Bytes bytes = hex("03 61 62 63");
    // Prefix held in _pad: the payload starts at _data.
    znqbEncBuffer inPad = encWithHint(bytes, 1);
    QelBuffer out = {0, nullptr};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeBuffer(&inPad, &out));
    // With one byte in _pad, the payload begins at the first byte of _data.
    EXPECT_EQ(bytes.data() + 1, out.data);
    EXPECT_EQ(3u, out.length);
    // Payload bytes split between _pad and _data cannot be pointed at.
    znqbEncBuffer split = encWithHint(bytes, 2);
    // Holding two bytes puts "a" in _pad and "bc" at _data. No single pointer covers all three
    // payload bytes, so the value is refused.
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbDecodeBuffer(&split, &out));
    // Everything inline: the payload is in the record's own _pad.
    znqbEncBuffer inl = encWithHint(bytes, 4);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeBuffer(&inl, &out));
    // All four bytes are held in the record, so the payload pointer is one past the prefix inside
    // _pad. It lives only as long as inl.
    EXPECT_EQ(inl._pad + 1, out.data);
    EXPECT_EQ(0, std::memcmp(out.data, "abc", 3));
}

struct Malformed {
    uint8_t type;
    const char* bytes;
    znqbRet expected;
};

// Each case decodes through the by-type entry point, so the status comes from the same path a
// caller of znqbDecodePrimitive would take.
TEST(CodecPrimitives, MalformedEncodingsGiveStatuses) {
    const Malformed cases[] = {
        // The cases the format names.
        {ZNQB_DATA_DT_FLOAT, "21 3F", ZNQB_RET_INVALID_DATA},
        {ZNQB_DATA_DT_FLOAT, "00 3F", ZNQB_RET_INVALID_DATA},
        {ZNQB_DATA_DT_INTEGER, "00 01", ZNQB_RET_INVALID_DATA},
        {ZNQB_DATA_DT_INTEGER, "1F 08 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_INTEGER, "1F 08 00 00 00 00 00 00 00 00 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_REAL, "0E 01", ZNQB_RET_INVALID_DATA},
        {ZNQB_DATA_DT_REAL, "1F 09 00 00 00 00 00 00 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_FLOAT, "1F 08 3F B9 99", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATE, "4F 37 E8 00 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_TIME, "1F 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATETIME, "B8 00 00 00 00 00 01 01", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATETIME, "A0 B0 F0 0F 37 E8 00 00", ZNQB_RET_INVALID_VALUE},
        // A tag announcing more (or fewer) bytes than the encoding holds.
        {ZNQB_DATA_DT_INTEGER, "60 01", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_UNSIGNED_INTEGER, "E0 01 02", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_INTEGER, "20 01 02", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_FLOAT, "E0 3F", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_REAL, "EE 01 02", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_TIME, "B0 01 02", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_TIME, "E0 01", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATETIME, "A0 B0", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATETIME, "B0 0A 8B E6 26 83", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATETIME, "1F 08 0A 8B E6 26 83 0F 37 E8 00 00", ZNQB_RET_INVALID_VALUE},
        // One byte that is no code (a tag without its bytes).
        {ZNQB_DATA_DT_INTEGER, "20", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_REAL, "1F", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_DATE, "FF", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "05", 5},
        {ZNQB_DATA_DT_BUFFER, "80", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "80 01 20", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "80 01 FF", ZNQB_RET_INVALID_VALUE},
        // A buffer prefix that does not agree with the encoding's length.
        {ZNQB_DATA_DT_BUFFER, "05 61 62", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "02 61 62 63", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "C0 00", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "FF FF FF 00", ZNQB_RET_INVALID_VALUE},
        // No encoding at all.
        {ZNQB_DATA_DT_INTEGER, "", ZNQB_RET_INVALID_VALUE},
        {ZNQB_DATA_DT_BUFFER, "", ZNQB_RET_INVALID_VALUE},
    };
    for (const Malformed& m : cases) {
        SCOPED_TRACE(std::string("type ") + std::to_string(m.type) + ": " + m.bytes);
        Bytes bytes = hex(m.bytes);
        // An exact-size copy, so that a read past the encoding is caught by
        // the sanitizer build.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
        // memcpy is skipped for an empty case, and its _data is set to null below.
        if (!bytes.empty()) {
            std::memcpy(exact.get(), bytes.data(), bytes.size());
        }
        znqbEncBuffer enc = {};
        enc.length = static_cast<uint32_t>(bytes.size());
        enc._data = bytes.empty() ? nullptr : exact.get();
        // Large enough to hold the record of any primitive type, since the decoder writes its
        // output here.
        unsigned char record[32] = {};
        EXPECT_EQ(m.expected, znqbDecodePrimitive(&enc, m.type, record));
    }
}

// Only primitive type codes are decoded by type. The same valid "20 05" bytes are refused for
// every listed code, then accepted as an integer holding 5.
TEST(CodecPrimitives, DecodeByTypeRefusesNonPrimitiveTypes) {
    Bytes bytes = hex("20 05");
    znqbEncBuffer enc = encOf(bytes);
    int64_t v = 0;
    for (unsigned type : {0u, 7u, 31u, 32u, 41u, 149u, 150u, 255u}) {
        EXPECT_EQ(ZNQB_RET_UNSUPPORTED_DECODE_TYPE,
                  znqbDecodePrimitive(&enc, static_cast<uint8_t>(type), &v))
            << type;
    }
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbDecodePrimitive(&enc, ZNQB_DATA_DT_INTEGER, &v));
    EXPECT_EQ(5, v);
}

struct Refusal {
    const char* what;
    size_t room;
    uint8_t type;
    Value value;
    znqbRet expected;
};

// A refusal must leave the output untouched: the status comes back, the encoded length stays 0,
// and every byte of the 0xEE fill survives.
TEST(CodecPrimitives, EncodersRefuseWithoutWriting) {
    const Refusal cases[] = {
        // Room is checked against the largest form, not the one needed.
        {"int in 9 bytes", 9, ZNQB_DATA_DT_INTEGER, int64_t{5}, ZNQB_RET_BUFFER_TOO_SMALL},
        {"uint in 9 bytes", 9, ZNQB_DATA_DT_UNSIGNED_INTEGER, uint64_t{5},
         ZNQB_RET_BUFFER_TOO_SMALL},
        {"float in 9 bytes", 9, ZNQB_DATA_DT_FLOAT, 1.0, ZNQB_RET_BUFFER_TOO_SMALL},
        {"short real in 7 bytes", 7, ZNQB_DATA_DT_REAL, znqbReal{14, 1}, ZNQB_RET_BUFFER_TOO_SMALL},
        {"long real in 10 bytes", 10, ZNQB_DATA_DT_REAL, znqbReal{14, int64_t{1} << 60},
         ZNQB_RET_BUFFER_TOO_SMALL},
        {"date in 2 of 3 bytes", 2, ZNQB_DATA_DT_DATE, kMarch15, ZNQB_RET_BUFFER_TOO_SMALL},
        {"time in 5 of 6 bytes", 5, ZNQB_DATA_DT_TIME, znqbTime{2, 1}, ZNQB_RET_BUFFER_TOO_SMALL},
        {"date-time in 9 of 10 bytes", 9, ZNQB_DATA_DT_DATETIME,
         znqbDateTime{kMarch15, {2, 45296789123}}, ZNQB_RET_BUFFER_TOO_SMALL},
        {"buffer without 3 spare bytes", 5, ZNQB_DATA_DT_BUFFER, std::string("abc"),
         ZNQB_RET_BUFFER_TOO_SMALL},
        {"month 13", 16, ZNQB_DATA_DT_DATE, znqbDate{1, 13, 2024}, ZNQB_RET_INVALID_VALUE},
        {"day 32", 16, ZNQB_DATA_DT_DATE, znqbDate{32, 1, 2024}, ZNQB_RET_INVALID_VALUE},
        {"year 0x100000", 16, ZNQB_DATA_DT_DATE, znqbDate{1, 1, 0x100000}, ZNQB_RET_INVALID_VALUE},
        {"precision 3", 16, ZNQB_DATA_DT_TIME, znqbTime{3, 1}, ZNQB_RET_INVALID_VALUE},
        {"date-time month 13", 16, ZNQB_DATA_DT_DATETIME, znqbDateTime{{1, 13, 1}, {0, 1}},
         ZNQB_RET_INVALID_VALUE},
        {"date-time precision 3", 16, ZNQB_DATA_DT_DATETIME, znqbDateTime{kMarch15, {3, 1}},
         ZNQB_RET_INVALID_VALUE},
        // A real as received data may carry it.
        {"real format 31", 16, ZNQB_DATA_DT_REAL, znqbReal{31, 1}, ZNQB_RET_INVALID_VALUE},
    };
    // For the integer rows the largest form is ten bytes, "1F 08" plus eight. Nine bytes are
    // refused even for the value 5, which would need only "20 05".
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.what);
        Encoder e(r.room);
        // The fill lets any stray write show up as a changed byte.
        std::memset(e.storage.data(), 0xEE, e.storage.size());
        EXPECT_EQ(r.expected, encodeValue(&e.iter, r.type, r.value));
        EXPECT_EQ(0u, znqbGetEncodedLength(&e.iter));
        for (unsigned char b : e.storage) {
            EXPECT_EQ(0xEE, b);
        }
    }
}

// A buffer needs its length plus three bytes of room. 0x400002 falls short, so that check fails
// first. At 0x400003 the room suffices and the length itself is refused. The same rule makes 102
// bytes too few for 100 and 103 enough.
TEST(CodecPrimitives, BufferLengthLimit) {
    std::vector<unsigned char> big(0x400000, 'x');
    QelBuffer value = {0x400000, big.data()};
    Encoder tight(0x400002);
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, znqbEncodeBuffer(&tight.iter, &value));
    Encoder roomy(0x400003);
    // The refusal for length must also write nothing.
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbEncodeBuffer(&roomy.iter, &value));
    EXPECT_EQ(0u, znqbGetEncodedLength(&roomy.iter));

    std::string hundred(100, 'y');
    Encoder short102(102);
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, encodeValue(&short102.iter, ZNQB_DATA_DT_BUFFER, hundred));
    Encoder exact103(103);
    EXPECT_EQ(ZNQB_RET_SUCCESS, encodeValue(&exact103.iter, ZNQB_DATA_DT_BUFFER, hundred));
}

// With precision 0 the form holds 17 bits, two bytes plus one lead bit, as 86399 → "41 51 7F"
// shows. Bit 17 is therefore lost and only 5 is written.
TEST(CodecPrimitives, TimeBitsAboveTheFormAreDropped) {
    Encoder e;
    znqbTime t = {0, (uint64_t{1} << 17) | 5};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeTime(&e.iter, &t));
    EXPECT_EQ("40 00 05", e.writtenHex());
}

// Both encoders and the table share one Encoder, so each call appends to the same output and
// changes its state.
TEST(CodecPrimitives, EncodersAcceptPrimitiveStatesOnly) {
    Encoder e;
    e.iter._encodingLevel = 0;
    int64_t v = 1;
    // Each of these states at level 0 lets a primitive be written.
    for (uint8_t state : {ZNQB_EIS_PRIMITIVE, ZNQB_EIS_FID_DATA, ZNQB_EIS_NONE}) {
        e.iter.levelInfo[0]._encodingState = state;
        EXPECT_EQ(ZNQB_RET_SUCCESS, znqbEncodeInt(&e.iter, &v));
    }
    // The table's form also takes set data; the public one does not.
    e.iter.levelInfo[0]._encodingState = ZNQB_EIS_SET_DATA;
    // The table entry's encoder writes in set-data state. The public znqbEncodeInt stops the
    // process with a "Fatal Error" message there instead.
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbDataTypeTable[ZNQB_DATA_DT_INTEGER].encode(&e.iter, &v));
    EXPECT_DEATH(znqbEncodeInt(&e.iter, &v), "Fatal Error");
    QelBuffer b = {1, reinterpret_cast<unsigned char*>(const_cast<char*>("z"))};
    // A buffer is accepted in container state, but after it an integer is again fatal.
    e.iter.levelInfo[0]._encodingState = ZNQB_EIS_CONTAINER;
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbEncodeBuffer(&e.iter, &b));
    EXPECT_DEATH(znqbEncodeInt(&e.iter, &v), "Fatal Error");
}

// Extraction measures one value at the iterator without decoding it. It records the start in
// _data, clears the preset _hint of 3, flags prefixed values, and advances _curBufPtr by exactly
// the value's length. The trailing 0x99 must be left unread in each case.
TEST(CodecExtract, FindsWhereValuesEnd) {
    struct Extract {
        const char* bytes;
        bool prefixed;
        uint32_t length;
    };
    const Extract cases[] = {
        {"1F 08 01 02 03 04 05 06 07 08 99", false, 10},
        {"41 01 02 99", false, 3},
        {"07 99", false, 1},
        {"1F 00 99", false, 2},
        {"03 61 62 63 99", true, 4},
        {"80 02 61 62 99", true, 4},
        {"00 99", true, 1},
    };
    for (const Extract& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes bytes = hex(c.bytes);
        znqbDecodeIterator iter;
        decodeOver(&iter, bytes);
        znqbEncBuffer out = {};
        out._hint = 3;
        znqbRet ret = c.prefixed ? _znqbExtractLengthPrefixed(&iter, &out)
                                 : _znqbExtractPrimitive(&iter, &out);
        ASSERT_EQ(ZNQB_RET_SUCCESS, ret);
        EXPECT_EQ(c.length, out.length);
        EXPECT_EQ(bytes.data(), out._data);
        EXPECT_EQ(0, out._hint);
        EXPECT_EQ(c.prefixed ? 1 : 0, out._lengthPrefixed);
        EXPECT_EQ(bytes.data() + c.length, iter._curBufPtr);
    }
}

// Each value announces more bytes than remain before the container end. Extraction must return
// INCOMPLETE_DATA and leave the iterator where it was, so a caller can retry once more data
// arrives.
TEST(CodecExtract, RefusesValuesPastTheContainerEnd) {
    struct Extract {
        const char* bytes;
        bool prefixed;
    };
    const Extract cases[] = {
        {"", false},
        {"41 01", false},
        {"1F", false},
        {"1F 03 01 02", false},
        {"E0 01 02 03", false},
        {"", true},
        {"04 61 62 63", true},
        {"80", true},
        {"C0 00", true},
        {"FF FF FF", true},
    };
    for (const Extract& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Exact-size storage: a read past it is caught by the sanitizers.
        Bytes bytes = hex(c.bytes);
        std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
        if (!bytes.empty()) {
            std::memcpy(exact.get(), bytes.data(), bytes.size());
        }
        znqbDecodeIterator iter;
        znqbClearDecodeIterator(&iter);
        iter._curBufPtr = bytes.empty() ? nullptr : exact.get();
        // The end is the end of the exact-size copy, so the container limit and the storage limit
        // coincide.
        iter.levelInfo[0]._endOfContainer = iter._curBufPtr + bytes.size();
        unsigned char* before = iter._curBufPtr;
        znqbEncBuffer out = {};
        znqbRet ret = c.prefixed ? _znqbExtractLengthPrefixed(&iter, &out)
                                 : _znqbExtractPrimitive(&iter, &out);
        EXPECT_EQ(ZNQB_RET_INCOMPLETE_DATA, ret);
        EXPECT_EQ(before, iter._curBufPtr);
    }
}

// Only the current level's end is consulted. An end two bytes in cuts the three-byte "41 01 02",
// and moving it to three bytes lets the same value through.
TEST(CodecExtract, UsesTheInnermostLevelEnd) {
    Bytes bytes = hex("41 01 02 41 01 02");
    znqbDecodeIterator iter;
    decodeOver(&iter, bytes);
    iter._decodingLevel = 1;
    // Level 0 still spans the whole buffer, yet the tighter level-1 end decides.
    iter.levelInfo[1]._endOfContainer = bytes.data() + 2;
    znqbEncBuffer out = {};
    EXPECT_EQ(ZNQB_RET_INCOMPLETE_DATA, _znqbExtractPrimitive(&iter, &out));
    iter.levelInfo[1]._endOfContainer = bytes.data() + 3;
    EXPECT_EQ(ZNQB_RET_SUCCESS, _znqbExtractPrimitive(&iter, &out));
}

// Each pre-encoded table row re-emits an already extracted encoding. Row 0 copies the bytes
// unchanged whatever the hint. Row 1 copies a prefixed buffer but wants room for the length plus
// three. Row 2 adds a length prefix to raw bytes, or copies prefixed ones. Row 3 drops the lead
// tag and writes "01 2C", fails when the whole value is held inline, and copies a lone code byte
// as it is.
TEST(CodecCopies, PreEncodedRows) {
    struct Copy {
        int row;
        const char* bytes;
        uint8_t hint;
        bool prefixed;
        size_t room;
        znqbRet expected;
        const char* written;
    };
    const Copy cases[] = {
        {0, "40 00 80", 0, false, 3, ZNQB_RET_SUCCESS, "40 00 80"},
        {0, "40 00 80", 1, false, 3, ZNQB_RET_SUCCESS, "40 00 80"},
        {0, "40 00 80", 3, false, 3, ZNQB_RET_SUCCESS, "40 00 80"},
        {0, "40 00 80", 0, false, 2, ZNQB_RET_BUFFER_TOO_SMALL, ""},
        {1, "03 61 62 63", 0, true, 7, ZNQB_RET_SUCCESS, "03 61 62 63"},
        {1, "03 61 62 63", 0, true, 6, ZNQB_RET_BUFFER_TOO_SMALL, ""},
        {2, "61 62", 0, false, 5, ZNQB_RET_SUCCESS, "02 61 62"},
        {2, "02 61 62", 0, true, 6, ZNQB_RET_SUCCESS, "02 61 62"},
        {2, "61 62", 0, false, 4, ZNQB_RET_BUFFER_TOO_SMALL, ""},
        {2, "", 0, false, 1, ZNQB_RET_SUCCESS, "00"},
        {3, "40 01 2C", 0, false, 2, ZNQB_RET_SUCCESS, "01 2C"},
        {3, "40 01 2C", 1, false, 2, ZNQB_RET_SUCCESS, "01 2C"},
        {3, "40 01 2C", 2, false, 2, ZNQB_RET_SUCCESS, "01 2C"},
        {3, "40 01 2C", 3, false, 2, ZNQB_RET_INVALID_VALUE, ""},
        {3, "05", 0, false, 1, ZNQB_RET_SUCCESS, "05"},
        {3, "40 01 2C", 0, false, 1, ZNQB_RET_BUFFER_TOO_SMALL, ""},
    };
    for (const Copy& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + ": " + c.bytes);
        Bytes bytes = hex(c.bytes);
        znqbEncBuffer enc = encWithHint(bytes, c.hint);
        // Keeps a non-null _data for the empty row-2 case, which must still write "00".
        if (bytes.empty()) {
            enc._data = bytes.data();
        }
        enc._lengthPrefixed = c.prefixed ? 1 : 0;
        Encoder e(c.room);
        // Each row's lengthClass equals its index in the table.
        EXPECT_EQ(static_cast<uint32_t>(c.row), znqbPreEncodedTable[c.row].lengthClass);
        EXPECT_EQ(c.expected, znqbPreEncodedTable[c.row].copy(&e.iter, &enc));
        EXPECT_EQ(c.written, e.writtenHex());
    }
}

}  // namespace
