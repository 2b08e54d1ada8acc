// The set encodings and the presence bitmap.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "Data/Impl/znqbBitmap.h"
#include "Data/Impl/znqbIntSetPrimitives.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "tests/Data/Impl/CodecTestUtil.h"
#include "tests/Data/Impl/SetTestUtil.h"

using namespace codectest;

namespace {

// A decode iterator over set data with an open, bitmap-less block.
struct SetReader {
    // Builds a decode iterator on level 0 over `bytes`. The iterator keeps raw pointers into
    // `bytes`, so that storage must outlive the reader. When no bitmap is given, the bitmap reader
    // begins and ends at the same pointer, so the bitmap is an empty range and every bit read from
    // it comes back as 0.
    SetReader(Bytes& bytes, Bytes bitmapBytes = {}) : bitmap(std::move(bitmapBytes)) {
        decodeOver(&iter, bytes);
        iter._decodingLevel = 0;
        znqbDecodeLevelInfo& level = iter.levelInfo[0];
        level._bitmapReader = {bitmap.empty() ? bytes.data() : bitmap.data(), 0};
        level._bitmapEnd = bitmap.empty() ? bytes.data() : bitmap.data() + bitmap.size();
        // _setValuesEnd bounds how far a set decoder may read. The truncation test lowers it after
        // construction to cut the set data short.
        level._setValuesEnd = bytes.data() + bytes.size();
    }
    // Owns the bitmap bytes that the level's bitmap pointers refer to. It is declared before iter
    // and filled in the initializer list, so its data pointer is settled before the constructor
    // body takes it.
    Bytes bitmap;
    znqbDecodeIterator iter;
};

// One test value of any kind, passed to an encoder as an untyped pointer to the record that
// matches its kind.
struct Value {
    enum Kind { kInt, kReal, kTime, kBuffer, kCode };
    explicit Value(Kind k) : kind(k) {}
    // Returns a pointer to a member of this object, so the pointer is valid only while the Value
    // lives. Buffer and code records are rebuilt from text and i on each call, which is why those
    // two fields are mutable. The buffer points into text, so text must stay unchanged while the
    // record is in use.
    const void* record() const {
        switch (kind) {
            case kReal:
                return &real;
            case kTime:
                return &time;
            case kBuffer:
                buffer = {static_cast<uint32_t>(text.size()),
                          reinterpret_cast<unsigned char*>(const_cast<char*>(text.data()))};
                return &buffer;
            case kCode:
                code = static_cast<znqbCode>(i);
                return &code;
            default:
                return &i;
        }
    }
    Kind kind;
    int64_t i = 0;
    znqbReal real = {};
    znqbTime time = {};
    std::string text;
    mutable QelBuffer buffer = {};
    mutable znqbCode code = 0;
};

// Each factory sets only the field that record() reads for its kind. code() stores the code in i,
// and record() converts it back to znqbCode.
Value integer(int64_t v) {
    Value x(Value::kInt);
    x.i = v;
    return x;
}
Value real(uint8_t format, int64_t mantissa) {
    Value v(Value::kReal);
    v.real = {format, mantissa};
    return v;
}
Value time(uint8_t precision, int64_t value) {
    Value v(Value::kTime);
    v.time = {precision, static_cast<uint64_t>(value)};
    return v;
}
Value buffer(const std::string& text) {
    Value v(Value::kBuffer);
    v.text = text;
    return v;
}
Value code(znqbCode c) {
    Value v(Value::kCode);
    v.i = c;
    return v;
}

// One case of the table test: an encoding and data type with their hint, a value, the status
// expected from encode, the hex expected on the wire, and, for cases that round-trip, the standard
// form expected from decode.
struct EncodingCase {
    const char* what;
    uint8_t encoding;
    uint8_t dataType;
    uint64_t encHint;  // the u64 / length / bits member
    Value value;
    znqbRet ret;
    const char* wire;      // the set form written (on success)
    const char* standard;  // the standard form decoded back, or null
};

// For each case, the test encodes the value into an 0xEE-filled buffer and checks the status and
// the written bytes. For cases with a standard form, it then decodes the written bytes and
// rebuilds the standard form from the decoder's two-part output.
TEST(CodecSetEncodings, EncodeAndDecode) {
    const EncodingCase cases[] = {
        {"INTEGER_8 -128", ZNQB_SET_INTEGER_8, ZNQB_DATA_DT_INTEGER, 0, integer(-128),
         ZNQB_RET_SUCCESS, "80", "20 80"},
        {"INTEGER_8 128", ZNQB_SET_INTEGER_8, ZNQB_DATA_DT_INTEGER, 0, integer(128),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"UINT_16 65535", ZNQB_SET_UINT_16, ZNQB_DATA_DT_UNSIGNED_INTEGER, 0, integer(65535),
         ZNQB_RET_SUCCESS, "FF FF", "40 FF FF"},
        {"UINT_16 65536", ZNQB_SET_UINT_16, ZNQB_DATA_DT_UNSIGNED_INTEGER, 0, integer(65536),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"INTEGER_24 0x7FFFFF", ZNQB_SET_INTEGER_24, ZNQB_DATA_DT_INTEGER, 0, integer(0x7FFFFF),
         ZNQB_RET_SUCCESS, "7F FF FF", "60 7F FF FF"},
        {"INTEGER_64 min", ZNQB_SET_INTEGER_64, ZNQB_DATA_DT_INTEGER, 0,
         integer(std::numeric_limits<int64_t>::min()), ZNQB_RET_SUCCESS, "80 00 00 00 00 00 00 00",
         "1F 08 80 00 00 00 00 00 00 00"},
        {"UINT_64 max", ZNQB_SET_UINT_64, ZNQB_DATA_DT_UNSIGNED_INTEGER, 0, integer(-1),
         ZNQB_RET_SUCCESS, "FF FF FF FF FF FF FF FF", "1F 08 FF FF FF FF FF FF FF FF"},
        {"REAL_16 wrong format", ZNQB_SET_REAL_16, ZNQB_DATA_DT_REAL, 2, real(3, 1),
         ZNQB_RET_SET_VALUE_MISMATCH, "", nullptr},
        {"REAL_16", ZNQB_SET_REAL_16, ZNQB_DATA_DT_REAL, 12, real(12, -300), ZNQB_RET_SUCCESS,
         "FE D4", "4C FE D4"},
        {"REAL_16 too long", ZNQB_SET_REAL_16, ZNQB_DATA_DT_REAL, 12, real(12, 40000),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"REAL_64", ZNQB_SET_REAL_64, ZNQB_DATA_DT_REAL, 12, real(12, 5), ZNQB_RET_SUCCESS,
         "00 00 00 00 00 00 00 05", "1F 09 0C 00 00 00 00 00 00 00 05"},
        {"FIXED_LEN 4 of 2", ZNQB_SET_FIXED_LEN_BUFFER, ZNQB_DATA_DT_BUFFER, 4, buffer("ab"),
         ZNQB_RET_SUCCESS, "61 62 00 00", "04 61 62 00 00"},
        {"FIXED_LEN 4 of 5", ZNQB_SET_FIXED_LEN_BUFFER, ZNQB_DATA_DT_BUFFER, 4, buffer("abcde"),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"BIT_VALUE 5 in 3", ZNQB_SET_BIT_VALUE, ZNQB_DATA_DT_INTEGER, 3, integer(5),
         ZNQB_RET_SUCCESS, "", nullptr},
        {"BIT_VALUE 8 in 3", ZNQB_SET_BIT_VALUE, ZNQB_DATA_DT_INTEGER, 3, integer(8),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"BIT_VALUE bit 63", ZNQB_SET_BIT_VALUE, ZNQB_DATA_DT_INTEGER, 3,
         integer(std::numeric_limits<int64_t>::min() | 5), ZNQB_RET_SET_LENGTH_EXCEEDED, "",
         nullptr},
        {"BIT_VALUE bit 60", ZNQB_SET_BIT_VALUE, ZNQB_DATA_DT_INTEGER, 3,
         integer((int64_t{1} << 60) | 5), ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"BIT_VALUE 57 bits", ZNQB_SET_BIT_VALUE, ZNQB_DATA_DT_INTEGER, 57, integer(1),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"OPT_INTEGER 300", ZNQB_SET_OPT_INTEGER, ZNQB_DATA_DT_INTEGER, 0, integer(300),
         ZNQB_RET_SUCCESS, "01 2C", nullptr},
        {"OPT_INTEGER -1", ZNQB_SET_OPT_INTEGER, ZNQB_DATA_DT_INTEGER, 0, integer(-1),
         ZNQB_RET_SUCCESS, "FF", nullptr},
        {"OPT_INTEGER 2^60", ZNQB_SET_OPT_INTEGER, ZNQB_DATA_DT_INTEGER, 0,
         integer(int64_t{1} << 60), ZNQB_RET_SUCCESS, "1F 10 00 00 00 00 00 00 00", nullptr},
        {"OPT_UNSIGNED 2^56-1", ZNQB_SET_OPT_UNSIGNED_INTEGER, ZNQB_DATA_DT_UNSIGNED_INTEGER, 0,
         integer((int64_t{1} << 56) - 1), ZNQB_RET_SUCCESS, "FF FF FF FF FF FF FF", nullptr},
        {"OPT_TIME 1023", ZNQB_SET_OPT_TIME, ZNQB_DATA_DT_TIME, 0, time(1, 1023), ZNQB_RET_SUCCESS,
         "2B FF", "2B FF"},
        {"OPT_TIME -1024", ZNQB_SET_OPT_TIME, ZNQB_DATA_DT_TIME, 0, time(1, -1024),
         ZNQB_RET_SUCCESS, "2C 00", "2C 00"},
        {"OPT_TIME 1024", ZNQB_SET_OPT_TIME, ZNQB_DATA_DT_TIME, 0, time(1, 1024), ZNQB_RET_SUCCESS,
         "48 04 00", "48 04 00"},
        {"OPT_TIME 2^58", ZNQB_SET_OPT_TIME, ZNQB_DATA_DT_TIME, 0, time(1, int64_t{1} << 58),
         ZNQB_RET_SET_LENGTH_EXCEEDED, "", nullptr},
        {"PRIMITIVE_CODE 7", ZNQB_SET_PRIMITIVE_CODE, ZNQB_DATA_DT_INTEGER, 0, code(7),
         ZNQB_RET_SUCCESS, "07", "07"},
        {"PRIMITIVE_CODE 7 buffer", ZNQB_SET_PRIMITIVE_CODE, ZNQB_DATA_DT_BUFFER, 0, code(7),
         ZNQB_RET_SUCCESS, "80 01 07", "80 01 07"},
        {"PRIMITIVE_CODE 0 buffer", ZNQB_SET_PRIMITIVE_CODE, ZNQB_DATA_DT_BUFFER, 0, code(0),
         ZNQB_RET_SUCCESS, "00", "00"},
        {"ACTUAL_INT equal", ZNQB_SET_ACTUAL_INT, ZNQB_DATA_DT_INTEGER, 42, integer(42),
         ZNQB_RET_SUCCESS, "", nullptr},
        {"ACTUAL_INT differs", ZNQB_SET_ACTUAL_INT, ZNQB_DATA_DT_INTEGER, 42, integer(43),
         ZNQB_RET_SET_VALUE_MISMATCH, "", nullptr},
        {"ACTUAL_PRIMITIVE_CODE", ZNQB_SET_ACTUAL_PRIMITIVE_CODE, ZNQB_DATA_DT_INTEGER, 4, code(4),
         ZNQB_RET_SUCCESS, "", nullptr},
        {"ACTUAL_PRIMITIVE_CODE differs", ZNQB_SET_ACTUAL_PRIMITIVE_CODE, ZNQB_DATA_DT_INTEGER, 4,
         code(5), ZNQB_RET_SET_VALUE_MISMATCH, "", nullptr},
        {"INTEGER plain", ZNQB_SET_INTEGER, ZNQB_DATA_DT_INTEGER, 0, integer(1000000),
         ZNQB_RET_SUCCESS, "60 0F 42 40", "60 0F 42 40"},
        {"BUFFER plain", ZNQB_SET_BUFFER, ZNQB_DATA_DT_BUFFER, 0, buffer("abc"), ZNQB_RET_SUCCESS,
         "03 61 62 63", "03 61 62 63"},
        {"container given a value", ZNQB_SET_CONT_MAP, ZNQB_DATA_DT_MAP, 0, integer(1),
         ZNQB_RET_SET_VALUE_MISMATCH, "", nullptr},
        {"NONE", ZNQB_SET_NONE, ZNQB_DATA_DT_INTEGER, 0, integer(1), ZNQB_RET_SUCCESS, "", nullptr},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.what);
        znqbSetEncoding row = setRow(1, c.dataType, c.encoding);
        // The hint is stored first as u64 and then again through the member that the encoding
        // reads, for example length 4 for FIXED_LEN_BUFFER and bits 3 for BIT_VALUE.
        row.setDefEncHint.u64 = c.encHint;
        if (c.encoding == ZNQB_SET_FIXED_LEN_BUFFER) {
            row.setDefEncHint.length = static_cast<uint32_t>(c.encHint);
            row.setDefDecHint.length = static_cast<uint32_t>(c.encHint);
        } else if (c.encoding == ZNQB_SET_BIT_VALUE) {
            row.setDefEncHint.bits = static_cast<uint8_t>(c.encHint);
        } else if (c.encoding == ZNQB_SET_ACTUAL_PRIMITIVE_CODE) {
            row.setDefEncHint.code = static_cast<znqbCode>(c.encHint);
        }
        // The decode hint gets the low five bits of the same number: 12 & 0x1F = 12 for REAL_16,
        // and 42 & 0x1F = 10 for ACTUAL_INT.
        row.setDefDecHint.low5 = static_cast<uint8_t>(c.encHint & 0x1F);
        if (c.encoding == ZNQB_SET_FIXED_LEN_BUFFER) {
            row.setDefDecHint.length = static_cast<uint32_t>(c.encHint);
        }
        Encoder e(32);
        // Filling the storage with 0xEE keeps bytes the encoder never writes from being zeros that
        // could look like output.
        std::memset(e.storage.data(), 0xEE, e.storage.size());
        // The table is indexed by encoding number, and the assertion makes sure the row used is
        // the one for the encoding under test.
        const znqbSetEncoderEntry& entry = znqbSetEncoderTable[c.encoding];
        ASSERT_EQ(c.encoding, entry.encodingType);
        EXPECT_EQ(c.ret, entry.encode(&e.iter, &row, c.value.record()));
        EXPECT_EQ(c.wire, e.writtenHex());
        // Failing cases, and cases that write nothing or whose decode needs a bitmap, stop after
        // the encode check.
        if (c.standard == nullptr) {
            continue;
        }
        Bytes wire = e.written();
        SetReader r(wire);
        znqbEncBuffer out = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, entry.decode(&r.iter, &row, &out));
        // A successful decode must consume exactly the bytes the encoder wrote.
        EXPECT_EQ(wire.data() + wire.size(), r.iter._curBufPtr);
        // The decoder returns the standard form in two parts: _hint bytes of built prefix in _pad,
        // then the rest read in place at _data, with length as the total. For INTEGER_8 -128, the
        // prefix is 20 and the tail is the wire byte 80, which gives "20 80".
        unsigned char logical[32];
        ASSERT_LE(out.length, sizeof(logical));
        // The prefix copy is capped at length, for forms shorter than the hint.
        std::memcpy(logical, out._pad, out._hint < out.length ? out._hint : out.length);
        if (out.length > out._hint) {
            std::memcpy(logical + out._hint, out._data, out.length - out._hint);
        }
        EXPECT_EQ(c.standard, toHex(logical, out.length));
    }
}

