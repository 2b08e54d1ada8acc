// Container machinery, maps and vectors: byte forms, roll-back, size marks,
// count hints, depth limits and decoding.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "Data/Impl/znqbVector.h"
#include "tests/Data/Impl/CodecTestUtil.h"

using namespace codectest;

namespace {

// Checks the map and vector codecs by encoding into an Encoder, comparing the hex it wrote, then
// decoding the same bytes with a znqbDecodeIterator and checking each field that comes back. Every
// test follows one protocol: an Init call opens a level, entries are added, and a Complete call
// closes it. A call that fails leaves its level waiting, and completing it with false returns
// ZNQB_RET_ROLLED_BACK and puts the cursor back where that level began. The two helpers point
// records at the caller's Bytes, so that vector must stay alive and unchanged while the record is
// in use. The last three tests pin the limit of 16 nested levels, both when encoding and when
// decoding.
QelBuffer bufferOf(Bytes& bytes) {
    return {static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

// Every other field stays zeroed, so the entry has no flags, no data and no extra data unless the
// caller sets them.
znqbMapEntry mapEntry(uint8_t action, Bytes& key) {
    znqbMapEntry e = {};
    e.action = action;
    e.encKey = encOf(key);
    return e;
}

TEST(CodecCountHint, FormsAndLimit) {
    struct Hint {
        uint32_t value;
        const char* bytes;
    };
    // Each row is one length form of a count hint. Values up to 63 take one byte. Up to 0x3FFF
    // they take two bytes led by 80–BF, so 64 becomes 80 40. Up to 0x3FFFFF they take three bytes
    // led by 40–7F. Up to 0x3FFFFFFF they take four bytes led by C0–FF, the value's low 24 bits
    // following the lead.
    const Hint hints[] = {
        {0, "00"},
        {63, "3F"},
        {64, "80 40"},
        {0x3FFF, "BF FF"},
        {0x4000, "40 40 00"},
        {0x3FFFFF, "7F FF FF"},
        {0x400000, "C0 40 00 00"},
        {0x3FFFFFFF, "FF FF FF FF"},
    };
    // Each value is written once as the count hint and once as the entry index, so one table
    // checks that both share the same forms.
    for (const Hint& h : hints) {
        SCOPED_TRACE(h.bytes);
        // As a vector's count hint (after its header byte 40) and as an index.
        Encoder e;
        znqbVector v = {};
        v.flags = ZNQB_VECTOR_HAS_COUNT_HINT;
        v.countHint = h.value;
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeVectorInit(&e.iter, &v, 0));
        znqbVectorEntry entry = {};
        entry.action = 1;
        entry.index = h.value;
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntry(&e.iter, &entry));
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorComplete(&e.iter, true));
        // For 64 the expected hex is "40 80 40 01 80 40": header, hint, the entry's action byte,
        // then its index.
        EXPECT_EQ(std::string("40 ") + h.bytes + " 01 " + h.bytes, e.writtenHex());

        Bytes bytes = e.written();
        znqbDecodeIterator d;
        decodeOver(&d, bytes);
        znqbVector back = {};
        ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeVector(&d, &back));
        EXPECT_EQ(h.value, back.countHint);
        znqbVectorEntry backEntry = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeVectorEntry(&d, &backEntry));
        EXPECT_EQ(h.value, backEntry.index);
        EXPECT_EQ(1, backEntry.action);
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeVectorEntry(&d, &backEntry));
    }
    // Above the limit: refused, as a count hint (the vector must then be
    // completed with failure) and as an index (the vector stays usable).
    Encoder e;
    znqbVector v = {};
    v.flags = ZNQB_VECTOR_HAS_COUNT_HINT;
    // 0x40000000 is one past 0x3FFFFFFF, the largest value the four-byte form holds.
    v.countHint = 0x40000000;
    EXPECT_EQ(ZNQB_RET_INVALID_ARGUMENT, znqbEncodeVectorInit(&e.iter, &v, 0));
    // The refused Init still leaves level 0 open in the wait-complete state. Only a Complete with
    // false closes it, and nothing stays written.
    EXPECT_EQ(ZNQB_EIS_WAIT_COMPLETE, e.iter.levelInfo[0]._encodingState);
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeVectorComplete(&e.iter, false));
    EXPECT_EQ(0u, znqbGetEncodedLength(&e.iter));

    v.flags = 0;
    // The rolled-back iterator can open a fresh vector at once. With no flags its header is the
    // single byte 00.
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeVectorInit(&e.iter, &v, 0));
    znqbVectorEntry entry = {};
    entry.index = 0x40000000;
    EXPECT_EQ(ZNQB_RET_INVALID_ARGUMENT, znqbEncodeVectorEntry(&e.iter, &entry));
    // Both the one-step call and the Init form refuse the index before writing anything, as the
    // unchanged "00" shows, and the vector stays open.
    EXPECT_EQ(ZNQB_RET_INVALID_ARGUMENT, znqbEncodeVectorEntryInit(&e.iter, &entry, 0));
    EXPECT_EQ("00", e.writtenHex());
    entry.index = 64;
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntry(&e.iter, &entry));
    EXPECT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorComplete(&e.iter, true));
    // Index 64 takes the two-byte form, so the entry reads action 00 followed by 80 40.
    EXPECT_EQ("00 00 80 40", e.writtenHex());
}

