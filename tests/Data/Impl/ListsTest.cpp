// Element lists and field lists: byte forms, codes, roll-back and decoding,
// and decoding hostile container bytes of every kind.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "Data/Impl/znqbVector.h"
#include "tests/Data/Impl/CodecTestUtil.h"

using namespace codectest;

namespace {

// The name points at the literal itself without copying, and its length excludes the terminator.
// "" gives length 0 with non-null data.
znqbElement element(const char* name, uint8_t type) {
    znqbElement e = {};
    e.name = {static_cast<uint32_t>(std::strlen(name)),
              reinterpret_cast<unsigned char*>(const_cast<char*>(name))};
    e.dataType = type;
    return e;
}

// Zero-initialised, so encData is empty and the field carries no pre-encoded value.
znqbField field(int16_t id, uint8_t type) {
    znqbField f = {};
    f.fieldId = id;
    f.dataType = type;
    return f;
}

TEST(CodecElementList, CodeForms) {
    struct CodeCase {
        uint8_t type;
        znqbCode code;
        znqbRet ret;
        const char* bytes;
    };
    // An element is a name prefix, the name ("01 41" is "A"), a type byte, then the value. A
    // buffer code has type byte A8, which is the buffer type 0x28 with the high bit set, and then
    // a length-prefixed one-byte value ("80 01 05").
    const CodeCase cases[] = {
        {ZNQB_DATA_DT_INTEGER, 0, ZNQB_RET_SUCCESS, "01 41 21 00"},
        {ZNQB_DATA_DT_INTEGER, 30, ZNQB_RET_SUCCESS, "01 41 21 1E"},
        {ZNQB_DATA_DT_BUFFER, 5, ZNQB_RET_SUCCESS, "01 41 A8 80 01 05"},
        {ZNQB_DATA_DT_BUFFER, 0, ZNQB_RET_SUCCESS, "01 41 A8 00"},
        {ZNQB_DATA_DT_UNKNOWN, 0, ZNQB_RET_SUCCESS, "01 41 A0 00"},
        {ZNQB_DATA_DT_UNKNOWN, 1, ZNQB_RET_INVALID_VALUE, ""},
        {ZNQB_DATA_DT_MAP, 0, ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, ""},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        Encoder e;
        znqbElementList list = {};
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeElementListInit(&e.iter, &list));
        znqbElement el = element("A", c.type);
        EXPECT_EQ(c.ret, znqbEncodeElementAsCode(&e.iter, &el, c.code));
        // On an invalid code the element stays open in WAIT_COMPLETE. Completing it with false
        // rolls it back, so the list ends with no bytes at all.
        if (c.ret == ZNQB_RET_INVALID_VALUE) {
            EXPECT_EQ(ZNQB_EIS_WAIT_COMPLETE, e.iter.levelInfo[0]._encodingState);
            EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementComplete(&e.iter, false));
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementListComplete(&e.iter, true));
        EXPECT_EQ(c.bytes, e.writtenHex());
        // Refused codes left no bytes to read back.
        if (c.ret != ZNQB_RET_SUCCESS) {
            continue;
        }
        // The code travels as an ordinary value and reads back as a code.
        Bytes out = e.written();
        znqbDecodeIterator d;
        decodeOver(&d, out);
        znqbElementList back = {};
        // decodeOver sets up an unprefixed payload; DECODE_ENTRIES means the list has entries to
        // walk.
        ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeElementList(&d, &back));
        znqbElement got = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeElement(&d, &got));
        EXPECT_EQ(c.type, got.dataType);
        EXPECT_EQ("41", toHex(got.name.data, got.name.length));
        QelBuffer b = {};
        if (c.type == ZNQB_DATA_DT_BUFFER) {
            // The decode call returns the code itself, and that must equal the one written.
            EXPECT_EQ(c.code, znqbDecodeBuffer(&got.encData, &b));
        } else {
            int64_t v = 1;
            EXPECT_EQ(c.code, znqbDecodeInt(&got.encData, &v));
        }
    }
}

