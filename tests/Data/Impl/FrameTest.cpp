// Iterators, length prefixes and the constant tables.

#include <gtest/gtest.h>

#include <cstring>

#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "tests/Data/Impl/CodecTestUtil.h"

using namespace codectest;

namespace {

// One length and the hex bytes of its expected shortest prefix.
struct LengthCase {
    uint32_t length;
    const char* bytes;
};

// The cases cover each prefix form. Below 0x80 the prefix is one byte. Two bytes start 80 to BF
// and hold up to 0x3FFF, so 200 gives "80 C8". Three bytes start C0 and hold up to 0x3FFFFF, so
// 0x4000 gives "C0 40 00".
TEST(CodecLengthPrefix, WritesShortestFormAndReadsItBack) {
    const LengthCase cases[] = {
        {0, "00"},         {0x7F, "7F"},         {0x80, "80 80"},
        {0x3FFF, "BF FF"}, {0x4000, "C0 40 00"}, {0x3FFFFF, "FF FF FF"},
        {200, "80 C8"},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        // The 0xEE fill shows the encoder writes exactly the expected count of bytes and nothing
        // past them.
        unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        QelBuffer b = {c.length, nullptr};
        Bytes expected = hex(c.bytes);
        ASSERT_EQ(static_cast<int>(expected.size()), znqbEncodeLength(out, &b));
        EXPECT_EQ(c.bytes, toHex(out, expected.size()));
        EXPECT_EQ(0xEE, out[expected.size()]);

        // Starting from all ones means a decoder that left the length alone could not pass by
        // chance.
        QelBuffer back = {0xFFFFFFFF, nullptr};
        EXPECT_EQ(static_cast<int>(expected.size()), znqbDecodeLength(&back, out));
        EXPECT_EQ(c.length, back.length);
        back.length = 0xFFFFFFFF;
        // The bounded reader gets an end exactly at the prefix's last byte, which proves it reads
        // no byte beyond it.
        EXPECT_EQ(static_cast<int>(expected.size()),
                  znqbDecodeLengthBounded(&back, out, out + expected.size()));
        EXPECT_EQ(c.length, back.length);
    }
}

TEST(CodecLengthPrefix, RefusesLengthAboveLimit) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // 0x400000 is one past the largest three-byte value 0x3FFFFF; it is refused with -1 and the
    // buffer stays untouched.
    QelBuffer b = {0x400000, nullptr};
    EXPECT_EQ(-1, znqbEncodeLength(out, &b));
    EXPECT_EQ("EE EE EE EE", toHex(out, 4));
}

// Wider forms than needed are still read: "80 01" gives 1 and "C0 00 05" gives 5, using 2 and 3
// bytes.
TEST(CodecLengthPrefix, ReaderAcceptsWiderForms) {
    Bytes two = hex("80 01");
    Bytes three = hex("C0 00 05");
    QelBuffer b = {0, nullptr};
    EXPECT_EQ(2, znqbDecodeLength(&b, two.data()));
    EXPECT_EQ(1u, b.length);
    EXPECT_EQ(3, znqbDecodeLength(&b, three.data()));
    EXPECT_EQ(5u, b.length);
}

// A prefix that runs past the end returns 0 and leaves the length as it was, at 77; an empty null
// range does the same.
TEST(CodecLengthPrefix, BoundedReaderStopsAtEnd) {
    // Each prefix is cut one byte short of its size.
    const char* cut[] = {"80", "C0 00", "FF"};
    for (const char* c : cut) {
        SCOPED_TRACE(c);
        Bytes bytes = hex(c);
        QelBuffer b = {77, nullptr};
        EXPECT_EQ(0, znqbDecodeLengthBounded(&b, bytes.data(), bytes.data() + bytes.size()));
        EXPECT_EQ(77u, b.length);
    }
    QelBuffer b = {77, nullptr};
    EXPECT_EQ(0, znqbDecodeLengthBounded(&b, nullptr, nullptr));
}