TEST(CodecExtraData, LengthForms) {
    struct Extra {
        size_t length;
        znqbRet ret;
        const char* head;
    };
    // An extra-data length under 128 takes one byte. Up to 0x7FFF it takes two bytes with the top
    // bit set, so 128 becomes 80 80. 0x8000 is refused as an invalid value.
    const Extra cases[] = {
        {0, ZNQB_RET_SUCCESS, "10 00"},       {127, ZNQB_RET_SUCCESS, "10 7F"},
        {128, ZNQB_RET_SUCCESS, "10 80 80"},  {0x7FFF, ZNQB_RET_SUCCESS, "10 FF FF"},
        {0x8000, ZNQB_RET_INVALID_VALUE, ""},
    };
    // The key is given already encoded. The map header takes two bytes, so the entry begins at
    // offset 2, where the head is read below.
    Bytes key = hex("20 05");
    for (const Extra& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes extra(c.length, 0x5A);
        // The room must hold the 0x7FFF-byte case plus the header, key and length bytes.
        Encoder e(0x9000);
        znqbMap map = {};
        map.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeMapInit(&e.iter, &map, 0));
        // This pointer is kept to prove that a refused entry leaves the cursor exactly where the
        // entry would have begun.
        unsigned char* entryStart = e.iter._curBufPtr;
        znqbMapEntry entry = mapEntry(0, key);
        entry.flags = ZNQB_ENTRY_HAS_EXTRA_DATA;
        // Gives the record a non-null data pointer even for the zero-length case, which is still
        // expected to write an empty length, "10 00".
        unsigned char none = 0;
        entry.extraData = {static_cast<uint32_t>(extra.size()),
                           extra.empty() ? &none : extra.data()};
        EXPECT_EQ(c.ret, znqbEncodeMapEntry(&e.iter, &entry));
        if (c.ret != ZNQB_RET_SUCCESS) {
            EXPECT_EQ(entryStart, e.iter._curBufPtr);
            EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeMapComplete(&e.iter, false));
            continue;
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
        Bytes out = e.written();
        // The slice is two bytes for the one-byte length forms and three for the two-byte forms,
        // so its width follows the expected text. The leading 10 is action 0 with the extra-data
        // flag carried in the upper half of the action byte.
        std::string head =
            hex(c.head).size() == 2 ? toHex(out.data() + 2, 2) : toHex(out.data() + 2, 3);
        EXPECT_EQ(c.head, head);

        znqbDecodeIterator d;
        decodeOver(&d, out);
        znqbMap back = {};
        ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeMap(&d, &back));
        znqbMapEntry backEntry = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeMapEntry(&d, &backEntry));
        EXPECT_EQ(ZNQB_ENTRY_HAS_EXTRA_DATA, backEntry.flags);
        EXPECT_EQ(c.length, backEntry.extraData.length);
        // A zero length decodes with a null data pointer, even though a non-null one was given
        // when encoding.
        EXPECT_EQ(c.length == 0, backEntry.extraData.data == nullptr);
        // The two key bytes 20 05 are still found whole after the extra data.
        EXPECT_EQ(2u, backEntry.encKey.length);
    }
}