TEST(CodecElementList, ValuesBothWays) {
    Encoder e;
    znqbElementList list = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeElementListInit(&e.iter, &list));
    // An empty name with no data encodes as "00 00": a zero name length and a zero type byte.
    znqbElement none = element("", ZNQB_DATA_DT_NO_DATA);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElement(&e.iter, &none, nullptr));
    znqbElement integer = element("I", ZNQB_DATA_DT_INTEGER);
    int64_t v = 128;
    // 128 takes the three bytes 40 00 80 after its type byte 21.
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElement(&e.iter, &integer, &v));
    // Pre-encoded: a buffer as it stands, a container given a prefix.
    Bytes buffer = hex("02 68 69");
    znqbElement pre = element("B", ZNQB_DATA_DT_BUFFER);
    // A pre-encoded buffer already carries its own prefix 02, so it is copied unchanged after type
    // byte A8.
    pre.encData = encOf(buffer);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElement(&e.iter, &pre, nullptr));
    Bytes fieldList = hex("80 01 20 09");
    znqbElement container = element("F", ZNQB_DATA_DT_FIELD_LIST);
    // A pre-encoded container gets a one-byte prefix 04 in front of its four bytes, and its type
    // byte is set to 83.
    container.encData = encOf(fieldList);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElement(&e.iter, &container, nullptr));
    // Three steps: a primitive, a nested empty list, no value.
    znqbElement real = element("R", ZNQB_DATA_DT_REAL);
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &real, 0));
    znqbReal r = {11, 12345};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeReal(&e.iter, &r));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementComplete(&e.iter, true));
    znqbElement nested = element("L", ZNQB_DATA_DT_ELEMENT_LIST);
    // With a max size of 0 the nested list reserves the three-byte prefix, so the empty list
    // appears as "C0 00 00".
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &nested, 0));
    znqbElementList inner = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeElementListInit(&e.iter, &inner));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementListComplete(&e.iter, true));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementComplete(&e.iter, true));
    znqbElement empty = element("N", ZNQB_DATA_DT_NO_DATA);
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &empty, 0));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementComplete(&e.iter, true));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementListComplete(&e.iter, true));
    EXPECT_EQ(
        "00 00 "
        "01 49 21 40 00 80 "
        "01 42 A8 02 68 69 "
        "01 46 83 04 80 01 20 09 "
        "01 52 24 4B 30 39 "
        "01 4C 84 C0 00 00 "
        "01 4E 00",
        e.writtenHex());

    Bytes out = e.written();
    znqbDecodeIterator d;
    decodeOver(&d, out);
    znqbElementList back = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeElementList(&d, &back));
    // The outer list's encodedData spans every written byte, because decodeOver gave no prefix.
    EXPECT_EQ(out.size(), back.encodedData.length);
    struct Expected {
        const char* name;
        uint8_t type;
        const char* value;
    };
    const Expected expected[] = {
        {"", 0, nullptr},
        {"I", ZNQB_DATA_DT_INTEGER, "40 00 80"},
        {"B", ZNQB_DATA_DT_BUFFER, "02 68 69"},
        {"F", ZNQB_DATA_DT_FIELD_LIST, "04 80 01 20 09"},
        {"R", ZNQB_DATA_DT_REAL, "4B 30 39"},
        {"L", ZNQB_DATA_DT_ELEMENT_LIST, "C0 00 00"},
        {"N", 0, nullptr},
    };
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.name);
        znqbElement got = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeElement(&d, &got));
        EXPECT_EQ(x.name,
                  std::string(reinterpret_cast<const char*>(got.name.data), got.name.length));
        // An empty name decodes with null data, not a pointer into the buffer.
        EXPECT_EQ(std::strlen(x.name) == 0, got.name.data == nullptr);
        EXPECT_EQ(x.type, got.dataType);
        if (x.value != nullptr) {
            EXPECT_EQ(x.value, toHex(got.encData._data, got.encData.length));
            // The cursor stops at the value's start, so a nested container can be decoded from
            // right there.
            EXPECT_EQ(got.encData._data, d._curBufPtr);
        }
        if (x.type == ZNQB_DATA_DT_ELEMENT_LIST) {
            // The nested list decodes right here, past its prefix.
            znqbElementList l = {};
            ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeElementList(&d, &l));
            EXPECT_EQ(0u, l.encodedData.length);
            znqbElement none2 = {};
            // The end of the nested list returns to the outer level, and the next call reads "N"
            // from the outer list.
            EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeElement(&d, &none2));
        }
    }
    znqbElement got = {};
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeElement(&d, &got));
    // After the outer end the level is back at -1, as before decoding began.
    EXPECT_EQ(-1, d._decodingLevel);
}