// A cleared encoder has level -1, meaning no container is open. Its end pointer sits at storage +
// room, and no transform cache holds data.
TEST(CodecIterators, EncodeSetupStartsEmpty) {
    Encoder e(16);
    EXPECT_EQ(0u, znqbGetEncodedLength(&e.iter));
    EXPECT_EQ(-1, e.iter._encodingLevel);
    EXPECT_EQ(nullptr, e.iter.pSetDefDB);
    EXPECT_EQ(e.storage.data() + 16, e.iter._endBufPtr);
    for (const znqbEncodeLevelInfo& level : e.iter.levelInfo) {
        EXPECT_EQ(ZNQB_TRANSFORM_STORAGE_EMPTY, level._setTransformCache.dataInfo);
    }
}

// The payload is the three bytes after the prefix 03; the trailing FF lies outside it, so the
// container ends at data + 4.
TEST(CodecIterators, DecodeSetupOverPrefixedData) {
    Bytes data = hex("03 61 62 63 FF");
    znqbEncBuffer enc = encOf(data);
    znqbDecodeIterator iter;
    znqbClearDecodeIterator(&iter);
    EXPECT_EQ(-1, iter._decodingLevel);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbSetDecodeIteratorBuffer(&iter, &enc));
    EXPECT_EQ(3u, iter._pBuffer.length);
    EXPECT_EQ(data.data() + 1, iter._pBuffer.data);
    EXPECT_EQ(data.data() + 1, iter._curBufPtr);
    EXPECT_EQ(data.data() + 4, iter.levelInfo[0]._endOfContainer);
    EXPECT_EQ(-1, iter._decodingLevel);
}

// A zero-length payload gives null pointers, not pointers into the buffer.
TEST(CodecIterators, DecodeSetupOverEmptyPayload) {
    Bytes data = hex("00");
    znqbEncBuffer enc = encOf(data);
    znqbDecodeIterator iter;
    znqbClearDecodeIterator(&iter);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbSetDecodeIteratorBuffer(&iter, &enc));
    EXPECT_EQ(0u, iter._pBuffer.length);
    EXPECT_EQ(nullptr, iter._pBuffer.data);
    EXPECT_EQ(nullptr, iter._curBufPtr);
    EXPECT_EQ(nullptr, iter.levelInfo[0]._endOfContainer);
}

// "05 61 62" announces 5 bytes where 2 follow. "81 00 01" announces 0x100 after a two-byte prefix,
// with only 1 byte left. Each is refused and the cursor and end stay null.
TEST(CodecIterators, DecodeSetupRefusesPrefixPastTheData) {
    // A prefix that announces more than the data holds, and prefixes cut short.
    const char* hostile[] = {"05 61 62", "80", "C0 00", "81 00 01"};
    for (const char* h : hostile) {
        SCOPED_TRACE(h);
        Bytes data = hex(h);
        znqbEncBuffer enc = encOf(data);
        znqbDecodeIterator iter;
        znqbClearDecodeIterator(&iter);
        EXPECT_EQ(ZNQB_RET_INCOMPLETE_DATA, znqbSetDecodeIteratorBuffer(&iter, &enc));
        EXPECT_EQ(nullptr, iter._curBufPtr);
        EXPECT_EQ(nullptr, iter.levelInfo[0]._endOfContainer);
    }
}

// Without _lengthPrefixed the payload is all 4 bytes. With it, the prefix 03 is stripped, and
// prefix plus payload must equal enc.length exactly, so 3 and 5 are both refused.
TEST(CodecIterators, EncBufferPayloadChecksItsPrefix) {
    Bytes data = hex("03 61 62 63");
    znqbEncBuffer enc = encOf(data);
    QelBuffer out = {0, nullptr};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbGetEncBufferPayload(&out, &enc));
    EXPECT_EQ(4u, out.length);  // not marked: the bytes as they are
    enc._lengthPrefixed = 1;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbGetEncBufferPayload(&out, &enc));
    EXPECT_EQ(3u, out.length);
    EXPECT_EQ(data.data() + 1, out.data);
    enc.length = 3;  // the prefix announces more than the encoding holds
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbGetEncBufferPayload(&out, &enc));
    enc.length = 5;
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbGetEncBufferPayload(&out, &enc));
}