// Each case writes a header only. The first byte holds the flags in its upper half (count hint 20,
// summary 10, key field id 40, remove-all 80) and the entry container type in its lower half. Then
// come the key type, the key field id big-endian (12 34), the summary length and its bytes, and
// the count hint, in that order.
TEST(CodecMap, HeaderForms) {
    struct Header {
        const char* what;
        uint8_t flags;
        uint8_t keyType;
        int16_t keyFieldId;
        uint8_t containerType;
        const char* summary;  // pre-encoded summary bytes, or null
        uint32_t countHint;
        const char* bytes;
    };
    const Header cases[] = {
        {"plain", 0, ZNQB_DATA_DT_INTEGER, 0, ZNQB_DATA_DT_ELEMENT_LIST, nullptr, 0, "04 21"},
        {"count hint", ZNQB_MAP_HAS_COUNT_HINT, ZNQB_DATA_DT_BUFFER, 0, ZNQB_DATA_DT_FIELD_LIST,
         nullptr, 2, "23 28 02"},
        {"no entry data", ZNQB_MAP_HAS_COUNT_HINT, ZNQB_DATA_DT_BUFFER, 0, 0, nullptr, 2,
         "20 28 02"},
        {"summary", ZNQB_MAP_HAS_SUMMARY_DATA | ZNQB_MAP_HAS_COUNT_HINT, ZNQB_DATA_DT_INTEGER, 0,
         ZNQB_DATA_DT_FIELD_LIST, "AA BB CC", 5, "33 21 03 AA BB CC 05"},
        {"key field id and summary",
         ZNQB_MAP_HAS_SUMMARY_DATA | ZNQB_MAP_HAS_KEY_FIELD_ID | ZNQB_MAP_HAS_COUNT_HINT,
         ZNQB_DATA_DT_INTEGER, 0x1234, ZNQB_DATA_DT_FIELD_LIST, "AA BB CC", 5,
         "73 21 12 34 03 AA BB CC 05"},
        {"empty summary", ZNQB_MAP_HAS_SUMMARY_DATA, ZNQB_DATA_DT_INTEGER, 0,
         ZNQB_DATA_DT_FIELD_LIST, "", 0, "13 21 00"},
        {"remove all", ZNQB_MAP_REMOVE_ALL, ZNQB_DATA_DT_INTEGER, 0, ZNQB_DATA_DT_FIELD_LIST,
         nullptr, 0, "83 21"},
    };
    for (const Header& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes summary = c.summary != nullptr ? hex(c.summary) : Bytes();
        // Gives the "empty summary" case a non-null pointer with length 0. That case encodes as a
        // summary length of 00 ("13 21 00").
        unsigned char emptyData = 0;
        znqbMap map = {};
        map.flags = c.flags;
        map.keyPrimitiveType = c.keyType;
        map.keyFieldId = c.keyFieldId;
        map.containerType = c.containerType;
        map.countHint = c.countHint;
        if (c.summary != nullptr) {
            map.encSummaryData = bufferOf(summary);
            if (summary.empty()) {
                map.encSummaryData.data = &emptyData;
            }
        }
        Encoder e;
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeMapInit(&e.iter, &map, 0));
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
        EXPECT_EQ(c.bytes, e.writtenHex());
        // Level -1 means no container is open once the map completes.
        EXPECT_EQ(-1, e.iter._encodingLevel);

        Bytes bytes = e.written();
        znqbDecodeIterator d;
        decodeOver(&d, bytes);
        znqbMap back = {};
        // With a summary, the decoder stops first at the summary so it can be decoded, and reports
        // DECODE_SUMMARY_DATA instead of DECODE_ENTRIES.
        znqbRet expected = (c.flags & ZNQB_MAP_HAS_SUMMARY_DATA) != 0 ? ZNQB_RET_DECODE_SUMMARY_DATA
                                                                      : ZNQB_RET_DECODE_ENTRIES;
        ASSERT_EQ(expected, znqbDecodeMap(&d, &back));
        // Only the low four flag bits are expected back, so flag bits above them are not compared.
        EXPECT_EQ(c.flags & 0x0F, back.flags);
        EXPECT_EQ(c.keyType, back.keyPrimitiveType);
        EXPECT_EQ(c.containerType, back.containerType);
        EXPECT_EQ(c.countHint, back.countHint);
        EXPECT_EQ(c.keyFieldId, back.keyFieldId);
        EXPECT_EQ(summary.size(), back.encSummaryData.length);
        if (!summary.empty()) {
            EXPECT_EQ(c.summary, toHex(back.encSummaryData.data, back.encSummaryData.length));
            // The cursor is left at the first summary byte, ready for the caller to decode the
            // summary in place.
            EXPECT_EQ(back.encSummaryData.data, d._curBufPtr);
        }
        EXPECT_EQ(0u, back.encodedData.length);
        znqbMapEntry entry = {};
        // With no entries, the first entry call reaches the end, closes the map and returns the
        // level to -1.
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeMapEntry(&d, &entry));
        EXPECT_EQ(-1, d._decodingLevel);
    }
}