TEST(CodecElementList, Refusals) {
    Encoder e;
    znqbElementList list = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeElementListInit(&e.iter, &list));
    // A type without a form: nothing written, the list goes on.
    znqbElement nine = element("X", 9);
    Bytes anything = hex("20 01");
    nine.encData = encOf(anything);
    // An unsupported type is refused before anything is written. The state stays ENTRIES, so no
    // completion call is needed.
    EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, znqbEncodeElement(&e.iter, &nine, nullptr));
    EXPECT_EQ(ZNQB_EIS_ENTRIES, e.iter.levelInfo[0]._encodingState);
    // A started primitive element completed without its value.
    znqbElement integer = element("I", ZNQB_DATA_DT_INTEGER);
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &integer, 0));
    // A primitive element opened with init but given no value cannot complete as success, and then
    // needs complete(false) to roll back.
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbEncodeElementComplete(&e.iter, true));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementComplete(&e.iter, false));
    // A started element without value that got bytes anyway.
    znqbElement none = element("N", ZNQB_DATA_DT_NO_DATA);
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &none, 0));
    *e.iter._curBufPtr++ = 0x00;
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbEncodeElementComplete(&e.iter, true));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementComplete(&e.iter, false));
    // ElementInit with a type without a form must be completed with failure.
    EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, znqbEncodeElementInit(&e.iter, &nine, 0));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementComplete(&e.iter, false));
    // A container mark too narrow for its content.
    znqbElement wide = element("W", ZNQB_DATA_DT_FIELD_LIST);
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &wide, 100));
    // A max size of 100 gets a one-byte mark, which holds at most 127, so 128 bytes cannot fit.
    std::memset(e.iter._curBufPtr, 0, 128);
    e.iter._curBufPtr += 128;
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, znqbEncodeElementComplete(&e.iter, true));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementComplete(&e.iter, false));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementListComplete(&e.iter, true));
    // Every failure above was rolled back completely, so the list ends with no bytes.
    EXPECT_EQ("", e.writtenHex());

    // A name that does not fit leaves the list usable.
    Encoder tight(3);
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeElementListInit(&tight.iter, &list));
    // With 3 bytes of room, the name "name" needs 5 bytes for itself alone. The unnamed entry fits
    // exactly as "00 21 00".
    znqbElement named = element("name", ZNQB_DATA_DT_INTEGER);
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, znqbEncodeElementAsCode(&tight.iter, &named, 0));
    EXPECT_EQ(ZNQB_EIS_ENTRIES, tight.iter.levelInfo[0]._encodingState);
    znqbElement shortName = element("", ZNQB_DATA_DT_INTEGER);
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementAsCode(&tight.iter, &shortName, 0));
    EXPECT_EQ("00 21 00", tight.writtenHex());
}