// znqbDecodeInt consumes the split output directly. It must see one prefix byte from _pad,
// followed by the value byte read in place at the start of the wire, and read -128 back.
TEST(CodecSetEncodings, FixedWidthRoundTripsThroughTheStandardDecoders) {
    Encoder e;
    znqbSetEncoding row = setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8);
    int64_t v = -128;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbSetEncoderTable[ZNQB_SET_INTEGER_8].encode(&e.iter, &row, &v));
    Bytes wire = e.written();
    SetReader r(wire);
    znqbEncBuffer out = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS,
              znqbSetEncoderTable[ZNQB_SET_INTEGER_8].decode(&r.iter, &row, &out));
    EXPECT_EQ(1, out._hint);
    EXPECT_EQ(0x20, out._pad[0]);
    EXPECT_EQ(wire.data(), out._data);
    int64_t back = 0;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeInt(&out, &back));
    EXPECT_EQ(-128, back);
}

// OPT_INTEGER takes the size of its value from the set's bitmap, here the single bitmap byte of
// each case. With count 2, "01 2C" reads as 0x012C = 300, and with count 1, "FF" reads as -1.
TEST(CodecSetEncodings, OptIntegersDecodeFromTheBitmapCount) {
    struct Opt {
        const char* wire;
        uint64_t count;
        znqbRet decoded;  // status of the standard decoder on the result
        int64_t value;
    };
    const Opt cases[] = {
        {"01 2C", 2, ZNQB_RET_SUCCESS, 300},
        {"FF", 1, ZNQB_RET_SUCCESS, -1},
        {"1F 10 00 00 00 00 00 00 00", 0, ZNQB_RET_SUCCESS, int64_t{1} << 60},
        {"00", 0, 0, 0},
        {"07", 0, 7, 0},
    };
    znqbSetEncoding row = setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_OPT_INTEGER);
    for (const Opt& c : cases) {
        SCOPED_TRACE(c.wire);
        Bytes wire = hex(c.wire);
        Bytes bitmap = {static_cast<unsigned char>(c.count)};
        SetReader r(wire, bitmap);
        znqbEncBuffer out = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS,
                  znqbSetEncoderTable[ZNQB_SET_OPT_INTEGER].decode(&r.iter, &row, &out));
        EXPECT_EQ(wire.data() + wire.size(), r.iter._curBufPtr);
        // v starts at 99 so the check shows whether znqbDecodeInt wrote it. For wires "00" and
        // "07" with count 0, the standard decoder returns 0 and 7 as its status, and v is expected
        // to be 0.
        int64_t v = 99;
        EXPECT_EQ(c.decoded, znqbDecodeInt(&out, &v));
        EXPECT_EQ(c.value, v);
    }
}