TEST(CodecMap, EntriesBothWays) {
    // Keys pre-encoded at _data, wholly inline, and split between the two.
    Bytes intKey = hex("20 05");
    Bytes longKey = hex("40 00 80");
    Bytes data = hex("80 02 20 07");  // a field list: field 2 = 7
    Encoder e;
    znqbMap map = {};
    map.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
    map.containerType = ZNQB_DATA_DT_FIELD_LIST;
    // The header comes out as "03 21": field-list entries, integer keys and no flags.
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeMapInit(&e.iter, &map, 0));

    // The one-step entry is written as action, key bytes, a data length of 04, then the four data
    // bytes.
    znqbMapEntry first = mapEntry(1, intKey);
    first.encData = bufferOf(data);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntry(&e.iter, &first));
    // A key whose bytes are all held inline is copied from the record.
    znqbMapEntry inlineKey = {};
    inlineKey.action = 2;
    inlineKey.encKey = encWithHint(intKey, 2);
    // The expected "02 20 05 00" shows the key bytes came from the record itself. The trailing 00
    // is an empty data length, since this entry has no data.
    inlineKey.encKey._data = reinterpret_cast<unsigned char*>(&e);  // never read
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntry(&e.iter, &inlineKey));
    // Leading key byte inline, the rest at _data.
    znqbMapEntry splitKey = mapEntry(1, longKey);
    splitKey.encKey = encWithHint(longKey, 1);
    // The output holds the contiguous bytes 40 00 80, so the split cannot be seen on the wire.
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntry(&e.iter, &splitKey));
    // Three steps: key from a value record, data as a nested field list.
    znqbMapEntry built = {};
    built.action = 1;
    int64_t key = -2;
    // The key is an int64_t value, -2, which the codec writes as 20 FE. With maxSize 0 the data
    // gets the three-byte length mark C0 00 04, holding the length of the four-byte field list
    // that follows it.
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeMapEntryInit(&e.iter, &built, &key, 0));
    znqbFieldList list = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &list));
    znqbField field = {};
    field.fieldId = 2;
    field.dataType = ZNQB_DATA_DT_INTEGER;
    int64_t seven = 7;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &field, &seven));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntryComplete(&e.iter, true));
    // A delete without data leaves one empty length byte.
    znqbMapEntry del = {};
    del.action = 3;
    // The int64_t 7 is reused here as the entry's key, giving 03 20 07.
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeMapEntryInit(&e.iter, &del, &seven, 0));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntryComplete(&e.iter, true));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
    EXPECT_EQ(
        "03 21 "
        "01 20 05 04 80 02 20 07 "
        "02 20 05 00 "
        "01 40 00 80 00 "
        "01 20 FE C0 00 04 80 02 20 07 "
        "03 20 07 00",
        e.writtenHex());

    Bytes out = e.written();
    znqbDecodeIterator d;
    decodeOver(&d, out);
    znqbMap back = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeMap(&d, &back));
    struct Expected {
        uint8_t action;
        const char* key;
        uint32_t dataLength;
    };
    const Expected expected[] = {
        {1, "20 05", 4}, {2, "20 05", 0}, {1, "40 00 80", 0}, {1, "20 FE", 4}, {3, "20 07", 0},
    };
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.key);
        znqbMapEntry entry = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeMapEntry(&d, &entry));
        EXPECT_EQ(x.action, entry.action);
        // Each decoded key is read as one contiguous run of bytes in the buffer, including the key
        // that was split when written.
        EXPECT_EQ(x.key, toHex(entry.encKey._data, entry.encKey.length));
        EXPECT_EQ(x.dataLength, entry.encData.length);
        // The data pointer is null exactly when the length is 0, matching the entries written with
        // a 00 length.
        EXPECT_EQ(x.dataLength == 0, entry.encData.data == nullptr);
        if (x.dataLength != 0) {
            // The cursor stands on the data: the field list decodes there.
            EXPECT_EQ(entry.encData.data, d._curBufPtr);
            znqbFieldList l = {};
            ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &l));
            znqbField f = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &f));
            EXPECT_EQ(2, f.fieldId);
            EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d, &f));
        }
    }
    znqbMapEntry entry = {};
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeMapEntry(&d, &entry));
}