TEST(CodecFieldList, FicForms) {
    struct Fic {
        int16_t id;
        uint8_t type;
        const char* bytes;
    };
    // A two-byte FIC holds ids 0 to 8191 ("9F FF"); 8192, negatives and 32767 need three bytes.
    // The 0x20 bit marks a length-prefixed value: buffer id 300 gives "A1 2C", which is 0x12C with
    // that bit.
    const Fic cases[] = {
        {8191, ZNQB_DATA_DT_INTEGER, "9F FF 20 05"},
        {0, ZNQB_DATA_DT_INTEGER, "80 00 20 05"},
        {8192, ZNQB_DATA_DT_INTEGER, "C0 20 00 20 05"},
        {-1, ZNQB_DATA_DT_INTEGER, "CF FF FF 20 05"},
        {-1, ZNQB_DATA_DT_BUFFER, "DF FF FF 01 05"},
        {300, ZNQB_DATA_DT_BUFFER, "A1 2C 01 05"},
        {32767, ZNQB_DATA_DT_INTEGER, "C0 7F FF 20 05"},
    };
    for (const Fic& c : cases) {
        SCOPED_TRACE(c.bytes);
        Encoder e;
        znqbFieldList list = {};
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &list));
        znqbField f = field(c.id, c.type);
        int64_t five = 5;
        unsigned char byte = 5;
        QelBuffer one = {1, &byte};
        const void* value = c.type == ZNQB_DATA_DT_BUFFER ? static_cast<const void*>(&one)
                                                          : static_cast<const void*>(&five);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &f, value));
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
        EXPECT_EQ(c.bytes, e.writtenHex());

        Bytes out = e.written();
        znqbDecodeIterator d;
        decodeOver(&d, out);
        znqbFieldList back = {};
        ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &back));
        znqbField got = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &got));
        EXPECT_EQ(c.id, got.fieldId);
        // Field lists carry no type, so a decoded field reads as UNKNOWN. Only _lengthPrefixed
        // tells the buffer form apart.
        EXPECT_EQ(ZNQB_DATA_DT_UNKNOWN, got.dataType);
        EXPECT_EQ(c.type == ZNQB_DATA_DT_BUFFER ? 1 : 0, got.encData._lengthPrefixed);
        // The decoder stops at the value's start, as it does for elements.
        EXPECT_EQ(got.encData._data, d._curBufPtr);
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d, &got));
    }
    // The low nibble of a 3-byte FIC is not read.
    Bytes odd = hex("C5 00 0A 20 05");
    znqbDecodeIterator d;
    decodeOver(&d, odd);
    znqbFieldList back = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &back));
    znqbField got = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &got));
    // "C5 00 0A" reads as id 10, so the 5 in the low nibble is ignored.
    EXPECT_EQ(10, got.fieldId);
}

TEST(CodecFieldList, CodeForms) {
    struct CodeCase {
        uint8_t type;
        znqbCode code;
        znqbRet ret;
        const char* bytes;
    };
    // The integer code is a single byte after the FIC. Buffer and UNKNOWN code 0 are both a
    // prefixed FIC with a zero length. A failing code leaves only field 1's "80 01 20 01".
    const CodeCase cases[] = {
        {ZNQB_DATA_DT_BUFFER, 0, ZNQB_RET_SUCCESS, "A0 07 00"},
        {ZNQB_DATA_DT_BUFFER, 5, ZNQB_RET_SUCCESS, "A0 07 80 01 05"},
        {ZNQB_DATA_DT_INTEGER, 5, ZNQB_RET_SUCCESS, "80 07 05"},
        {ZNQB_DATA_DT_UNKNOWN, 0, ZNQB_RET_SUCCESS, "A0 07 00"},
        {ZNQB_DATA_DT_UNKNOWN, 3, ZNQB_RET_INVALID_VALUE, "80 01 20 01"},
        {ZNQB_DATA_DT_MAP, 0, ZNQB_RET_TYPE_NOT_ALLOWED, "80 01 20 01"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        Encoder e;
        znqbFieldList list = {};
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &list));
        if (c.ret != ZNQB_RET_SUCCESS) {
            // A good field before the failing one must survive its roll-back.
            znqbField first = field(1, ZNQB_DATA_DT_INTEGER);
            int64_t one = 1;
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &first, &one));
        }
        znqbField f = field(7, c.type);
        EXPECT_EQ(c.ret, znqbEncodeFieldAsCode(&e.iter, &f, c.code));
        if (c.ret != ZNQB_RET_SUCCESS) {
            // A refused code keeps the field open in WAIT_COMPLETE until it is rolled back.
            EXPECT_EQ(ZNQB_EIS_WAIT_COMPLETE, e.iter.levelInfo[0]._encodingState);
            EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
        EXPECT_EQ(c.bytes, e.writtenHex());
    }
}

