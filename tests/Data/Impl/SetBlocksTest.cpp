// Set blocks in field lists, driven by set definitions built here.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "tests/Data/Impl/CodecTestUtil.h"
#include "tests/Data/Impl/SetTestUtil.h"

using namespace codectest;

namespace {

// Tests encoding and decoding of set-defined blocks inside field lists. Each test builds set
// definitions from setRow and absentRow rows, registers them in a TestDatabase under a set id, and
// encodes a list through ListEncoder: a set-id entry first, then the fields it covers, then
// complete. It compares the written hex with an expected string, then decodes through ListDecoder
// and checks that each field comes back. The failure and malformed-input tests check the returned
// statuses, and that a rollback leaves earlier entries and the rest of the list usable.
znqbField field(int16_t id, uint8_t type) {
    znqbField f = {};
    f.fieldId = id;
    f.dataType = type;
    return f;
}

// When passed to znqbEncodeField with a null value, the id picks the definition from the
// iterator's database; the id may be negative, as in the failure test's -1.
znqbField setId(int16_t id) {
    return field(id, ZNQB_DATA_SET_ID);
}

// An encoder of one field list carrying a database.
struct ListEncoder : Encoder {
    // The database is placed on the iterator before the list is opened, so later set-id entries
    // can find their definitions. The opening status is only checked with EXPECT, so a failure
    // here does not stop the test; room is passed on to Encoder.
    explicit ListEncoder(const znqbSetDefDB* db, size_t room = 256) : Encoder(room) {
        iter.pSetDefDB = db;
        EXPECT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&iter, &list));
    }
    // Releasing the iterator also frees any transform base it copied, which the buffer-base test
    // depends on.
    ~ListEncoder() { znqbReleaseEncodeIterator(&iter); }
    // The value pointer is passed, so the encoder reads the integer itself rather than pre-encoded
    // bytes.
    znqbRet add(int16_t id, int64_t v) {
        znqbField f = field(id, ZNQB_DATA_DT_INTEGER);
        return znqbEncodeField(&iter, &f, &v);
    }
    // Passing true commits the list; the failure tests pass false to other complete calls to roll
    // back.
    znqbRet complete() { return znqbEncodeFieldListComplete(&iter, true); }
    znqbFieldList list = {};
};

// A decoder of one field list carrying a database.
struct ListDecoder {
    // The bytes must stay alive while the decoder is used, since the worked example checks that
    // decoded data points straight into them. pSetDefDB is set after decodeOver and before the
    // list is opened.
    ListDecoder(const znqbSetDefDB* db, Bytes& bytes) {
        decodeOver(&iter, bytes);
        iter.pSetDefDB = db;
        EXPECT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&iter, &list));
    }
    ~ListDecoder() { znqbReleaseDecodeIterator(&iter); }
    // Each call overwrites got, so a caller must read a field before asking for the next one.
    znqbRet next() { return znqbDecodeField(&iter, &got); }
    // The -999 start value stays if decoding fails, so the failure also shows up as a wrong value.
    int64_t intValue() {
        int64_t v = -999;
        EXPECT_EQ(ZNQB_RET_SUCCESS, znqbDecodeInt(&got.encData, &v));
        return v;
    }
    znqbDecodeIterator iter;
    znqbFieldList list = {};
    znqbField got = {};
};

// Set 3: compact layout, one optional slot for field 22 as an 8-bit integer.
struct WorkedExample {
    // The first row is built in a lambda so its decode hint low5 can be cleared before it joins
    // the set. set is declared before db, so it is built before the body adds it and destroyed
    // after db.
    WorkedExample()
        : set({[] {
                   znqbSetEncoding r =
                       setRow(22, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 1, 1, -1, 1);
                   r.setDefDecHint.low5 = 0;
                   return r;
               }(),
               absentRow(22, 0, 1, -1)},
              2, 1) {
        db.add(3, set);
    }
    TestSet set;
    TestDatabase db;
};