TEST(CodecMap, SummaryEncodedInPlace) {
    Encoder e;
    znqbMap map = {};
    map.flags = ZNQB_MAP_HAS_SUMMARY_DATA | ZNQB_MAP_HAS_COUNT_HINT;
    map.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
    map.containerType = ZNQB_DATA_DT_FIELD_LIST;
    map.countHint = 1;
    // With the summary flag set, Init returns ENCODE_SUMMARY_DATA instead of CONTAINER_OPENED, so
    // the summary must be written before any entry.
    ASSERT_EQ(ZNQB_RET_ENCODE_SUMMARY_DATA, znqbEncodeMapInit(&e.iter, &map, 0));
    znqbFieldList summary = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &summary));
    znqbField field = {};
    field.fieldId = 1;
    field.dataType = ZNQB_DATA_DT_INTEGER;
    int64_t v = 9;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &field, &v));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
    // Closing the summary returns CONTAINER_OPENED, which opens the map for entries. The output
    // puts the summary behind the three-byte mark C0 00 04, with the count hint 01 after it.
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeMapSummaryDataComplete(&e.iter, true));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
    EXPECT_EQ("33 21 C0 00 04 80 01 20 09 01", e.writtenHex());

    Bytes out = e.written();
    znqbDecodeIterator d;
    decodeOver(&d, out);
    znqbMap back = {};
    ASSERT_EQ(ZNQB_RET_DECODE_SUMMARY_DATA, znqbDecodeMap(&d, &back));
    // The mark's value, 4, comes back as the summary length.
    EXPECT_EQ(4u, back.encSummaryData.length);
    EXPECT_EQ(1u, back.countHint);
    znqbFieldList l = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &l));
    znqbField f = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d, &f));
    EXPECT_EQ(1, f.fieldId);
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d, &f));
    znqbMapEntry entry = {};
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeMapEntry(&d, &entry));

    // A summary given up drops its mark; only failure completes the map.
    Encoder dropped;
    ASSERT_EQ(ZNQB_RET_ENCODE_SUMMARY_DATA, znqbEncodeMapInit(&dropped.iter, &map, 0));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeMapSummaryDataComplete(&dropped.iter, false));
    // Only the header "33 21" remains. Both the mark reserved for the summary and the count hint
    // are gone.
    EXPECT_EQ("33 21", dropped.writtenHex());
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeMapComplete(&dropped.iter, false));
    EXPECT_EQ(0u, znqbGetEncodedLength(&dropped.iter));
}

TEST(CodecMap, EntryRollBacks) {
    Bytes key = hex("20 05");
    struct Step {
        const char* what;
        uint8_t containerType;
        uint16_t maxSize;
        size_t written;  // bytes written as the entry's data
        znqbRet ret;
    };
    // Each case opens an entry with Init, writes c.written bytes into the buffer as its data, then
    // completes it. A maxSize of 100 chooses a one-byte mark, which holds at most 127. A maxSize
    // of 0 chooses a three-byte mark.
    const Step cases[] = {
        {"no data, nothing written", 0, 0, 0, ZNQB_RET_SUCCESS},
        {"no data, one byte written", 0, 0, 1, ZNQB_RET_INVALID_VALUE},
        {"mark of 1 byte overflowed", ZNQB_DATA_DT_FIELD_LIST, 100, 200, ZNQB_RET_BUFFER_TOO_SMALL},
        {"mark of 1 byte filled", ZNQB_DATA_DT_FIELD_LIST, 100, 127, ZNQB_RET_SUCCESS},
        {"mark of 3 bytes", ZNQB_DATA_DT_FIELD_LIST, 0, 5, ZNQB_RET_SUCCESS},
    };
    for (const Step& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder e(512);
        znqbMap map = {};
        map.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
        map.containerType = c.containerType;
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeMapInit(&e.iter, &map, 0));
        unsigned char* entryStart = e.iter._curBufPtr;
        znqbMapEntry entry = mapEntry(1, key);
        ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA,
                  znqbEncodeMapEntryInit(&e.iter, &entry, nullptr, c.maxSize));
        // Only the count of bytes matters to the outcome. memset fills them and the cursor is
        // advanced by hand, as an encoder call would.
        std::memset(e.iter._curBufPtr, 0x20, c.written);
        e.iter._curBufPtr += c.written;
        // 200 bytes overflow a one-byte mark. With container type 0 the entry may carry no data,
        // so even one byte is an invalid value.
        ASSERT_EQ(c.ret, znqbEncodeMapEntryComplete(&e.iter, true));
        if (c.ret != ZNQB_RET_SUCCESS) {
            // The failure also removes the action byte and key already written, so the cursor is
            // back at the entry's start.
            EXPECT_EQ(entryStart, e.iter._curBufPtr);
            EXPECT_EQ(ZNQB_EIS_WAIT_COMPLETE, e.iter.levelInfo[0]._encodingState);
            EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeMapEntryComplete(&e.iter, false));
        }
        // The map goes on after the entry either way.
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntry(&e.iter, &entry));
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
        Bytes out = e.written();
        if (c.containerType == 0 && c.ret == ZNQB_RET_SUCCESS) {
            // With no container type, an entry is only its action and key, with no length byte:
            // "01 20 05" twice.
            EXPECT_EQ("00 21 01 20 05 01 20 05", toHex(out));
        }
        if (c.maxSize == 0 && c.ret == ZNQB_RET_SUCCESS && c.containerType != 0) {
            // The three-byte mark records the 5 bytes written as C0 00 05.
            EXPECT_EQ("03 21 01 20 05 C0 00 05", toHex(out.data(), 8));
        }
        if (c.maxSize == 100 && c.ret == ZNQB_RET_SUCCESS) {
            // 127 bytes fill the one-byte mark exactly: 7F.
            EXPECT_EQ("03 21 01 20 05 7F", toHex(out.data(), 6));
        }
    }
}