TEST(CodecFieldList, ContainerFieldsAndMarks) {
    struct MarkCase {
        uint16_t maxSize;
        size_t content;
        znqbRet ret;
        const char* head;
    };
    // The max size picks the mark's width: 0 reserves three bytes, 100 one byte and 200 two bytes.
    // 200 bytes of content in a one-byte mark are too large.
    const MarkCase cases[] = {
        {0, 5, ZNQB_RET_SUCCESS, "A0 09 C0 00 05"},
        {100, 5, ZNQB_RET_SUCCESS, "A0 09 05"},
        {200, 5, ZNQB_RET_SUCCESS, "A0 09 80 05"},
        {100, 200, ZNQB_RET_BUFFER_TOO_SMALL, ""},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.head);
        Encoder e(512);
        znqbFieldList list = {};
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &list));
        unsigned char* fieldStart = e.iter._curBufPtr;
        znqbField f = field(9, ZNQB_DATA_DT_ELEMENT_LIST);
        ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeFieldInit(&e.iter, &f, c.maxSize));
        std::memset(e.iter._curBufPtr, 0x00, c.content);
        e.iter._curBufPtr += c.content;
        EXPECT_EQ(c.ret, znqbEncodeFieldComplete(&e.iter, true));
        if (c.ret != ZNQB_RET_SUCCESS) {
            // A failed completion has already moved the cursor back to the field's start, before
            // the explicit roll-back.
            EXPECT_EQ(fieldStart, e.iter._curBufPtr);
            EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
        Bytes out = e.written();
        size_t headSize = hex(c.head).size();
        EXPECT_EQ(c.head, toHex(out.data(), headSize));
        EXPECT_EQ(c.ret == ZNQB_RET_SUCCESS ? headSize + c.content : 0, out.size());
    }
}

TEST(CodecFieldList, FailedFieldRollsBackToItsOwnStart) {
    Encoder e(8);
    znqbFieldList list = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &list));
    znqbField small = field(1, ZNQB_DATA_DT_INTEGER);
    int64_t v = 1;
    // Only 8 bytes: the first fits (FIC + 10 bytes of room is too much)...
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, znqbEncodeField(&e.iter, &small, &v));
    EXPECT_EQ(0u, znqbGetEncodedLength(&e.iter));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
    // ... a code fits; the next field is written where the failed one began.
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldAsCode(&e.iter, &small, 3));
    EXPECT_EQ(ZNQB_RET_TYPE_NOT_ALLOWED,
              znqbEncodeFieldAsCode(&e.iter, &(small = field(2, ZNQB_DATA_DT_VECTOR)), 0));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
    EXPECT_EQ("80 01 03", e.writtenHex());
}