// Runs one encode and decode per case, each with a fresh encoder so outputs never accumulate.
// Cases two and three write the same two-byte block ("03 00"); the third just appends field 23's
// own entry after it.
TEST(CodecSetBlocks, WorkedExample) {
    WorkedExample ex;
    struct Case {
        const char* what;
        bool field22;
        bool field23;
        const char* bytes;
    };
    const Case cases[] = {
        {"field 22 present", true, false, "43 01 05"},
        {"list ends without field 22", false, false, "03 00"},
        {"a field outside the set closes it", false, true, "03 00 80 17 20 07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListEncoder e(&ex.db.db);
        znqbField set = setId(3);
        // The set-id entry must come first; every field after it is matched against set 3's rows.
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
        if (c.field22) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(22, 5));
        }
        // Field 23 has no row in set 3, so adding it closes the set and level 0 goes back to plain
        // field-id entries.
        if (c.field23) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(23, 7));
            EXPECT_EQ(ZNQB_EIS_FID_DATA, e.iter.levelInfo[0]._encodingState);
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
        EXPECT_EQ(c.bytes, e.writtenHex());

        Bytes bytes = e.written();
        ListDecoder d(&ex.db.db, bytes);
        // The first decoded entry is the set id itself; the set's fields follow as separate
        // entries.
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        EXPECT_EQ(ZNQB_DATA_SET_ID, d.got.dataType);
        EXPECT_EQ(3, d.got.fieldId);
        if (c.field22) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
            EXPECT_EQ(22, d.got.fieldId);
            EXPECT_EQ(ZNQB_DATA_DT_INTEGER, d.got.dataType);
            // The decoded entry reports length 2 with 0x20 held in _pad[0], while _data points at
            // offset 2 of the three written bytes, the one value byte.
            EXPECT_EQ(2u, d.got.encData.length);
            EXPECT_EQ(1, d.got.encData._hint);
            EXPECT_EQ(0x20, d.got.encData._pad[0]);
            EXPECT_EQ(bytes.data() + 2, d.got.encData._data);
            EXPECT_EQ(5, d.intValue());
        }
        if (c.field23) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
            EXPECT_EQ(23, d.got.fieldId);
            // Field 23 lies outside the set, so it comes back without a known type; its bytes
            // still decode as the integer 7.
            EXPECT_EQ(ZNQB_DATA_DT_UNKNOWN, d.got.dataType);
            EXPECT_EQ(7, d.intValue());
        }
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
    }
}

// The three ids cover three widths of the set-id form (63, 64 and 2048). started is what sits in
// storage right after the set-id call; ended is the output after complete. The lead byte is
// rewritten on completion, for example 7F becomes 3F and E8 becomes E0.
TEST(CodecSetBlocks, SetIdForms) {
    // One optional slot; the bitmap stays empty, so the flag is cleared.
    TestSet optional(
        {setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER, 1, 1, -1, 1), absentRow(1, 0, 1, -1)}, 0,
        8);
    TestDatabase db;
    struct Form {
        int16_t id;
        const char* started;
        const char* ended;
    };
    const Form forms[] = {{63, "7F", "3F C0 00 00"},
                          {64, "E8 40", "E0 40 C0 00 00"},
                          {2048, "F8 08 00", "F0 08 00 C0 00 00"}};
    // All three ids are registered against the same TestSet before any encoding starts.
    for (const Form& f : forms) {
        db.add(f.id, optional);
    }
    for (const Form& f : forms) {
        SCOPED_TRACE(f.id);
        ListEncoder e(&db.db);
        znqbField set = setId(f.id);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
        // Only the first started-length bytes of storage are compared, because the set block is
        // still open at this point.
        EXPECT_EQ(f.started, toHex(e.storage.data(), hex(f.started).size()));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
        EXPECT_EQ(f.ended, e.writtenHex());
        Bytes bytes = e.written();
        ListDecoder d(&db.db, bytes);
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        EXPECT_EQ(f.id, d.got.fieldId);
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
    }
}

// Set 5: size-marked, with fixed-width, OPT, BIT_VALUE, alternatives and an
// optional buffer.
struct MixedSet {
    // Field 4 has two alternative rows, REAL_8 and REAL, and field 5 has a buffer row plus an
    // absent row, which makes field 5 optional.
    MixedSet()
        : set(
              [] {
                  std::vector<znqbSetEncoding> rows = {
                      setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_16, 0, 0, 1),
                      setRow(2, ZNQB_DATA_DT_INTEGER, ZNQB_SET_OPT_INTEGER, 0, 0, 2),
                      setRow(3, ZNQB_DATA_DT_INTEGER, ZNQB_SET_BIT_VALUE, 0, 0, 3),
                      setRow(4, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL_8, 0, 1, 5),
                      setRow(4, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 1, 1, 5),
                      setRow(5, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 1, 1, -1, 6),
                      absentRow(5, 0, 1, -1),
                  };
                  // The indices follow vector order: rows[2] is field 3's BIT_VALUE row and
                  // rows[3] is field 4's REAL_8 row. Reordering the rows would move these hints
                  // onto other fields.
                  rows[2].setDefEncHint.bits = 4;
                  rows[2].setDefDecHint.bits = 4;
                  rows[3].setDefEncHint.u64 = 12;
                  rows[3].setDefDecHint.low5 = 12;
                  return rows;
              }(),
              0, 16) {
        db.add(5, set);
    }
    TestSet set;
    TestDatabase db;
};