TEST(CodecMap, RoomFailuresRollBack) {
    Bytes key = hex("20 05");
    Bytes data = hex("80 02 20 07");
    // Every room short of the whole map fails somewhere and can be rolled back.
    for (size_t room = 1; room < 14; ++room) {
        SCOPED_TRACE(room);
        Encoder e(room);
        znqbMap map = {};
        map.flags = ZNQB_MAP_HAS_COUNT_HINT;
        map.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
        map.containerType = ZNQB_DATA_DT_FIELD_LIST;
        map.countHint = 1;
        // Init can fail on its own when the room cannot hold the header "23 21 01". That failure
        // takes the same roll-back path below.
        znqbRet ret = znqbEncodeMapInit(&e.iter, &map, 0);
        if (ret == ZNQB_RET_CONTAINER_OPENED) {
            znqbMapEntry entry = mapEntry(1, key);
            entry.encData = bufferOf(data);
            ret = znqbEncodeMapEntry(&e.iter, &entry);
            if (ret == ZNQB_RET_SUCCESS) {
                EXPECT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
                EXPECT_EQ("23 21 01 01 20 05 04 80 02 20 07", e.writtenHex());
                continue;
            }
        }
        EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, ret);
        // Whichever call failed, completing the map with false empties the buffer and closes level
        // 0.
        EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeMapComplete(&e.iter, false));
        EXPECT_EQ(0u, znqbGetEncodedLength(&e.iter));
        EXPECT_EQ(-1, e.iter._encodingLevel);
    }
}

TEST(CodecMap, DecodeEdges) {
    // No bytes: no data, and no level left open.
    Bytes empty;
    znqbDecodeIterator d;
    decodeOver(&d, empty);
    znqbMap map = {};
    // With no bytes the decoder reports NO_DATA before opening any level.
    EXPECT_EQ(ZNQB_RET_NO_DATA, znqbDecodeMap(&d, &map));
    EXPECT_EQ(-1, d._decodingLevel);
    // A key type without a form: the header decodes, the entry is refused.
    Bytes unknownKey = hex("00 20 01 00");
    decodeOver(&d, unknownKey);
    // The header alone is accepted. The refusal comes only when the first entry's key has to be
    // read with that type.
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeMap(&d, &map));
    znqbMapEntry entry = {};
    EXPECT_EQ(ZNQB_RET_INVALID_DATA, znqbDecodeMapEntry(&d, &entry));
    // Key types from the wire beyond the table.
    Bytes wildKey = hex("00 C8 01 20 05");
    decodeOver(&d, wildKey);
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeMap(&d, &map));
    // A key type byte of C8 from the wire is also refused, as INVALID_DATA, at the first entry.
    EXPECT_EQ(ZNQB_RET_INVALID_DATA, znqbDecodeMapEntry(&d, &entry));
    // An entry with flag 1 written without extra data decodes without it.
    Encoder e;
    znqbMap plain = {};
    plain.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeMapInit(&e.iter, &plain, 0));
    Bytes key = hex("20 05");
    znqbMapEntry flagged = mapEntry(1, key);
    flagged.flags = ZNQB_ENTRY_HAS_EXTRA_DATA;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapEntry(&e.iter, &flagged));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeMapComplete(&e.iter, true));
    // On the wire the flag is dropped: the action byte is 01 without the extra-data bit, so no
    // extra data is decoded.
    EXPECT_EQ("00 21 01 20 05", e.writtenHex());
}