TEST(CodecFieldList, RefusalsKeepTheListUsable) {
    Encoder e;
    znqbFieldList list = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &list));
    znqbField none = field(1, ZNQB_DATA_DT_NO_DATA);
    // NO_DATA cannot be a field. The list stays in FID_DATA and is still usable without a
    // roll-back.
    EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, znqbEncodeField(&e.iter, &none, nullptr));
    EXPECT_EQ(ZNQB_EIS_FID_DATA, e.iter.levelInfo[0]._encodingState);
    // A started primitive completed without its value.
    znqbField integer = field(2, ZNQB_DATA_DT_INTEGER);
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeFieldInit(&e.iter, &integer, 0));
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbEncodeFieldComplete(&e.iter, true));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeFieldInit(&e.iter, &integer, 0));
    int64_t v = 4;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeInt(&e.iter, &v));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldComplete(&e.iter, true));
    // A value the type cannot carry, with plenty of room.
    znqbField date = field(6, ZNQB_DATA_DT_DATE);
    znqbDate march13 = {1, 13, 2024};
    // A date the encoder rejects leaves the field open with room to spare, so only a roll-back
    // clears it.
    EXPECT_EQ(ZNQB_RET_INVALID_VALUE, znqbEncodeField(&e.iter, &date, &march13));
    EXPECT_EQ(ZNQB_EIS_WAIT_COMPLETE, e.iter.levelInfo[0]._encodingState);
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
    // A set id without a set definition database.
    znqbField set = field(3, ZNQB_DATA_SET_ID);
    EXPECT_EQ(ZNQB_RET_NO_SET_DEFINITION, znqbEncodeField(&e.iter, &set, nullptr));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
    // Pre-encoded values of each class.
    Bytes prim = hex("40 00 80");
    znqbField pre = field(4, ZNQB_DATA_DT_INTEGER);
    pre.encData = encOf(prim);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &pre, nullptr));
    Bytes fl = hex("80 01 20 09");
    znqbField cont = field(5, ZNQB_DATA_DT_FIELD_LIST);
    cont.encData = encOf(fl);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &cont, nullptr));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
    // The pre-encoded integer is copied as it stands ("80 04 40 00 80"). The field list gets
    // prefixed form "A0 05" and a prefix 04 before its four bytes.
    EXPECT_EQ("80 02 20 04 80 04 40 00 80 A0 05 04 80 01 20 09", e.writtenHex());

    // An empty list writes nothing and reads back as an empty list.
    Encoder empty;
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&empty.iter, &list));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&empty.iter, true));
    EXPECT_EQ(0u, znqbGetEncodedLength(&empty.iter));
    Bytes none2;
    znqbDecodeIterator d;
    decodeOver(&d, none2);
    // Zero bytes decode as an empty list whose first entry call already reports the end.
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &list));
    znqbField got = {};
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d, &got));
}

TEST(CodecFieldList, NestedListsDecodeWhereTheyStand) {
    // Field 1 holds a field list (field 2 = 7); field 3 is skipped undecoded.
    Bytes bytes = hex("A0 01 04 80 02 20 07 80 03 20 08");
    znqbDecodeIterator d;
    decodeOver(&d, bytes);
    znqbFieldList list = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &list));
    znqbField f = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &f));
    EXPECT_EQ(1, f.fieldId);
    znqbFieldList inner = {};
    // Decoding a field list right after field 1 enters its value; the inner list spans the 4 bytes
    // after the prefix 04.
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &inner));
    EXPECT_EQ(4u, inner.encodedData.length);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &f));
    EXPECT_EQ(2, f.fieldId);
    int64_t v = 0;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeInt(&f.encData, &v));
    EXPECT_EQ(7, v);
    // The inner end returns to the outer list, which goes on with field 3.
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d, &f));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &f));
    EXPECT_EQ(3, f.fieldId);
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d, &f));
}

// Hostile bytes for every decoder: each walk must end in the given status,
// never read outside the bytes (exact-size copies for the sanitizers), and
// give the same status when called again.
struct Hostile {
    const char* what;
    uint8_t container;
    const char* bytes;
    // The status the walk must end in.
    znqbRet status;
};