// Encodes set 5 and then fields 1 to 5 in row order, stopping at the first failing status and
// returning it. The list is completed only when every step succeeded; a null f5 leaves the
// optional buffer out.
znqbRet encodeMixed(ListEncoder* e, int64_t f1, int64_t f2, int64_t f3, znqbReal f4,
                    const char* f5) {
    znqbField set = setId(5);
    znqbRet ret = znqbEncodeField(&e->iter, &set, nullptr);
    // The loop walks the addresses of the three parameters and maps each address back to its field
    // id, 1, 2 or 3.
    for (int64_t* v : {&f1, &f2, &f3}) {
        if (ret == ZNQB_RET_SUCCESS) {
            ret = e->add(static_cast<int16_t>(v == &f1 ? 1 : (v == &f2 ? 2 : 3)), *v);
        }
    }
    znqbField real = field(4, ZNQB_DATA_DT_REAL);
    if (ret == ZNQB_RET_SUCCESS) {
        ret = znqbEncodeField(&e->iter, &real, &f4);
    }
    if (ret == ZNQB_RET_SUCCESS && f5 != nullptr) {
        znqbField buf = field(5, ZNQB_DATA_DT_BUFFER);
        // The buffer length comes from strlen, so no terminator is written; the const_cast is only
        // there to fit QelBuffer's pointer type.
        QelBuffer b = {static_cast<uint32_t>(std::strlen(f5)),
                       reinterpret_cast<unsigned char*>(const_cast<char*>(f5))};
        ret = znqbEncodeField(&e->iter, &buf, &b);
    }
    return ret == ZNQB_RET_SUCCESS ? e->complete() : ret;
}

// The two cases differ in field 4's mantissa (100 against 1000) and in whether field 5 is present.
// The 1000 case writes "4C 03 E8" where the 100 case writes "2C 64".
TEST(CodecSetBlocks, SizeMarkedBlockWithBitmap) {
    MixedSet m;
    struct Case {
        const char* what;
        znqbReal f4;
        const char* f5;
        const char* bytes;
    };
    const Case cases[] = {
        {"8-bit real, buffer", {12, 100}, "hi", "45 C0 00 0A 03 E8 01 2C 64 02 68 69 4A 82"},
        {"long real, no buffer", {12, 1000}, nullptr, "45 C0 00 09 03 E8 01 2C 4C 03 E8 4A 81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListEncoder e(&m.db.db);
        ASSERT_EQ(ZNQB_RET_SUCCESS, encodeMixed(&e, 1000, 300, 9, c.f4, c.f5));
        EXPECT_EQ(c.bytes, e.writtenHex());

        Bytes bytes = e.written();
        ListDecoder d(&m.db.db, bytes);
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        // The set-id entry's data length equals the whole output, as this check requires.
        EXPECT_EQ(bytes.size(), d.got.encData.length);
        const int64_t ints[] = {1000, 300, 9};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
            EXPECT_EQ(i + 1, d.got.fieldId);
            EXPECT_EQ(ints[i], d.intValue());
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        znqbReal r = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeReal(&d.got.encData, &r));
        EXPECT_EQ(c.f4.format, r.format);
        EXPECT_EQ(c.f4.mantissa, r.mantissa);
        if (c.f5 != nullptr) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
            QelBuffer b = {};
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeBuffer(&d.got.encData, &b));
            EXPECT_EQ(c.f5, std::string(reinterpret_cast<const char*>(b.data), b.length));
        }
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
    }
}