TEST(CodecVector, FormsBothWays) {
    Encoder e;
    znqbVector v = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeVectorInit(&e.iter, &v, 0));
    znqbVectorEntry entry = {};
    entry.action = 1;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntry(&e.iter, &entry));
    entry.flags = ZNQB_ENTRY_HAS_EXTRA_DATA;  // without data: written cleared
    entry.index = 63;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntry(&e.iter, &entry));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorComplete(&e.iter, true));
    // The header 00 is followed by two entries, each an action byte and an index: 01 00, then 01
    // 3F.
    EXPECT_EQ("00 01 00 01 3F", e.writtenHex());

    Encoder one(1);
    // One byte of room is not enough for this Init. The failed Init must still be completed with
    // false.
    EXPECT_EQ(ZNQB_RET_BUFFER_TOO_SMALL, znqbEncodeVectorInit(&one.iter, &v, 0));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeVectorComplete(&one.iter, false));

    Encoder hinted;
    znqbVector h = {};
    h.flags = ZNQB_VECTOR_HAS_COUNT_HINT;
    h.countHint = 0x4000;
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeVectorInit(&hinted.iter, &h, 0));
    // After the header 40, the count hint 0x4000 takes the three-byte form 40 40 00.
    EXPECT_EQ("40 40 40 00", hinted.writtenHex());
}

TEST(CodecVector, EntriesWithData) {
    Encoder e;
    znqbVector v = {};
    v.containerType = ZNQB_DATA_DT_FIELD_LIST;
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeVectorInit(&e.iter, &v, 0));
    znqbVectorEntry entry = {};
    entry.action = 1;
    unsigned char none = 0;
    // Empty but non-null data is written as a length of 00, giving "01 00 00".
    entry.encData = {0, &none};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntry(&e.iter, &entry));
    Bytes data = hex("80 01 20 09");
    entry.encData = bufferOf(data);
    entry.index = 1;
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntry(&e.iter, &entry));
    // Actions 3 and 5 may leave their data out; others get an empty mark.
    for (uint8_t action : {3, 5, 1}) {
        entry.action = action;
        entry.index = action;
        // maxSize is 0. Actions 3 and 5 come out as action and index only ("03 03", "05 05"),
        // while action 1 gets the three-byte mark C0 00 00.
        ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeVectorEntryInit(&e.iter, &entry, 0));
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorEntryComplete(&e.iter, true));
    }
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeVectorComplete(&e.iter, true));
    EXPECT_EQ("03 01 00 00 01 01 04 80 01 20 09 03 03 00 05 05 00 01 01 C0 00 00", e.writtenHex());

    Bytes out = e.written();
    znqbDecodeIterator d;
    decodeOver(&d, out);
    znqbVector back = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeVector(&d, &back));
    EXPECT_EQ(ZNQB_DATA_DT_FIELD_LIST, back.containerType);
    const uint32_t lengths[] = {0, 4, 0, 0, 0};
    for (uint32_t length : lengths) {
        znqbVectorEntry got = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeVectorEntry(&d, &got));
        EXPECT_EQ(length, got.encData.length);
        // Length 0 decodes with null data, both for the entries with a 00 length and for those
        // with no length byte at all.
        EXPECT_EQ(length == 0, got.encData.data == nullptr);
    }
    znqbVectorEntry got = {};
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeVectorEntry(&d, &got));

    Bytes empty;
    decodeOver(&d, empty);
    EXPECT_EQ(ZNQB_RET_NO_DATA, znqbDecodeVector(&d, &back));
    Bytes header = hex("00");
    // A lone header byte 00 opens a vector with no flags, no container type and no entries, so the
    // first entry call reaches the end.
    decodeOver(&d, header);
    EXPECT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeVector(&d, &back));
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeVectorEntry(&d, &got));
}