TEST(CodecSetEncodings, BitValueAndCodeForms) {
    // BIT_VALUE reads its bits from the bitmap and builds the INTEGER form.
    znqbSetEncoding bits = setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_BIT_VALUE);
    // With bits set to 3, the decoder takes the low three bits of the bitmap byte 0x05, which is
    // 5.
    bits.setDefDecHint.bits = 3;
    Bytes none;
    SetReader r(none, {0x05});
    znqbEncBuffer out = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS,
              znqbSetEncoderTable[ZNQB_SET_BIT_VALUE].decode(&r.iter, &bits, &out));
    int64_t v = 0;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeInt(&out, &v));
    EXPECT_EQ(5, v);

    // Codes in the forms of the rows; encodings without one refuse.
    struct CodeForm {
        uint8_t encoding;
        uint8_t dataType;
        znqbCode code;
        znqbRet ret;
        const char* wire;
    };
    const CodeForm forms[] = {
        {ZNQB_SET_INTEGER, ZNQB_DATA_DT_INTEGER, 7, ZNQB_RET_SUCCESS, "07"},
        {ZNQB_SET_BUFFER, ZNQB_DATA_DT_BUFFER, 7, ZNQB_RET_SUCCESS, "80 01 07"},
        {ZNQB_SET_BUFFER, ZNQB_DATA_DT_BUFFER, 0, ZNQB_RET_SUCCESS, "00"},
        {ZNQB_SET_OPT_INTEGER, ZNQB_DATA_DT_INTEGER, 3, ZNQB_RET_SUCCESS, "03"},
        {ZNQB_SET_INTEGER_8, ZNQB_DATA_DT_INTEGER, 3, ZNQB_RET_SET_VALUE_MISMATCH, ""},
        {ZNQB_SET_CONT_FIELD_LIST, ZNQB_DATA_DT_FIELD_LIST, 0, ZNQB_RET_SET_VALUE_MISMATCH, ""},
    };
    // _znqbEncodeSetCode writes the code in the form of the row's encoding. Each refusing case
    // must also leave the buffer empty, since its expected wire is "".
    for (const CodeForm& f : forms) {
        SCOPED_TRACE(znqbSetEncoderTable[f.encoding].name);
        znqbSetEncoding row = setRow(1, f.dataType, f.encoding);
        Encoder e(8);
        EXPECT_EQ(f.ret, _znqbEncodeSetCode(&e.iter, &row, f.code));
        EXPECT_EQ(f.wire, e.writtenHex());
    }
}