// Neither set writes a bit, so each lead byte is the plain set id (01 and 02). Compare the worked
// example, where 43 appears with field 22 present and 03 without it. Set 1 takes the size-marked
// form and set 2 the compact one.
TEST(CodecSetBlocks, EmptyBitmapClearsTheFlag) {
    // Rows that write only zero bits.
    TestSet noBits({setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 0, 1, -1)}, 0, 8);
    TestSet compact({setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 0, 3, -1)}, 2, 3);
    TestDatabase db;
    db.add(1, noBits);
    db.add(2, compact);
    struct Case {
        int16_t set;
        const char* bytes;
    };
    const Case cases[] = {{1, "01 C0 00 01 05"}, {2, "02 00 05"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ListEncoder e(&db.db);
        znqbField set = setId(c.set);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(1, 5));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
        EXPECT_EQ(c.bytes, e.writtenHex());
        Bytes bytes = e.written();
        ListDecoder d(&db.db, bytes);
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        EXPECT_EQ(5, d.intValue());
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
    }
}

// Set 7: field 10 is the base; 11 travels as a difference from it, 12 is
// left out when equal to it.
struct TransformSet {
    // rows[0] stores field 10's value as the transform base. Field 11 has an 8-bit delta row with
    // an INTEGER alternative, and field 12 has a NONE substitute row with an INTEGER alternative;
    // both transforms name field 10 through transformParam.
    TransformSet()
        : set(
              [] {
                  std::vector<znqbSetEncoding> rows = {
                      setRow(10, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER, 0, 0, 1),
                      setRow(11, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 0, 1, 3),
                      setRow(11, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER, 1, 1, 3),
                      setRow(12, ZNQB_DATA_DT_INTEGER, ZNQB_SET_NONE, 0, 1, -1),
                      setRow(12, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER, 1, 1, -1),
                  };
                  rows[0].setDataMasks = ZNQB_SET_DEF_STORE_TRANSFORM_DATA;
                  rows[1].transformTypeEnum = ZNQB_SET_TRANSFORM_DELTA_INT;
                  rows[1].transformParam = 10;
                  rows[3].transformTypeEnum = ZNQB_SET_TRANSFORM_SUBSTITUTE_INT;
                  rows[3].transformParam = 10;
                  return rows;
              }(),
              0, 8) {
        db.add(7, set);
    }
    TestSet set;
    TestDatabase db;
};

// Case 1: 990 - 1000 = -10 fits 8 bits and is written as F6, and field 12 equals the base, so
// nothing is written for it. Case 2: 5000 - 1000 = 4000 does not fit, so the INTEGER row writes
// 5000 itself ("40 13 88"), and 7 differs from the base, so "20 07" follows.
TEST(CodecSetBlocks, TransformsAgainstAStoredBase) {
    TransformSet t;
    struct Case {
        const char* what;
        int64_t f11;
        int64_t f12;
        const char* bytes;
    };
    const Case cases[] = {
        {"difference and substitute", 990, 1000, "07 C0 00 04 40 03 E8 F6"},
        {"difference too large, other value", 5000, 7, "47 C0 00 09 40 03 E8 40 13 88 20 07 03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListEncoder e(&t.db.db);
        znqbField set = setId(7);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(10, 1000));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(11, c.f11));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(12, c.f12));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
        EXPECT_EQ(c.bytes, e.writtenHex());

        Bytes bytes = e.written();
        ListDecoder d(&t.db.db, bytes);
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        // Decoding undoes both transforms, so the original values come back and not the
        // differences.
        const int64_t expected[] = {1000, c.f11, c.f12};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
            EXPECT_EQ(10 + i, d.got.fieldId);
            EXPECT_EQ(expected[i], d.intValue());
        }
        EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
    }
}