// Decodes the container's header and then its entries until a status other than success. For maps
// and vectors, a header other than ENTRIES or SUMMARY is returned at once. For the two list kinds,
// the header result is overwritten and the entry calls report any error.
znqbRet walkOnce(uint8_t container, znqbDecodeIterator* d) {
    znqbRet ret;
    switch (container) {
        case ZNQB_DATA_DT_MAP: {
            znqbMap map = {};
            ret = znqbDecodeMap(d, &map);
            if (ret != ZNQB_RET_DECODE_ENTRIES && ret != ZNQB_RET_DECODE_SUMMARY_DATA) {
                return ret;
            }
            znqbMapEntry entry = {};
            while ((ret = znqbDecodeMapEntry(d, &entry)) == ZNQB_RET_SUCCESS) {
            }
            return ret;
        }
        case ZNQB_DATA_DT_VECTOR: {
            znqbVector vector = {};
            ret = znqbDecodeVector(d, &vector);
            if (ret != ZNQB_RET_DECODE_ENTRIES && ret != ZNQB_RET_DECODE_SUMMARY_DATA) {
                return ret;
            }
            znqbVectorEntry entry = {};
            while ((ret = znqbDecodeVectorEntry(d, &entry)) == ZNQB_RET_SUCCESS) {
            }
            return ret;
        }
        case ZNQB_DATA_DT_ELEMENT_LIST: {
            znqbElementList list = {};
            ret = znqbDecodeElementList(d, &list);
            znqbElement el = {};
            while ((ret = znqbDecodeElement(d, &el)) == ZNQB_RET_SUCCESS) {
            }
            return ret;
        }
        default: {
            znqbFieldList list = {};
            ret = znqbDecodeFieldList(d, &list);
            znqbField f = {};
            while ((ret = znqbDecodeField(d, &f)) == ZNQB_RET_SUCCESS) {
            }
            // Only field lists are checked for a repeatable failure, and only for a negative
            // status; a mismatch returns 99, which no case expects.
            if (ret < 0 && znqbDecodeField(d, &f) != ret) {
                return 99;  // a second call must read the same entry again
            }
            return ret;
        }
    }
}