// Each wire stops short of what its encoding needs. INTEGER_24 gets two of its three bytes,
// REAL_64 seven of eight, FIXED_LEN_BUFFER two of the four set by the length hint, and OPT_INTEGER
// one byte where the bitmap count says two.
TEST(CodecSetEncodings, DecodersStayWithinTheSetData) {
    struct Cut {
        uint8_t encoding;
        uint8_t dataType;
        const char* wire;
        Bytes bitmap;
    };
    const Cut cuts[] = {
        {ZNQB_SET_INTEGER_24, ZNQB_DATA_DT_INTEGER, "01 02", {}},
        {ZNQB_SET_REAL_64, ZNQB_DATA_DT_REAL, "01 02 03 04 05 06 07", {}},
        {ZNQB_SET_FIXED_LEN_BUFFER, ZNQB_DATA_DT_BUFFER, "61 62", {}},
        {ZNQB_SET_INTEGER, ZNQB_DATA_DT_INTEGER, "40 00", {}},
        {ZNQB_SET_BUFFER, ZNQB_DATA_DT_BUFFER, "05 61", {}},
        {ZNQB_SET_PRIMITIVE_CODE, ZNQB_DATA_DT_BUFFER, "80 01", {}},
        {ZNQB_SET_OPT_INTEGER, ZNQB_DATA_DT_INTEGER, "01", {0x02}},
        {ZNQB_SET_OPT_INTEGER, ZNQB_DATA_DT_INTEGER, "1F 01 02", {0x00}},
        {ZNQB_SET_OPT_TIME, ZNQB_DATA_DT_TIME, "48 04", {}},
        {ZNQB_SET_CONT_FIELD_LIST, ZNQB_DATA_DT_FIELD_LIST, "05 80 01", {}},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(znqbSetEncoderTable[c.encoding].name);
        Bytes wire = hex(c.wire);
        // The set data ends one byte into a longer buffer: reading past it
        // would read these extra bytes.
        Bytes longer = wire;
        // The sixteen zero bytes after the wire could complete any of these forms. A decoder that
        // ignored _setValuesEnd would therefore succeed instead of reporting INCOMPLETE_DATA.
        longer.insert(longer.end(), 16, 0x00);
        SetReader r(longer, c.bitmap);
        r.iter.levelInfo[0]._setValuesEnd = longer.data() + wire.size();
        znqbSetEncoding row = setRow(1, c.dataType, c.encoding);
        row.setDefDecHint.length = 4;
        znqbEncBuffer out = {};
        EXPECT_EQ(ZNQB_RET_INCOMPLETE_DATA,
                  znqbSetEncoderTable[c.encoding].decode(&r.iter, &row, &out));
        // A failed decode must leave the read position where it started.
        EXPECT_EQ(longer.data(), r.iter._curBufPtr);
    }
}