// Values handed over already encoded, with a null value pointer, must give the same block as raw
// values. The first case matches the size-marked test's first output byte for byte, and the third
// matches the transform test's first output.
TEST(CodecSetBlocks, PreEncodedValuesGiveTheSameBlock) {
    struct Pre {
        int16_t id;
        uint8_t type;
        const char* bytes;
    };
    MixedSet m;
    TransformSet t;
    struct Case {
        const znqbSetDefDB* db;
        int16_t set;
        std::vector<Pre> fields;
        const char* block;
    };
    // In the third case the delta comes from the encoded 990 ("40 03 DE") and the base 1000 ("40
    // 03 E8"). Field 12's encoded bytes equal the base's, so it is left out.
    const Case cases[] = {
        {&m.db.db,
         5,
         {{1, ZNQB_DATA_DT_INTEGER, "40 03 E8"},
          {2, ZNQB_DATA_DT_INTEGER, "40 01 2C"},
          {3, ZNQB_DATA_DT_INTEGER, "20 09"},
          {4, ZNQB_DATA_DT_REAL, "2C 64"},
          {5, ZNQB_DATA_DT_BUFFER, "02 68 69"}},
         "45 C0 00 0A 03 E8 01 2C 64 02 68 69 4A 82"},
        // The OPT escape form is copied as 0x1F and its 8 bytes, count 0.
        {&m.db.db,
         5,
         {{1, ZNQB_DATA_DT_INTEGER, "20 01"},
          {2, ZNQB_DATA_DT_INTEGER, "1F 08 10 00 00 00 00 00 00 00"},
          {3, ZNQB_DATA_DT_INTEGER, "20 00"},
          {4, ZNQB_DATA_DT_REAL, "2C 01"}},
         "05 C0 00 0C 00 01 1F 10 00 00 00 00 00 00 00 01"},
        // Encoded bases and values through DELTA and SUBSTITUTE.
        {&t.db.db,
         7,
         {{10, ZNQB_DATA_DT_INTEGER, "40 03 E8"},
          {11, ZNQB_DATA_DT_INTEGER, "40 03 DE"},
          {12, ZNQB_DATA_DT_INTEGER, "40 03 E8"}},
         "07 C0 00 04 40 03 E8 F6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        ListEncoder e(c.db);
        znqbField set = setId(c.set);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
        // Keeps every parsed hex buffer alive for the whole encode, since each field's encData is
        // built from it; reserve stops the elements from being moved while the loop runs.
        std::vector<Bytes> storage;
        storage.reserve(c.fields.size());
        for (const Pre& p : c.fields) {
            storage.push_back(hex(p.bytes));
            znqbField f = field(p.id, p.type);
            f.encData = encOf(storage.back());
            ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &f, nullptr)) << p.id;
        }
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
        EXPECT_EQ(c.block, e.writtenHex());
    }
}

// Field 20 is stored as a buffer base and field 21 is left out when it equals that base. The
// 40-byte text checks that a long base is copied, and that the copy is freed when the encoder is
// destroyed.
TEST(CodecSetBlocks, BufferBaseIsCopiedAndReleased) {
    std::vector<znqbSetEncoding> rows = {
        setRow(20, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 0, 0, 1),
        setRow(21, ZNQB_DATA_DT_BUFFER, ZNQB_SET_NONE, 0, 1, -1),
        setRow(21, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 1, 1, -1),
    };
    rows[0].setDataMasks = ZNQB_SET_DEF_STORE_TRANSFORM_DATA;
    rows[1].transformTypeEnum = ZNQB_SET_TRANSFORM_SUBSTITUTE_BUFFER;
    rows[1].transformParam = 20;
    TestSet set(rows, 0, 8);
    TestDatabase db;
    db.add(8, set);

    std::string text(40, 'q');  // longer than any inline copy
    Bytes out;
    {
        ListEncoder e(&db.db);
        znqbField s = setId(8);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &s, nullptr));
        std::string first = text;
        QelBuffer b = {static_cast<uint32_t>(first.size()),
                       reinterpret_cast<unsigned char*>(&first[0])};
        znqbField f20 = field(20, ZNQB_DATA_DT_BUFFER);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &f20, &b));
        // The base is the iterator's own copy: the caller's bytes may change.
        first.assign(first.size(), 'x');
        std::string second = text;
        QelBuffer b2 = {static_cast<uint32_t>(second.size()),
                        reinterpret_cast<unsigned char*>(&second[0])};
        znqbField f21 = field(21, ZNQB_DATA_DT_BUFFER);
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &f21, &b2));
        ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
        EXPECT_EQ(ZNQB_TRANSFORM_STORAGE_UNENCODED,
                  e.iter.levelInfo[0]._setTransformCache.dataInfo);
        out = e.written();
        // ~ListEncoder releases the copy; the sanitizer build reports a leak otherwise.
    }
    // 45 bytes in all means field 21 wrote nothing: only the set id, the size mark, field 20's
    // length prefix and its 40 bytes are written.
    ASSERT_EQ(1u + 3 + 1 + 40, out.size());  // FIC, mark, prefix, 40 bytes; no bitmap
    ListDecoder d(&db.db, out);
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    for (int16_t id : {20, 21}) {
        ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
        EXPECT_EQ(id, d.got.fieldId);
        QelBuffer b = {};
        ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeBuffer(&d.got.encData, &b));
        EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(b.data), b.length));
    }
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());

    // Releasing an iterator that was only cleared must succeed without freeing anything.
    znqbEncodeIterator iter = {};
    znqbClearEncodeIterator(&iter);
    znqbReleaseEncodeIterator(&iter);  // nothing held: harmless
}