TEST(CodecContainers, HostileBytes) {
    // Each case cuts or overstates one part of the byte form. For example, "80 01" stops after a
    // complete FIC, and "03 21 01 20 05" announces 3 data bytes with none after its entry.
    const Hostile cases[] = {
        {"map: header cut", ZNQB_DATA_DT_MAP, "04", ZNQB_RET_INCOMPLETE_DATA},
        {"map: key field id cut", ZNQB_DATA_DT_MAP, "40 21 00", ZNQB_RET_INCOMPLETE_DATA},
        {"map: summary past end", ZNQB_DATA_DT_MAP, "10 21 05 01", ZNQB_RET_INCOMPLETE_DATA},
        {"map: summary prefix cut", ZNQB_DATA_DT_MAP, "10 21 C0 00", ZNQB_RET_INCOMPLETE_DATA},
        {"map: count hint cut", ZNQB_DATA_DT_MAP, "20 21 C0 00", ZNQB_RET_INCOMPLETE_DATA},
        {"map: extra length missing", ZNQB_DATA_DT_MAP, "00 21 10", ZNQB_RET_INCOMPLETE_DATA},
        {"map: extra past end", ZNQB_DATA_DT_MAP, "00 21 10 80 05 01", ZNQB_RET_INCOMPLETE_DATA},
        {"map: key cut", ZNQB_DATA_DT_MAP, "00 21 01 40 00", ZNQB_RET_INCOMPLETE_DATA},
        {"map: escape key cut", ZNQB_DATA_DT_MAP, "00 21 01 1F", ZNQB_RET_INCOMPLETE_DATA},
        {"map: buffer key past end", ZNQB_DATA_DT_MAP, "00 28 01 05 61", ZNQB_RET_INCOMPLETE_DATA},
        {"map: data past end", ZNQB_DATA_DT_MAP, "03 21 01 20 05 03 00", ZNQB_RET_INCOMPLETE_DATA},
        {"map: data prefix missing", ZNQB_DATA_DT_MAP, "03 21 01 20 05", ZNQB_RET_INCOMPLETE_DATA},
        {"map: key type beyond the table", ZNQB_DATA_DT_MAP, "00 C8 01 20 05",
         ZNQB_RET_INVALID_DATA},
        {"map: well formed", ZNQB_DATA_DT_MAP, "03 21 01 20 05 00 01 20 06 01 00",
         ZNQB_RET_END_OF_CONTAINER},
        {"vector: index cut", ZNQB_DATA_DT_VECTOR, "00 01 80", ZNQB_RET_INCOMPLETE_DATA},
        {"vector: wide index cut", ZNQB_DATA_DT_VECTOR, "00 01 C0 00 00", ZNQB_RET_INCOMPLETE_DATA},
        {"vector: data past end", ZNQB_DATA_DT_VECTOR, "03 01 00 7F", ZNQB_RET_INCOMPLETE_DATA},
        {"vector: summary past end", ZNQB_DATA_DT_VECTOR, "20 09", ZNQB_RET_INCOMPLETE_DATA},
        {"vector: count hint cut", ZNQB_DATA_DT_VECTOR, "40 80", ZNQB_RET_INCOMPLETE_DATA},
        {"vector: well formed", ZNQB_DATA_DT_VECTOR, "63 02 00 00 05 01 00 00",
         ZNQB_RET_END_OF_CONTAINER},
        {"element: name past end", ZNQB_DATA_DT_ELEMENT_LIST, "05 41", ZNQB_RET_INCOMPLETE_DATA},
        {"element: name prefix cut", ZNQB_DATA_DT_ELEMENT_LIST, "80", ZNQB_RET_INCOMPLETE_DATA},
        {"element: type byte missing", ZNQB_DATA_DT_ELEMENT_LIST, "01 41",
         ZNQB_RET_INCOMPLETE_DATA},
        {"element: value missing", ZNQB_DATA_DT_ELEMENT_LIST, "01 41 21", ZNQB_RET_INCOMPLETE_DATA},
        {"element: value cut", ZNQB_DATA_DT_ELEMENT_LIST, "01 41 21 40 00",
         ZNQB_RET_INCOMPLETE_DATA},
        {"element: prefixed value past end", ZNQB_DATA_DT_ELEMENT_LIST, "01 41 A8 05 61",
         ZNQB_RET_INCOMPLETE_DATA},
        {"element: well formed", ZNQB_DATA_DT_ELEMENT_LIST, "00 00 01 41 21 05",
         ZNQB_RET_END_OF_CONTAINER},
        {"field: FIC cut", ZNQB_DATA_DT_FIELD_LIST, "80", ZNQB_RET_INCOMPLETE_DATA},
        {"field: long FIC cut", ZNQB_DATA_DT_FIELD_LIST, "C0 00", ZNQB_RET_INCOMPLETE_DATA},
        {"field: data missing", ZNQB_DATA_DT_FIELD_LIST, "80 01", ZNQB_RET_INCOMPLETE_DATA},
        {"field: tag past end", ZNQB_DATA_DT_FIELD_LIST, "80 01 40 00", ZNQB_RET_INCOMPLETE_DATA},
        {"field: prefixed past end", ZNQB_DATA_DT_FIELD_LIST, "A0 01 05 61",
         ZNQB_RET_INCOMPLETE_DATA},
        {"field: set id without database", ZNQB_DATA_DT_FIELD_LIST, "80 01 05 43 01 05",
         ZNQB_RET_NO_SET_DEFINITION},
        {"field: 2-byte set id cut", ZNQB_DATA_DT_FIELD_LIST, "E8", ZNQB_RET_INCOMPLETE_DATA},
        {"field: well formed", ZNQB_DATA_DT_FIELD_LIST, "80 01 05 A0 02 00",
         ZNQB_RET_END_OF_CONTAINER},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = hex(c.bytes);
        // The bytes are copied into a heap block of exactly their size, so a read one byte past
        // the end hits memory the sanitizer flags. The vector's spare capacity could hide such a
        // read.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        Bytes view(exact.get(), exact.get() + bytes.size());
        znqbDecodeIterator d;
        znqbClearDecodeIterator(&d);
        // The iterator is set up by hand with only a cursor and an end, as decodeOver does, but
        // with _pBuffer left cleared.
        d._curBufPtr = exact.get();
        d.levelInfo[0]._endOfContainer = exact.get() + bytes.size();
        EXPECT_EQ(c.status, walkOnce(c.container, &d));
    }
}

}  // namespace