// Every id below ZNQB_SET_ENCODING_COUNT must have a row at its own index, with a name and both
// functions. Looking up the count itself yields null, so valid ids run from 0 to
// ZNQB_SET_ENCODING_COUNT - 1.
TEST(CodecSetEncodings, TableRows) {
    for (unsigned id = 0; id < ZNQB_SET_ENCODING_COUNT; ++id) {
        const znqbSetEncoderEntry& e = znqbSetEncoderTable[id];
        EXPECT_EQ(id, e.encodingType);
        ASSERT_NE(nullptr, e.name) << id;
        EXPECT_NE(nullptr, e.encode);
        EXPECT_NE(nullptr, e.decode);
    }
    EXPECT_STREQ("ZNQB_SET_INTEGER_8", znqbSetEncoderTable[9].name);
    EXPECT_STREQ("ZNQB_SET_UINT_64", znqbSetEncoderTable[24].name);
    EXPECT_STREQ("ZNQB_SET_REAL_32", znqbSetEncoderTable[28].name);
    // The preEncodedForm and carriesCode values are pinned for a few rows. ACTUAL_PRIMITIVE_CODE
    // carries a code, while ACTUAL_INT does not.
    EXPECT_EQ(3, znqbSetEncoderTable[ZNQB_SET_OPT_INTEGER].preEncodedForm);
    EXPECT_EQ(1, znqbSetEncoderTable[ZNQB_SET_CONT_MAP].preEncodedForm);
    EXPECT_EQ(1, znqbSetEncoderTable[ZNQB_SET_ACTUAL_PRIMITIVE_CODE].carriesCode);
    EXPECT_EQ(0, znqbSetEncoderTable[ZNQB_SET_ACTUAL_INT].carriesCode);
    EXPECT_EQ(nullptr, _znqbSetEncoderRow(ZNQB_SET_ENCODING_COUNT));
}