// Field 30 is written as a delta from an external base under id 99, which neither encoder nor
// decoder can see. placeBase writes 1000 into the level's transform cache, so 1005 is written as
// 05 after set id 09.
TEST(CodecSetBlocks, ExternalTransformBase) {
    std::vector<znqbSetEncoding> rows = {
        setRow(30, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 0, 0, -1)};
    rows[0].transformTypeEnum = ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_INT;
    rows[0].transformParam = 99;
    rows[0].setDataMasks = ZNQB_SET_DEF_EXTERNAL_TRANSFORM_DATA;
    TestSet set(rows, 2, 0);
    TestDatabase db;
    db.add(9, set);
    auto placeBase = [](znqbTransformCache* cache) {
        int64_t base = 1000;
        std::memcpy(cache->data, &base, sizeof(base));
        cache->dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
        cache->owned = 0;
        cache->fieldId = 99;
    };

    ListEncoder e(&db.db);
    znqbField s = setId(9);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &s, nullptr));
    // The base has to be placed after the set-id entry opens the set and before field 30 is
    // encoded.
    placeBase(&e.iter.levelInfo[0]._setTransformCache);
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(30, 1005));
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
    EXPECT_EQ("09 05", e.writtenHex());

    Bytes bytes = e.written();
    ListDecoder d(&db.db, bytes);
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    // Without the base the caller is asked for it; nothing is consumed.
    ASSERT_EQ(ZNQB_RET_TRANSFORM_BASE_NEEDED, d.next());
    // The request names the transform param (99) as its field id, carries no data and uses the
    // TRANSFORM_BASE data type.
    EXPECT_EQ(99, d.got.fieldId);
    EXPECT_EQ(ZNQB_DATA_TRANSFORM_BASE, d.got.dataType);
    EXPECT_EQ(0u, d.got.encData.length);
    // Asking again without placing a base gives the same request, so a caller can retry after
    // supplying the base.
    ASSERT_EQ(ZNQB_RET_TRANSFORM_BASE_NEEDED, d.next());
    placeBase(&d.iter.levelInfo[0]._setTransformCache);
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    EXPECT_EQ(30, d.got.fieldId);
    EXPECT_EQ(1005, d.intValue());
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
}