TEST(CodecTables, EveryRowOutsideThePrimitivesRefuses) {
    // Only the rows below ZNQB_DATA_DT_INTEGER are checked here; the primitive rows have their own
    // test.
    for (unsigned type = 0; type < ZNQB_DATA_TYPE_TABLE_SIZE; ++type) {
        if (type >= ZNQB_DATA_DT_INTEGER) {
            continue;
        }
        SCOPED_TRACE(type);
        const znqbDataTypeEntry& row = znqbDataTypeTable[type];
        EXPECT_EQ(type, row.dataType);
        Encoder e(16);
        int64_t value = 5;
        Bytes data = hex("20 05");
        znqbEncBuffer enc = encOf(data);
        // NO_DATA encodes and decodes as a no-op success. Every other row below the primitives
        // refuses both ways. In all cases nothing is written and the value stays 5.
        if (type == ZNQB_DATA_DT_NO_DATA) {
            EXPECT_EQ(ZNQB_RET_SUCCESS, row.encode(&e.iter, &value));
            EXPECT_EQ(ZNQB_RET_SUCCESS, row.decode(&enc, &value));
        } else {
            EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, row.encode(&e.iter, &value));
            EXPECT_EQ(ZNQB_RET_UNSUPPORTED_DECODE_TYPE, row.decode(&enc, &value));
        }
        EXPECT_EQ(0u, znqbGetEncodedLength(&e.iter));
        EXPECT_EQ(5, value);
        // Rows from OPAQUE to SERIES are containers. Only row 0, the containers and UNKNOWN have a
        // name among these rows.
        bool container = type >= ZNQB_DATA_DT_OPAQUE && type <= ZNQB_DATA_DT_SERIES;
        EXPECT_EQ(container ? ZNQB_LENGTH_CLASS_CONTAINER : ZNQB_LENGTH_CLASS_NONE,
                  row.lengthClass);
        bool named = type == 0 || container || type == ZNQB_DATA_DT_UNKNOWN;
        EXPECT_EQ(named, row.name != nullptr);
    }
}

TEST(CodecTables, PrimitiveRows) {
    struct Row {
        uint8_t type;
        uint32_t maxEncodedLength;
        uint8_t lengthClass;
        const char* name;
    };
    // Each primitive row's index equals its type, and among these rows only BUFFER has length
    // class 1.
    const Row rows[] = {
        {33, 10, 0, "ZNQB_DATA_DT_INTEGER"},  {34, 10, 0, "ZNQB_DATA_DT_UNSIGNED_INTEGER"},
        {35, 10, 0, "ZNQB_DATA_DT_FLOAT"},    {36, 11, 0, "ZNQB_DATA_DT_REAL"},
        {37, 4, 0, "ZNQB_DATA_DT_DATE"},      {38, 6, 0, "ZNQB_DATA_DT_TIME"},
        {39, 11, 0, "ZNQB_DATA_DT_DATETIME"}, {40, 3, 1, "ZNQB_DATA_DT_BUFFER"},
    };
    for (const Row& r : rows) {
        const znqbDataTypeEntry& row = znqbDataTypeTable[r.type];
        EXPECT_EQ(r.type, row.dataType);
        EXPECT_EQ(r.maxEncodedLength, row.maxEncodedLength);
        EXPECT_EQ(r.lengthClass, row.lengthClass);
        EXPECT_STREQ(r.name, row.name);
    }
    // The map's largest encoding is ZNQB_MAX_LENGTH plus 3, the size of the widest prefix.
    EXPECT_EQ(ZNQB_MAX_LENGTH + 3, znqbDataTypeTable[ZNQB_DATA_DT_MAP].maxEncodedLength);
    // Past the table the lookup gives null instead of reading out of range.
    EXPECT_EQ(nullptr, znqbDataTypeRow(ZNQB_DATA_TYPE_TABLE_SIZE));
    EXPECT_EQ(&znqbDataTypeTable[40], znqbDataTypeRow(40));
}

TEST(CodecAssertions, BrokenPreconditionAbortsWithItsText) {
    int64_t v = 1;
    // A broken precondition aborts, and the message names the failed condition, the source file
    // and a line.
    EXPECT_DEATH(znqbEncodeInt(nullptr, &v),
                 "Fatal Error: iter != nullptr \\(file znqbPrimitiveEncoders.cpp, line [0-9]+\\)");
}

}  // namespace