// Appended values fill the low seven bits of each byte, lowest bit first. The value 1 takes bit 0,
// 5 takes bits 1 to 3 as 1 0 1, and the low three bits of 0x7F complete 0x7B. The remaining four
// bits, 1111, land in the next byte, which here also carries 0x80 and so reads 8F. Reads return
// the values in the same order and widths.
TEST(CodecBitmap, AppendsAndReadsSevenBitsPerByte) {
    znqbEncodeLevelInfo level = {};
    _znqbBitmapStart(&level);
    ASSERT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 1, 1));
    ASSERT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 5, 3));
    ASSERT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 0x7F, 7));
    size_t bytes = _znqbBitmapBytes(&level);
    ASSERT_EQ(2u, bytes);
    unsigned char out[2];
    _znqbBitmapWriteOut(out, &level, bytes);
    EXPECT_EQ("7B 8F", toHex(out, 2));

    znqbDecodeLevelInfo reader = {};
    reader._bitmapReader = {out, 0};
    reader._bitmapEnd = out + 2;
    EXPECT_EQ(1u, _znqbBitmapRead(&reader, 1));
    EXPECT_EQ(5u, _znqbBitmapRead(&reader, 3));
    EXPECT_EQ(0x7Fu, _znqbBitmapRead(&reader, 7));
    // Past the bitmap every bit reads as 0.
    EXPECT_EQ(0u, _znqbBitmapRead(&reader, 20));
}