// Fields 40 to 42 are encoded as bare codes and field 43 holds a nested field list. Field 42's
// decode hint points at the local four, which must live as long as the set is in use.
TEST(CodecSetBlocks, CodesAndContainersInABlock) {
    std::vector<znqbSetEncoding> rows = {
        setRow(40, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 0, 0, 1),
        setRow(41, ZNQB_DATA_DT_INTEGER, ZNQB_SET_OPT_INTEGER, 0, 0, 2),
        setRow(42, ZNQB_DATA_DT_INTEGER, ZNQB_SET_ACTUAL_PRIMITIVE_CODE, 0, 0, 3),
        setRow(43, ZNQB_DATA_DT_FIELD_LIST, ZNQB_SET_CONT_FIELD_LIST, 1, 1, -1),
    };
    unsigned char four = 0x04;
    rows[2].setDefEncHint.code = 4;
    rows[2].setDefDecHint.encoded = {1, &four};
    TestSet set(rows, 0, 8);
    TestDatabase db;
    db.add(11, set);

    ListEncoder e(&db.db);
    znqbField s = setId(11);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &s, nullptr));
    znqbField f40 = field(40, ZNQB_DATA_DT_BUFFER);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldAsCode(&e.iter, &f40, 7));
    znqbField f41 = field(41, ZNQB_DATA_DT_INTEGER);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldAsCode(&e.iter, &f41, 3));
    znqbField f42 = field(42, ZNQB_DATA_DT_INTEGER);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldAsCode(&e.iter, &f42, 4));
    znqbField f43 = field(43, ZNQB_DATA_DT_FIELD_LIST);
    // A container field needs a separate init, the inner list, the inner complete and then the
    // field complete, in that order. After that, level 0 is back to plain field entries.
    ASSERT_EQ(ZNQB_RET_ENCODE_ENTRY_DATA, znqbEncodeFieldInit(&e.iter, &f43, 100));
    znqbFieldList inner = {};
    ASSERT_EQ(ZNQB_RET_CONTAINER_OPENED, znqbEncodeFieldListInit(&e.iter, &inner));
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(1, 9));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldListComplete(&e.iter, true));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeFieldComplete(&e.iter, true));
    EXPECT_EQ(ZNQB_EIS_FID_DATA, e.iter.levelInfo[0]._encodingState);
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
    // Bits: OPT count 0 (3 bits), then the container row's 1.
    EXPECT_EQ("4B C0 00 0A 80 01 07 03 04 80 01 20 09 08", e.writtenHex());

    Bytes bytes = e.written();
    ListDecoder d(&db.db, bytes);
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    QelBuffer b = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    // For a field encoded as a code, the decode functions return the code (7, 3 and then 4)
    // instead of SUCCESS.
    EXPECT_EQ(7, znqbDecodeBuffer(&d.got.encData, &b));
    int64_t v = 0;
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    EXPECT_EQ(3, znqbDecodeInt(&d.got.encData, &v));
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    EXPECT_EQ(42, d.got.fieldId);
    EXPECT_EQ(4, znqbDecodeInt(&d.got.encData, &v));
    ASSERT_EQ(ZNQB_RET_SUCCESS, d.next());
    EXPECT_EQ(ZNQB_DATA_DT_FIELD_LIST, d.got.dataType);
    znqbFieldList l = {};
    // The nested list is opened and read through the same iterator; once it ends, the next call on
    // the outer list ends the outer list too.
    ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d.iter, &l));
    znqbField in = {};
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbDecodeField(&d.iter, &in));
    EXPECT_EQ(1, in.fieldId);
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, znqbDecodeField(&d.iter, &in));
    EXPECT_EQ(ZNQB_RET_END_OF_CONTAINER, d.next());
}

// 500 does not fit set 3's only 8-bit row. The iterator then waits for a complete call; after the
// rollback, only field 1's entry remains, and the list carries on with field 2.
TEST(CodecSetBlocks, FailuresDropTheBlock) {
    WorkedExample ex;
    // No alternative can carry 500 in 8 bits.
    ListEncoder e(&ex.db.db);
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(1, 1));
    znqbField set = setId(3);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
    EXPECT_EQ(ZNQB_RET_SET_NO_ENCODING, e.add(22, 500));
    EXPECT_EQ(ZNQB_EIS_WAIT_COMPLETE, e.iter.levelInfo[0]._encodingState);
    EXPECT_EQ("80 01 20 01", e.writtenHex());
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&e.iter, false));
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(2, 2));
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
    EXPECT_EQ("80 01 20 01 80 02 20 02", e.writtenHex());

    // A required slot left out: the list cannot be completed with it.
    TestSet required({setRow(22, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 0, 0, -1)}, 2, 0);
    TestDatabase db;
    db.add(4, required);
    ListEncoder r(&db.db);
    znqbField set4 = setId(4);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&r.iter, &set4, nullptr));
    EXPECT_EQ(ZNQB_RET_SET_FIELD_MISSING, r.add(23, 1));
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&r.iter, false));
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&r.iter, &set4, nullptr));
    EXPECT_EQ(ZNQB_RET_SET_FIELD_MISSING, r.complete());
    EXPECT_EQ(0, r.iter._encodingLevel);
    EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldListComplete(&r.iter, false));

    // Without a definition, or with one whose bitmap cannot fit 25 bytes.
    TestSet tooWide({setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER, 0, 0, -1)}, 0, 176);
    db.add(5, tooWide);
    for (int16_t id : {5, 6, -1}) {
        SCOPED_TRACE(id);
        ListEncoder n(&db.db);
        znqbField s = setId(id);
        EXPECT_EQ(ZNQB_RET_NO_SET_DEFINITION, znqbEncodeField(&n.iter, &s, nullptr));
        EXPECT_EQ(0u, znqbGetEncodedLength(&n.iter));
        EXPECT_EQ(ZNQB_RET_ROLLED_BACK, znqbEncodeFieldComplete(&n.iter, false));
    }
}

