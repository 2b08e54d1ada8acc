// Set transforms: DELTA, SCALE and SUBSTITUTE against bases held unencoded
// or encoded, primitive codes, and ids and formats outside the tables.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Data/Impl/znqbIntTransforms.h"
#include "tests/Data/Impl/CodecTestUtil.h"

using namespace codectest;

namespace {

// An argument given as its record (raw bytes of it) or as an encoding.
struct Arg {
    bool encoded = false;
    // Zeroed and 8-byte aligned so a record of any of the tested types can be read in place; rec()
    // fills only its first sizeof(T) bytes, and the rest stay zero.
    alignas(8) unsigned char record[24] = {};
    Bytes bytes;
    // Rebuilt from bytes on every get() call, so the pointer it returns stays valid only while
    // this Arg lives and until get() is called on it again.
    znqbEncBuffer enc = {};
    // Returns the address the transform slot receives: the raw record when unencoded, or an
    // encoding freshly built over bytes when encoded. Both point inside this Arg, so the cases
    // array must outlive each slot call.
    const void* get() {
        if (!encoded) {
            return record;
        }
        enc = encOf(bytes);
        return &enc;
    }
};

// Copies the object's raw bytes into a zeroed record; sizeof(T) must not exceed the 24-byte
// record.
template <typename T>
Arg rec(const T& value) {
    Arg a;
    std::memcpy(a.record, &value, sizeof(value));
    return a;
}

// Marks the argument encoded and keeps the hex-parsed bytes; the encoding itself is only built by
// get().
Arg enc(const char* bytes) {
    Arg a;
    a.encoded = true;
    a.bytes = hex(bytes);
    return a;
}

// Reassembles an encoding's logical bytes, which start in _pad and continue in _data, and formats
// them as hex; the encoding's length must not exceed the 64-byte local buffer.
std::string logicalHex(const znqbEncBuffer& e) {
    unsigned char bytes[64];
    // The pad holds at most _hint bytes, and never more than length, so a 2-byte encoding with
    // _hint 8 copies 2 bytes from _pad and none from _data.
    size_t inPad = e._hint < e.length ? e._hint : e.length;
    std::memcpy(bytes, e._pad, inPad);
    if (e.length > inPad) {
        // The bytes after the pad part are read from the start of _data.
        std::memcpy(bytes + inPad, e._data, e.length - inPad);
    }
    return toHex(bytes, e.length);
}

// The transmitted record an encoder should write, compared member by member.
struct Expect {
    // kNone makes check() a no-op, so cases built with Expect() test only the returned code.
    enum Kind { kNone, kInt, kReal, kTime, kDateTime } kind = kNone;
    int64_t i = 0;
    znqbReal r = {};
    znqbTime t = {};
    znqbDateTime dt = {};
    // Reads the output buffer as the record type named by kind and compares only the members
    // listed for that kind; any other bytes in out are ignored.
    void check(const unsigned char* out) const {
        switch (kind) {
            case kInt: {
                int64_t v;
                std::memcpy(&v, out, sizeof(v));
                EXPECT_EQ(i, v);
                break;
            }
            case kReal: {
                // out is declared alignas(8) by the caller, which keeps this cast and the ones
                // below aligned.
                const znqbReal* v = reinterpret_cast<const znqbReal*>(out);
                EXPECT_EQ(r.format, v->format);
                EXPECT_EQ(r.mantissa, v->mantissa);
                break;
            }
            case kTime: {
                const znqbTime* v = reinterpret_cast<const znqbTime*>(out);
                EXPECT_EQ(t.precision, v->precision);
                EXPECT_EQ(t.value, v->value);
                break;
            }
            case kDateTime: {
                const znqbDateTime* v = reinterpret_cast<const znqbDateTime*>(out);
                EXPECT_EQ(dt.date.day, v->date.day);
                EXPECT_EQ(dt.date.month, v->date.month);
                EXPECT_EQ(dt.date.year, v->date.year);
                EXPECT_EQ(dt.time.precision, v->time.precision);
                EXPECT_EQ(dt.time.value, v->time.value);
                break;
            }
            default:
                break;
        }
    }
};

Expect recHex(int64_t v) {
    Expect e;
    e.kind = Expect::kInt;
    e.i = v;
    return e;
}
// The unsigned result is compared by bit pattern: ~uint64_t{0} - 6 becomes the int64_t -7.
Expect recHex(uint64_t v) {
    return recHex(static_cast<int64_t>(v));
}
Expect recHex(const znqbReal& v) {
    Expect e;
    e.kind = Expect::kReal;
    e.r = v;
    return e;
}
Expect recHex(const znqbTime& v) {
    Expect e;
    e.kind = Expect::kTime;
    e.t = v;
    return e;
}
Expect recHex(const znqbDateTime& v) {
    Expect e;
    e.kind = Expect::kDateTime;
    e.dt = v;
    return e;
}

// One encoder call: a transform id, the base and current arguments, the expected return code, and
// the record expected in the output.
struct EncodeCase {
    const char* what;
    uint8_t id;
    Arg base;
    Arg current;
    znqbRet ret;
    Expect out;
};

// Gives the format value the type uint8_t, so rec() stores a one-byte record where SCALE expects
// its format in place of a base.
uint8_t formatArg(uint8_t f) {
    return f;
}

TEST(CodecTransforms, Encoders) {
    const znqbReal real12 = {12, 100};
    const znqbTime ms1000 = {1, 1000};
    const znqbDate march15 = {15, 3, 2024};
    // Worked example: DELTA_UNSIGNED_INT with base 10 and current 3 gives 3 - 10 wrapped modulo
    // 2^64, which is ~0 - 6. SCALE_INT with format 2 divides 12300 by 10^2 to give 123, and
    // refuses 12345 because the division leaves a remainder. With format 19, only 0 succeeds.
    EncodeCase cases[] = {
        {"DELTA_INT", 1, rec(int64_t{1000}), rec(int64_t{990}), ZNQB_RET_SUCCESS,
         recHex(int64_t{-10})},
        {"DELTA_INT encoded both", 1, enc("40 03 E8"), enc("40 03 DE"), ZNQB_RET_SUCCESS,
         recHex(int64_t{-10})},
        {"DELTA_UNSIGNED_INT", 2, rec(uint64_t{10}), rec(uint64_t{3}), ZNQB_RET_SUCCESS,
         recHex(~uint64_t{0} - 6)},
        {"DELTA_REAL formats differ", 3, rec(znqbReal{12, 1}), rec(znqbReal{14, 1}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"DELTA_REAL", 3, rec(real12), rec(znqbReal{12, 250}), ZNQB_RET_SUCCESS,
         recHex(znqbReal{12, 150})},
        {"EXTERNAL_DELTA_REAL as its twin", 43, rec(real12), rec(znqbReal{12, 250}),
         ZNQB_RET_SUCCESS, recHex(znqbReal{12, 150})},
        {"DELTA_TIME earlier", 5, rec(ms1000), rec(znqbTime{1, 750}), ZNQB_RET_SUCCESS,
         recHex(znqbTime{1, ~uint64_t{0} - 249})},
        {"DELTA_TIME precisions differ", 5, rec(ms1000), rec(znqbTime{0, 1}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        // A value the fixed-width form would truncate is refused.
        {"DELTA_TIME beyond 17 bits", 5, rec(znqbTime{0, 1}), rec(znqbTime{0, 1u << 17}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"DELTA_OPT_TIME beyond 2^59", 7, rec(znqbTime{0, 1}), rec(znqbTime{0, uint64_t{1} << 59}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"DELTA_DATETIME", 6, rec(znqbDateTime{march15, {0, 100}}),
         rec(znqbDateTime{march15, {0, 160}}), ZNQB_RET_SUCCESS,
         recHex(znqbDateTime{march15, {0, 60}})},
        // Only the time travels: another date cannot be carried.
        {"DELTA_DATETIME other date", 6, rec(znqbDateTime{march15, {0, 100}}),
         rec(znqbDateTime{{16, 3, 2024}, {0, 160}}), ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"DELTA current a code", 1, rec(int64_t{5}), enc("07"), 7, Expect()},
        {"DELTA base a code", 1, enc("04"), rec(int64_t{990}), ZNQB_RET_SUCCESS,
         recHex(int64_t{990})},
        {"DELTA base malformed", 1, enc("60 01"), rec(int64_t{1}), ZNQB_RET_INVALID_VALUE,
         Expect()},
        {"SCALE_INT f=2", 11, rec(formatArg(2)), rec(int64_t{12300}), ZNQB_RET_SUCCESS,
         recHex(int64_t{123})},
        {"SCALE_INT f=2 inexact", 11, rec(formatArg(2)), rec(int64_t{12345}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"SCALE_INT f=2 negative", 11, rec(formatArg(2)), rec(int64_t{-12300}), ZNQB_RET_SUCCESS,
         recHex(int64_t{-123})},
        {"SCALE_INT f=0 2^53+1", 11, rec(formatArg(0)), rec((int64_t{1} << 53) + 1),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"SCALE_INT f=0 largest", 11, rec(formatArg(0)), rec(int64_t{INT64_MAX}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"SCALE_INT f=19 zero", 11, rec(formatArg(19)), rec(int64_t{0}), ZNQB_RET_SUCCESS,
         recHex(int64_t{0})},
        {"SCALE_INT f=19 other", 11, rec(formatArg(19)), rec(int64_t{1}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"SCALE_INT f=20 beyond the table", 11, rec(formatArg(20)), rec(int64_t{0}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"SCALE_UNSIGNED f=18", 12, rec(formatArg(18)), rec(uint64_t{3000000000000000000}),
         ZNQB_RET_SUCCESS, recHex(uint64_t{3})},
        {"SCALE_REAL f=1", 13, rec(formatArg(1)), rec(znqbReal{12, 250}), ZNQB_RET_SUCCESS,
         recHex(znqbReal{12, 25})},
        {"SCALE current a code", 11, rec(formatArg(1)), enc("05"), 5, Expect()},
        {"SUBSTITUTE_REAL other format", 23, rec(znqbReal{12, 100}), rec(znqbReal{13, 10}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"SUBSTITUTE_REAL equal", 23, rec(real12), enc("2C 64"), ZNQB_RET_SUCCESS, Expect()},
        {"SUBSTITUTE_DATE equal", 24, rec(march15), rec(march15), ZNQB_RET_SUCCESS, Expect()},
        {"SUBSTITUTE_BUFFER empty base, code 0", 27, rec(QelBuffer{0, nullptr}), enc("00"),
         ZNQB_RET_SUCCESS, Expect()},
        {"SUBSTITUTE_BUFFER base, code 0", 27, enc("01 61"), enc("00"), ZNQB_RET_TRANSFORM_MISMATCH,
         Expect()},
        {"SUBSTITUTE_INT codes equal", 21, enc("05"), enc("05"), ZNQB_RET_SUCCESS, Expect()},
        {"SUBSTITUTE_INT codes differ", 21, enc("05"), enc("06"), ZNQB_RET_TRANSFORM_MISMATCH,
         Expect()},
        {"SUBSTITUTE_INT value against code", 21, enc("05"), rec(int64_t{5}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"AS_SECONDS from milliseconds", 31, rec(znqbTime{1, 43200500}), rec(znqbTime{0, 43200}),
         ZNQB_RET_SUCCESS, Expect()},
        {"AS_SECONDS current in milliseconds", 31, rec(znqbTime{1, 43200500}),
         rec(znqbTime{1, 43200}), ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"AS_SECONDS from microseconds", 61, rec(znqbTime{2, 43200999999}), rec(znqbTime{0, 43200}),
         ZNQB_RET_SUCCESS, Expect()},
        {"AS_MILLI from seconds", 32, rec(znqbTime{0, 43200}), rec(znqbTime{1, 43200000}),
         ZNQB_RET_TRANSFORM_MISMATCH, Expect()},
        {"AS_MILLI from microseconds", 32, rec(znqbTime{2, 43200500999}),
         rec(znqbTime{1, 43200500}), ZNQB_RET_SUCCESS, Expect()},
        {"unassigned 4", 4, rec(int64_t{1}), rec(int64_t{1}), ZNQB_RET_UNSUPPORTED_ENCODE_TYPE,
         Expect()},
        {"NONE", 0, rec(int64_t{1}), rec(int64_t{2}), ZNQB_RET_SUCCESS, recHex(int64_t{0})},
    };
    // ASSERT_EQ inside the loop ends the whole test at the first case whose return code differs;
    // SCOPED_TRACE names that case in the failure.
    for (EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const znqbSetTransformRow* row = _znqbSetTransformRow(c.id);
        // Each row has four encoder slots, one for each combination of an encoded or unencoded
        // base and current value; the case's encoded flags select which slot runs.
        znqbTransformEncodeFunc slot =
            c.base.encoded
                ? (c.current.encoded ? row->encodeEncodedEncoded : row->encodeEncodedData)
                : (c.current.encoded ? row->encodeDataEncoded : row->encodeDataData);
        // Zeroed and larger than any expected record, so records that are not written still
        // compare against zeros.
        alignas(8) unsigned char out[40] = {};
        ASSERT_EQ(c.ret, slot(c.base.get(), c.current.get(), out));
        c.out.check(out);
    }
}

// One decoder call: the transmitted value is always given as hex bytes, and result is null when
// the case checks only the return code.
struct DecodeCase {
    const char* what;
    uint8_t id;
    Arg base;
    const char* transmitted;
    znqbRet ret;
    const char* result;  // logical bytes of the restored encoding
};

TEST(CodecTransforms, Decoders) {
    const znqbDate march15 = {15, 3, 2024};
    // The SUBSTITUTE_BUFFER record points into abc, so abc must stay alive until the loop below
    // has run.
    Bytes abc = hex("61 62 63");
    DecodeCase cases[] = {
        {"DELTA_INT", 1, rec(int64_t{1000}), "20 F6", ZNQB_RET_SUCCESS, "40 03 DE"},
        {"DELTA_INT encoded base", 1, enc("40 03 E8"), "20 F6", ZNQB_RET_SUCCESS, "40 03 DE"},
        {"DELTA_INT code base counts as 0", 1, enc("03"), "20 F6", ZNQB_RET_SUCCESS, "20 F6"},
        {"DELTA_UNSIGNED_INT", 2, rec(uint64_t{10}), "1F 08 FF FF FF FF FF FF FF F9",
         ZNQB_RET_SUCCESS, "20 03"},
        {"DELTA_TIME seconds wraps at 17 bits", 5, rec(znqbTime{0, 100000}), "40 9C 40",
         ZNQB_RET_SUCCESS, "40 22 E0"},
        {"DELTA_TIME milliseconds wraps at 27 bits", 5, rec(znqbTime{1, 1000}), "6F FF FF 06",
         ZNQB_RET_SUCCESS, "68 00 02 EE"},
        {"DELTA_TIME precisions differ", 5, rec(znqbTime{1, 1000}), "40 00 01",
         ZNQB_RET_TRANSFORM_MISMATCH, nullptr},
        {"DELTA_OPT_TIME signed", 7, rec(znqbTime{0, 1000}), "24 FF", ZNQB_RET_SUCCESS, "20 E7"},
        {"DELTA_OPT_TIME below zero", 7, rec(znqbTime{0, 10}), "24 FF", ZNQB_RET_TRANSFORM_MISMATCH,
         nullptr},
        {"DELTA_DATETIME keeps the base's date", 6, rec(znqbDateTime{march15, {0, 100}}),
         "A0 00 3C 01 15", ZNQB_RET_SUCCESS, "A0 00 A0 0F 37 E8"},
        {"DELTA_REAL", 3, rec(znqbReal{12, 100}), "2C 32", ZNQB_RET_SUCCESS, "4C 00 96"},
        {"DELTA_REAL code base passes the value", 3, enc("02"), "2C 32", ZNQB_RET_SUCCESS, "2C 32"},
        {"DELTA transmitted a code", 1, rec(int64_t{1000}), "09", ZNQB_RET_SUCCESS, "09"},
        {"DELTA transmitted malformed", 1, rec(int64_t{1000}), "60 01", ZNQB_RET_INVALID_VALUE,
         nullptr},
        {"SCALE_INT f=2", 11, rec(formatArg(2)), "20 7B", ZNQB_RET_SUCCESS, "40 30 0C"},
        {"SCALE f=19 gives 0", 11, rec(formatArg(19)), "20 7B", ZNQB_RET_SUCCESS, "20 00"},
        {"SCALE f=18", 12, rec(formatArg(18)), "20 03", ZNQB_RET_SUCCESS,
         "1F 08 29 A2 24 1A F6 2C 00 00"},
        {"SCALE_REAL f=1", 13, rec(formatArg(1)), "2C 19", ZNQB_RET_SUCCESS, "4C 00 FA"},
        {"SCALE f=20 beyond the table", 11, rec(formatArg(20)), "20 7B",
         ZNQB_RET_TRANSFORM_MISMATCH, nullptr},
        {"SUBSTITUTE_INT", 21, rec(int64_t{128}), "FF FF", ZNQB_RET_SUCCESS, "40 00 80"},
        {"SUBSTITUTE_DATE", 24, rec(march15), "", ZNQB_RET_SUCCESS, "4F 37 E8"},
        {"SUBSTITUTE encoded base copied", 26, enc("CA B3 2C 95 0F 37 E8"), "", ZNQB_RET_SUCCESS,
         "CA B3 2C 95 0F 37 E8"},
        {"SUBSTITUTE encoded code base", 21, enc("05"), "", ZNQB_RET_SUCCESS, "05"},
        {"SUBSTITUTE_BUFFER", 27, rec(QelBuffer{3, abc.data()}), "", ZNQB_RET_SUCCESS,
         "03 61 62 63"},
        {"SUBSTITUTE_BUFFER encoded", 27, enc("03 61 62 63"), "", ZNQB_RET_SUCCESS, "03 61 62 63"},
        {"AS_SECONDS", 31, rec(znqbTime{1, 43200500}), "", ZNQB_RET_SUCCESS, "40 A8 C0"},
        {"AS_SECONDS encoded base", 31, enc("6A 93 2F F4"), "", ZNQB_RET_SUCCESS, "40 A8 C0"},
        {"AS_SECONDS encoded code base", 31, enc("06"), "", ZNQB_RET_SUCCESS, "06"},
        {"AS_MILLI from seconds", 32, rec(znqbTime{0, 43200}), "", ZNQB_RET_TRANSFORM_MISMATCH,
         nullptr},
        {"AS_MILLI", 62, rec(znqbTime{2, 43200500999}), "", ZNQB_RET_SUCCESS, "6A 93 2F F4"},
        {"unassigned 4", 4, rec(int64_t{1}), "20 01", ZNQB_RET_UNSUPPORTED_DECODE_TYPE, nullptr},
        {"beyond the table", 200, rec(int64_t{1}), "20 01", ZNQB_RET_UNSUPPORTED_DECODE_TYPE,
         nullptr},
    };
    for (DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const znqbSetTransformRow* row = _znqbSetTransformRow(c.id);
        // An empty string gives an empty transmitted encoding, which the SUBSTITUTE and AS_ cases
        // use because their result comes from the base alone.
        Bytes transmitted = hex(c.transmitted);
        znqbEncBuffer t = encOf(transmitted);
        znqbEncBuffer out = {};
        // Decoders have only two slots because the transmitted value is always encoded; only the
        // base's form selects the slot.
        znqbTransformDecodeFunc slot = c.base.encoded ? row->decodeEncoded : row->decodeData;
        // The restored value is written into out, whose logical bytes are then compared by
        // logicalHex().
        ASSERT_EQ(c.ret, slot(c.base.get(), &t, &out));
        if (c.result != nullptr) {
            EXPECT_EQ(c.result, logicalHex(out));
        }
    }
}

TEST(CodecTransforms, TableRows) {
    // Walks every table index and checks that each row records its own index as transformType.
    for (unsigned id = 0; id < ZNQB_SET_TRANSFORM_COUNT; ++id) {
        const znqbSetTransformRow& row = znqbSetTransformTable[id];
        EXPECT_EQ(id, row.transformType);
        // A row counts as assigned exactly when it has a name; every other row must reject all of
        // its slots.
        bool assigned = row.name != nullptr;
        if (!assigned) {
            int64_t v = 1;
            znqbEncBuffer e = {};
            // &v is passed for every argument so each slot gets non-null pointers; an unassigned
            // slot must return the unsupported code without using them.
            EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, row.encodeDataData(&v, &v, &v)) << id;
            EXPECT_EQ(ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, row.encodeEncodedEncoded(&v, &v, &v));
            EXPECT_EQ(ZNQB_RET_UNSUPPORTED_DECODE_TYPE, row.decodeData(&v, &e, &e));
            EXPECT_EQ(ZNQB_RET_UNSUPPORTED_DECODE_TYPE, row.decodeEncoded(&v, &e, &e));
        }
    }
    // Counts the named rows across the whole table, including those beyond any single id tested
    // above.
    unsigned assigned = 0;
    for (const znqbSetTransformRow& row : znqbSetTransformTable) {
        assigned += row.name != nullptr ? 1 : 0;
    }
    EXPECT_EQ(34u, assigned);
    EXPECT_STREQ("ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME_AS_MILLI",
                 znqbSetTransformTable[62].name);
    // An EXTERNAL id runs its twin's functions.
    EXPECT_EQ(znqbSetTransformTable[3].decodeData, znqbSetTransformTable[43].decodeData);
    // Shared function pointers show that the two ids run the same function, rather than merely
    // producing the same output.
    EXPECT_EQ(znqbSetTransformTable[27].decodeEncoded, znqbSetTransformTable[57].decodeEncoded);
    // SCALE takes a format value in place of a base.
    EXPECT_EQ(znqbSetTransformTable[11].encodeDataData,
              znqbSetTransformTable[11].encodeEncodedData);
    // For SCALE the base is a format value, so the encoded and unencoded base slots are the same
    // function.
    EXPECT_EQ(znqbSetTransformTable[11].decodeData, znqbSetTransformTable[11].decodeEncoded);
    // Looking up this id still yields a row, and the row has no name.
    EXPECT_EQ(nullptr, _znqbSetTransformRow(71)->name);
}

TEST(CodecTransforms, SignedTimeReader) {
    // One reading of a signed time: its bytes, the expected return code, and the precision and
    // signed value expected on success.
    struct Signed {
        const char* bytes;
        znqbRet ret;
        uint8_t precision;
        int64_t value;
    };
    // A return of 7 for a one-byte input shows the reader passing the code value back as its
    // return value instead of filling the time.
    const Signed cases[] = {
        {"24 FF", ZNQB_RET_SUCCESS, 0, -769},
        {"2B FF", ZNQB_RET_SUCCESS, 1, 1023},
        {"2C 00", ZNQB_RET_SUCCESS, 1, -1024},
        {"48 04 00", ZNQB_RET_SUCCESS, 1, 1024},
        {"07", 7, 0, 0},
        {"1F 00", ZNQB_RET_INVALID_VALUE, 0, 0},
        {"48 04", ZNQB_RET_INVALID_VALUE, 0, 0},
    };
    for (const Signed& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes bytes = hex(c.bytes);
        znqbEncBuffer e = encOf(bytes);
        znqbTime t = {};
        // t is filled only on success; the other cases check only the returned code.
        ASSERT_EQ(c.ret, _znqbDecodeSignedTime(&e, &t));
        if (c.ret == ZNQB_RET_SUCCESS) {
            EXPECT_EQ(c.precision, t.precision);
            // value is compared after casting to int64_t, so a negative time such as -769 matches
            // its two's-complement bit pattern.
            EXPECT_EQ(c.value, static_cast<int64_t>(t.value));
        }
    }
}

// A null argument must end the process with an assertion message that names the checked expression
// and the source file.
TEST(CodecTransforms, NullArgumentsAbortWithTheSlotsText) {
    const znqbSetTransformRow* delta = _znqbSetTransformRow(1);
    int64_t v = 0;
    // EXPECT_DEATH takes a regular expression, so the literal parenthesis before "file" is
    // escaped.
    EXPECT_DEATH(delta->encodeDataData(nullptr, &v, &v),
                 "Fatal Error: deltaBaseData && deltaCurrentData && deltaOutData \\(file "
                 "znqbIntTransformEncoders");
    znqbEncBuffer e = {};
    // The decode path aborts with its own expression text, which shows that slot 21's encoded-base
    // decoder has its own argument check.
    EXPECT_DEATH(_znqbSetTransformRow(21)->decodeEncoded(nullptr, &e, &e),
                 "subOrigDataEncoded && subOutData \\(file znqbIntTransformDecoders");
}

}  // namespace