// Bit position 7 lies past the seven data bits of a byte. The read therefore moves to the next
// byte and takes its lowest bit, 1 from 0x81, leaving cur on that byte.
TEST(CodecBitmap, OneBitAtTheSeventhPositionReadsTheNextByte) {
    unsigned char bytes[2] = {0x00, 0x81};
    znqbDecodeLevelInfo reader = {};
    reader._bitmapReader = {bytes, 7};
    reader._bitmapEnd = bytes + 2;
    EXPECT_EQ(1u, _znqbBitmapRead(&reader, 1));
    EXPECT_EQ(bytes + 1, reader._bitmapReader.cur);
}

// The bitmap holds at most 25 bytes of seven data bits each, which is 175 bits. After a reset,
// three 56-bit appends use 168 bits; a fourth would need 224, so it fails with BUFFER_TOO_SMALL.
TEST(CodecBitmap, NeverPassesItsTwentyFiveBytes) {
    znqbEncodeLevelInfo level = {};
    _znqbBitmapStart(&level);
    // 175 data bits fit; the 176th does not.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 0x7F, 7)) << i;
    }
    EXPECT_EQ(25u, _znqbBitmapBytes(&level));
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, _znqbBitmapAppend(&level, 1, 1));
    // _znqbBitmapStart empties the level, so the second series starts from zero bits.
    _znqbBitmapStart(&level);
    EXPECT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 0, 56));
    EXPECT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 0, 56));
    EXPECT_EQ(ZNQB_RET_SUCCESS, _znqbBitmapAppend(&level, 0, 56));
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, _znqbBitmapAppend(&level, 0, 56));
}

}  // namespace