// A whole pre-encoded block is copied as given, here the worked example's field-22 block. The set
// stays open for the definition's two fields, so the next field 23 closes it and appends its own
// entry.
TEST(CodecSetBlocks, PreEncodedBlockIsCopied) {
    WorkedExample ex;
    Bytes block = hex("43 01 05");
    ListEncoder e(&ex.db.db);
    znqbField set = setId(3);
    set.encData = encOf(block);
    ASSERT_EQ(ZNQB_RET_SUCCESS, znqbEncodeField(&e.iter, &set, nullptr));
    EXPECT_EQ(2, e.iter.levelInfo[0]._entryCount);  // the definition's field count
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.add(23, 7));
    ASSERT_EQ(ZNQB_RET_SUCCESS, e.complete());
    EXPECT_EQ("43 01 05 80 17 20 07", e.writtenHex());

    // A set id without definition is refused before anything is copied.
    znqbField unknown = setId(9);
    unknown.encData = encOf(block);
    ListEncoder n(&ex.db.db);
    EXPECT_EQ(ZNQB_RET_NO_SET_DEFINITION, znqbEncodeField(&n.iter, &unknown, nullptr));
    EXPECT_EQ(0u, znqbGetEncodedLength(&n.iter));
}

// Describes one malformed input: bytes is the list body, open the expected status of the set-id
// entry, and next the status of the following call (0 when it is not reached).
struct HostileBlock {
    const char* what;
    const char* bytes;
    znqbRet open;  // status of the set id entry
    znqbRet next;  // status of the call after it
};

TEST(CodecSetBlocks, HostileBlocks) {
    MixedSet m;
    WorkedExample ex;
    // Set 10's two rows for field 1 give the "no row for the bits" case a definition whose rows do
    // not cover the bits in its input.
    TestSet twoBits({setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_8, 0, 2, -1),
                     setRow(1, ZNQB_DATA_DT_INTEGER, ZNQB_SET_INTEGER_16, 1, 2, -1)},
                    2, 2);
    TestDatabase db;
    db.add(5, m.set);
    db.add(3, ex.set);
    db.add(10, twoBits);
    const HostileBlock cases[] = {
        {"set data past the list", "45 C0 00 20 03 E8", ZNQB_RET_INCOMPLETE_DATA, 0},
        {"size mark cut", "45 C0", ZNQB_RET_INVALID_VALUE, 0},
        {"bitmap without a first byte", "45 02 81 82", ZNQB_RET_INCOMPLETE_DATA, 0},
        {"compact bitmap byte missing", "43", ZNQB_RET_INVALID_VALUE, 0},
        {"no row for the bits", "4A 03 05", ZNQB_RET_SUCCESS, ZNQB_RET_INVALID_VALUE},
        {"value past the set data", "45 01 03 05 80 02 03", ZNQB_RET_SUCCESS,
         ZNQB_RET_INCOMPLETE_DATA},
        {"compact value past the list", "43 01", ZNQB_RET_SUCCESS, ZNQB_RET_INCOMPLETE_DATA},
        {"set id cut", "F8 00", ZNQB_RET_INCOMPLETE_DATA, 0},
        {"unknown set", "4C 00", ZNQB_RET_NO_SET_DEFINITION, 0},
    };
    for (const HostileBlock& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = hex(c.bytes);
        // Copying into a buffer of exactly the input size makes the container end fall at the end
        // of the allocation, so any read past it leaves the buffer.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        znqbDecodeIterator d;
        // The iterator is set up by hand rather than through ListDecoder, so that the container
        // ends exactly at the end of the copy.
        znqbClearDecodeIterator(&d);
        d.pSetDefDB = &db.db;
        d._curBufPtr = exact.get();
        d.levelInfo[0]._endOfContainer = exact.get() + bytes.size();
        znqbFieldList list = {};
        ASSERT_EQ(ZNQB_RET_DECODE_ENTRIES, znqbDecodeFieldList(&d, &list));
        znqbField f = {};
        ASSERT_EQ(c.open, znqbDecodeField(&d, &f));
        if (c.open == ZNQB_RET_SUCCESS) {
            EXPECT_EQ(c.next, znqbDecodeField(&d, &f));
        } else {
            // A failed entry is read again, with the same answer.
            EXPECT_EQ(c.open, znqbDecodeField(&d, &f));
        }
        // Released in every case, including those where the set-id entry failed.
        znqbReleaseDecodeIterator(&d);
    }
}

}  // namespace