TEST(CodecLevels, SixteenLevelsAndNoMore) {
    // 16 nested element lists, each the value of an element of the one above.
    Encoder e(1024);
    znqbElementList lists[17] = {};
    znqbElement element = {};
    element.dataType = ZNQB_DATA_DT_ELEMENT_LIST;
    // These loops fill levels 0 to 15, the most allowed.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeElementListInit(&e.iter, &lists[i]));
        // The innermost list gets no element inside the loop. Its element is opened separately
        // below.
        if (i < 15) {
            ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &element, 0));
        }
    }
    EXPECT_EQ(15, e.iter._encodingLevel);
    // A 17th container is refused; the 16th level can still be rolled back.
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeElementInit(&e.iter, &element, 0));
    znqbElementList extra = {};
    EXPECT_EQ(ZNQB_RET_TOO_DEEP, znqbEncodeElementListInit(&e.iter, &extra));
    EXPECT_EQ(15, e.iter._encodingLevel);
    // Level 15 is undone innermost first: its element, then its list.
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementComplete(&e.iter, false));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeElementListComplete(&e.iter, false));
    for (int i = 14; i >= 0; --i) {
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementComplete(&e.iter, true));
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeElementListComplete(&e.iter, true));
    }
    EXPECT_EQ(-1, e.iter._encodingLevel);
    // Once the 16th level is rolled back, each of the 15 remaining levels contributes five bytes,
    // 75 in all.
    EXPECT_EQ(15u * 5, e.written().size());
}

TEST(CodecLevels, DecodingRefusesA17thLevel) {
    // 16 elements, each holding the next element list: 17 lists deep.
    Bytes inner;
    for (int i = 0; i < 16; ++i) {
        // Each wrap is 00, 84 and a one-byte length of the bytes it wraps. The innermost length is
        // 0 and the outermost 45 (15 × 3), so the total is 48 bytes, and every length fits one
        // byte.
        Bytes outer = {0x00, 0x84, static_cast<unsigned char>(inner.size())};
        outer.insert(outer.end(), inner.begin(), inner.end());
        inner = outer;
    }
    znqbDecodeIterator d;
    decodeOver(&d, inner);
    znqbElementList list = {};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeElementList(&d, &list));
        znqbElement got = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeElement(&d, &got));
        EXPECT_EQ(ZNQB_DATA_DT_ELEMENT_LIST, got.dataType);
    }
    // Sixteen lists now fill levels 0 to 15. The innermost element's empty data would be the 17th.
    EXPECT_EQ(15, d._decodingLevel);
    // The refusal leaves the level count unchanged, so there is no level to undo.
    EXPECT_EQ(ZNQB_RET_TOO_DEEP, znqbDecodeElementList(&d, &list));
    EXPECT_EQ(15, d._decodingLevel);
    // The levels still close in order.
    for (int i = 15; i >= 0; --i) {
        znqbElement got = {};
        // Each element is the last in its list, so each call reaches one list's end and closes it.
        // Sixteen calls bring the level back to -1.
        ASSERT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeElement(&d, &got));
    }
    EXPECT_EQ(-1, d._decodingLevel);
}

TEST(CodecLevels, NestedDecodeStaysWithinItsParent) {
    // A map header only; the level below still holds an end from earlier use.
    Bytes bytes = hex("03 21 01 20 05 00");
    Bytes other(64, 0);
    znqbDecodeIterator d;
    decodeOver(&d, bytes);
    znqbMap map = {};
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeMap(&d, &map));
    // This sets an end for level 1 that lies ten bytes past the buffer, as if left over from
    // earlier use.
    d.levelInfo[1]._endOfContainer = bytes.data() + bytes.size() + 10;
    znqbFieldList list = {};
    // Before any entry, the field list is refused as INCOMPLETE_DATA and the level stays at 0, so
    // the leftover end is never used.
    EXPECT_EQ(ZNQB_RET_INCOMPLETE_DATA, znqbDecodeFieldList(&d, &list));
    EXPECT_EQ(0, d._decodingLevel);
    // An end pointing into an unrelated buffer is refused as well.
    d.levelInfo[1]._endOfContainer = other.data();
    EXPECT_EQ(ZNQB_RET_INCOMPLETE_DATA, znqbDecodeFieldList(&d, &list));
    // After an entry the level below is set to the entry's data.
    znqbMapEntry entry = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeMapEntry(&d, &entry));
    // Once the entry is decoded, level 1 is bounded by that entry's data, and the field list
    // decode goes ahead.
    EXPECT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &list));
}

}  // namespace
