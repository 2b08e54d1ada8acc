// Field lists with set blocks under a set definition database built here.
// Odd first bytes: the rest is decoded as a field list (nested lists in
// container fields too), every value through the primitive decoders, an
// external transform base supplied when asked for. Even first bytes: values
// taken from the input are encoded through the transform set and must
// decode back to the same values.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbSetTypes.h"
#include "Data/Impl/znqbTextConversions.h"
#include "tests/Data/Impl/SetTestUtil.h"
#include "tests/Data/Impl/fuzz/FuzzInput.h"

namespace {

using codectest::absentRow;

// Forwards to codectest::setRow, with the absent-row index defaulting to ZNQB_SET_ROW_NONE. In the
// tables below, the rows of one field sit together, share a bit count, differ in bit value and
// point to the same nextRow, which is the index of the next field's first row; -1 ends the chain.
// For example, field 4 has rows 3 and 4 with bit values 0 and 1 under 1 bit, and both lead to row
// 5.
znqbSetEncoding row(int32_t fieldId, uint8_t type, uint8_t encoding, uint64_t bitValue,
                    uint8_t bitCount, int16_t nextRow, uint16_t absent = ZNQB_SET_ROW_NONE) {
    return codectest::setRow(fieldId, type, encoding, bitValue, bitCount, nextRow, absent);
}

// Returns a copy with the transform, its parameter and the data masks set. For the delta and
// substitute rows here the parameter equals the field id of a stored row earlier in set 2, and the
// external row's 99 matches the cache.fieldId that roundTrip supplies for it.
znqbSetEncoding transformed(znqbSetEncoding r, uint8_t transform, int16_t param,
                            uint8_t masks = 0) {
    r.transformTypeEnum = transform;
    r.transformParam = param;
    r.setDataMasks = masks;
    return r;
}

// Marks a row with ZNQB_SET_DEF_STORE_TRANSFORM_DATA; it is used for fields 10, 14, 18, 21 and 23,
// the ids that later transforms name.
znqbSetEncoding stored(znqbSetEncoding r) {
    r.setDataMasks = ZNQB_SET_DEF_STORE_TRANSFORM_DATA;
    return r;
}

// A one-byte encoded form used as the decode hint of mixed[10]. It is a static array, so the
// pointer placed in the set definition stays valid.
const unsigned char kFixedFour[] = {0x04};

struct Database {
    Database() {
        const uint8_t I = ZNQB_DATA_DT_INTEGER;
        // Set 1: one slot of (nearly) every encoding.
        mixed = {
            row(1, I, ZNQB_SET_INTEGER_16, 0, 0, 1),
            row(2, I, ZNQB_SET_OPT_INTEGER, 0, 0, 2),
            row(3, I, ZNQB_SET_BIT_VALUE, 0, 0, 3),
            row(4, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL_8, 0, 1, 5),
            row(4, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 1, 1, 5),
            row(5, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 1, 1, 7, 6),
            absentRow(5, 0, 1, 7),
            row(6, ZNQB_DATA_DT_BUFFER, ZNQB_SET_FIXED_LEN_BUFFER, 0, 0, 8),
            row(7, ZNQB_DATA_DT_TIME, ZNQB_SET_OPT_TIME, 0, 0, 9),
            row(8, I, ZNQB_SET_PRIMITIVE_CODE, 0, 2, 12),
            row(8, I, ZNQB_SET_ACTUAL_INT, 1, 2, 12),
            row(8, I, ZNQB_SET_INTEGER_64, 2, 2, 12),
            row(9, ZNQB_DATA_DT_UNSIGNED_INTEGER, ZNQB_SET_UINT_24, 0, 0, 13),
            row(10, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL_64, 0, 0, 14),
            row(11, ZNQB_DATA_DT_DATE, ZNQB_SET_DATE, 0, 0, 15),
            row(12, ZNQB_DATA_DT_DATETIME, ZNQB_SET_DATETIME, 0, 0, 16),
            row(13, ZNQB_DATA_DT_FIELD_LIST, ZNQB_SET_CONT_FIELD_LIST, 1, 1, -1, 17),
            absentRow(13, 0, 1, -1),
        };
        // Hints are set by index into mixed, which counts every row, alternatives and absent rows
        // included: index 2 is field 3, 3 is field 4's REAL_8 row, 7 is field 6, 10 is field 8's
        // ACTUAL_INT row and 13 is field 10.
        mixed[2].setDefEncHint.bits = 5;
        mixed[2].setDefDecHint.bits = 5;
        mixed[3].setDefEncHint.u64 = 12;
        mixed[3].setDefDecHint.low5 = 12;
        mixed[7].setDefEncHint.length = 4;
        mixed[7].setDefDecHint.length = 4;
        mixed[10].setDefEncHint.u64 = 4;
        // The const_cast only fits the buffer type; the array is const and must not be written
        // through this pointer.
        mixed[10].setDefDecHint.encoded = {1, const_cast<unsigned char*>(kFixedFour)};
        mixed[13].setDefEncHint.u64 = 11;
        mixed[13].setDefDecHint.low5 = 11;
        // Set 2: transforms against bases stored by earlier fields.
        transforms = {
            stored(row(10, I, ZNQB_SET_INTEGER, 0, 0, 1)),
            transformed(row(11, I, ZNQB_SET_INTEGER_8, 0, 1, 3), ZNQB_SET_TRANSFORM_DELTA_INT, 10),
            row(11, I, ZNQB_SET_INTEGER, 1, 1, 3),
            transformed(row(12, I, ZNQB_SET_NONE, 0, 1, 5), ZNQB_SET_TRANSFORM_SUBSTITUTE_INT, 10),
            row(12, I, ZNQB_SET_INTEGER, 1, 1, 5),
            transformed(row(13, I, ZNQB_SET_OPT_INTEGER, 0, 1, 7), ZNQB_SET_TRANSFORM_SCALE_INT, 2),
            row(13, I, ZNQB_SET_INTEGER, 1, 1, 7),
            stored(row(14, ZNQB_DATA_DT_TIME, ZNQB_SET_TIME, 0, 0, 8)),
            transformed(row(15, ZNQB_DATA_DT_TIME, ZNQB_SET_OPT_TIME, 0, 1, 10),
                        ZNQB_SET_TRANSFORM_DELTA_OPT_TIME, 14),
            row(15, ZNQB_DATA_DT_TIME, ZNQB_SET_TIME, 1, 1, 10),
            transformed(row(16, ZNQB_DATA_DT_TIME, ZNQB_SET_TIME, 0, 1, 12),
                        ZNQB_SET_TRANSFORM_DELTA_TIME, 14),
            row(16, ZNQB_DATA_DT_TIME, ZNQB_SET_TIME, 1, 1, 12),
            stored(row(18, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 0, 0, 13)),
            transformed(row(19, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 0, 1, 15),
                        ZNQB_SET_TRANSFORM_DELTA_REAL, 18),
            row(19, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 1, 1, 15),
            transformed(row(20, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 0, 1, 17),
                        ZNQB_SET_TRANSFORM_SCALE_REAL, 1),
            row(20, ZNQB_DATA_DT_REAL, ZNQB_SET_REAL, 1, 1, 17),
            stored(row(21, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 0, 0, 18)),
            transformed(row(22, ZNQB_DATA_DT_BUFFER, ZNQB_SET_NONE, 0, 1, 20),
                        ZNQB_SET_TRANSFORM_SUBSTITUTE_BUFFER, 21),
            row(22, ZNQB_DATA_DT_BUFFER, ZNQB_SET_BUFFER, 1, 1, 20),
            stored(row(23, ZNQB_DATA_DT_DATETIME, ZNQB_SET_DATETIME, 0, 0, 21)),
            transformed(row(24, ZNQB_DATA_DT_DATETIME, ZNQB_SET_DATETIME, 0, 1, 23),
                        ZNQB_SET_TRANSFORM_DELTA_DATETIME, 23),
            row(24, ZNQB_DATA_DT_DATETIME, ZNQB_SET_DATETIME, 1, 1, 23),
            transformed(row(25, I, ZNQB_SET_INTEGER_8, 0, 1, -1),
                        ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_INT, 99,
                        ZNQB_SET_DEF_EXTERNAL_TRANSFORM_DATA),
            row(25, I, ZNQB_SET_INTEGER, 1, 1, -1),
        };
        // Set 3: compact; set 4: bare.
        compact = {row(1, I, ZNQB_SET_INTEGER_8, 1, 3, -1, 1), absentRow(1, 0, 3, -1)};
        bare = {row(1, I, ZNQB_SET_OPT_TIME, 0, 0, -1)};
        // The arguments are rows, data layout, bitmap bits and maximum encoded size; only set 2 is
        // given a nonzero maximum (200).
        defs[1] = define(mixed, 0, 40, 0);
        defs[2] = define(transforms, 1, 16, 200);
        defs[3] = define(compact, 2, 3, 0);
        defs[4] = define(bare, 2, 0, 0);
        // Slot 0 is empty so that set id n selects defs[n]; roundTrip names set 2 this way.
        pointers = {nullptr, &defs[1], &defs[2], &defs[3], &defs[4]};
        db = {pointers.data(), static_cast<uint16_t>(pointers.size())};
    }
    // Zeroes every member it does not set itself. setEncodings points into the vector, so the
    // vectors must not grow after define runs; numFields is set to the full row count.
    static znqbSetDef define(const std::vector<znqbSetEncoding>& rows, uint8_t layout,
                             uint32_t bits, uint32_t maxSize) {
        znqbSetDef d;
        std::memset(static_cast<void*>(&d), 0, sizeof(d));
        d.numEncodings = static_cast<uint16_t>(rows.size());
        d.numFields = d.numEncodings;
        d.maxEncodedSize = maxSize;
        d.bitmapBits = bits;
        d.setEncodings = rows.data();
        d.setDataLayout = layout;
        return d;
    }
    std::vector<znqbSetEncoding> mixed, transforms, compact, bare;
    znqbSetDef defs[5];
    std::vector<const znqbSetDef*> pointers;
    znqbSetDefDB db;
};

// Built on the first call and never freed, so the definitions the iterators point at outlive every
// input.
const Database& database() {
    static const Database* db = new Database();
    return *db;
}

// Primitive types are decoded and printed, and an unknown type is decoded as an integer; other
// types, such as nested lists, are left to walkList.
void decodeValue(const znqbField& f) {
    alignas(8) unsigned char record[32];
    unsigned char text[64];
    uint8_t type = f.dataType;
    if (type >= ZNQB_DATA_DT_INTEGER && type <= ZNQB_DATA_DT_BUFFER) {
        znqbDecodePrimitive(&f.encData, type, record);
        QelBuffer out = {sizeof(text), text};
        znqbPrimitiveToString(&out, type, &f.encData);
    } else if (type == ZNQB_DATA_DT_UNKNOWN) {
        znqbDecodePrimitive(&f.encData, ZNQB_DATA_DT_INTEGER, record);
    }
}

// Decodes one field list; any result other than ZNQB_RET_DECODE_ENTRIES ends it. At most 200
// fields are read, and retries count toward that limit.
void walkList(znqbDecodeIterator* iter, int depth) {
    znqbFieldList list = {};
    if (znqbDecodeFieldList(iter, &list) != ZNQB_RET_DECODE_ENTRIES) {
        return;
    }
    for (int i = 0; i < 200; ++i) {
        znqbField f = {};
        znqbRet ret = znqbDecodeField(iter, &f);
        // The field needs an external base: a fixed 1000 is put in the current level's cache under
        // the field's id, and the loop then asks for the field again.
        if (ret == ZNQB_RET_TRANSFORM_BASE_NEEDED) {
            znqbTransformCache& cache = iter->levelInfo[iter->_decodingLevel]._setTransformCache;
            int64_t base = 1000;
            std::memcpy(cache.data, &base, sizeof(base));
            cache.dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
            cache.owned = 0;
            cache.fieldId = f.fieldId;
            continue;
        }
        if (ret != ZNQB_RET_SUCCESS) {
            return;
        }
        decodeValue(f);
        if (f.dataType == ZNQB_DATA_DT_FIELD_LIST && depth < 4) {
            walkList(iter, depth + 1);
            return;  // a nested list must be read to its end before going on
        }
    }
}

// Reads up to n bytes big-endian and advances p, stopping at end, so short input just gives fewer
// bytes; e.g. 01 02 with n = 3 gives 0x0102, and no bytes at all give 0.
uint64_t take(const uint8_t*& p, const uint8_t* end, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n && p < end; ++i) {
        v = (v << 8) | *p++;
    }
    return v;
}

// Encodes values from the input through set 2 and checks them on the way back.
void roundTrip(const uint8_t* p, const uint8_t* end) {
    // Each int first reads a length byte b and then 1 + (b & 7) bytes; e.g. b = 0x0B reads 4 more.
    int64_t ints[5];
    for (int64_t& v : ints) {
        v = static_cast<int64_t>(take(p, end, 1 + (take(p, end, 1) & 7)));
    }
    znqbTime times[3];
    for (znqbTime& t : times) {
        t.precision = static_cast<uint8_t>(take(p, end, 1) % 3);
        // Values stay below 86400, 86400000 or 86400000000 for precision 0, 1 or 2.
        t.value = take(p, end, 5) %
                  (t.precision == 0 ? 86400 : (t.precision == 1 ? 86400000 : 86400000000));
    }
    znqbReal reals[3];
    for (znqbReal& r : reals) {
        r.format = static_cast<uint8_t>(take(p, end, 1) % 31);
        r.mantissa = static_cast<int64_t>(take(p, end, 1 + (take(p, end, 1) & 7)));
    }
    unsigned char bytes[2][20];
    QelBuffer buffers[2];
    for (int i = 0; i < 2; ++i) {
        // Lengths of 0..19 fit the 20-byte arrays.
        unsigned n = static_cast<unsigned>(take(p, end, 1) % 20);
        for (unsigned j = 0; j < n; ++j) {
            bytes[i][j] = static_cast<unsigned char>(take(p, end, 1));
        }
        buffers[i] = {n, bytes[i]};
    }
    znqbDateTime dts[2];
    for (znqbDateTime& dt : dts) {
        // Day is 0..31, month 0..12 and year below 2^20; the time value comes from two bytes, so
        // it is 0..65535.
        dt.date = {static_cast<uint8_t>(take(p, end, 1) % 32),
                   static_cast<uint8_t>(take(p, end, 1) % 13),
                   static_cast<uint32_t>(take(p, end, 3) % 0x100000)};
        dt.time.precision = static_cast<uint8_t>(take(p, end, 1) % 3);
        dt.time.value = take(p, end, 2);
    }

    struct Value {
        int16_t id;
        uint8_t type;
        const void* value;
    };
    // Ids and types follow set 2's row chain in order; field 17 has no row there and is left out.
    const Value values[] = {
        {10, ZNQB_DATA_DT_INTEGER, &ints[0]},   {11, ZNQB_DATA_DT_INTEGER, &ints[1]},
        {12, ZNQB_DATA_DT_INTEGER, &ints[2]},   {13, ZNQB_DATA_DT_INTEGER, &ints[3]},
        {14, ZNQB_DATA_DT_TIME, &times[0]},     {15, ZNQB_DATA_DT_TIME, &times[1]},
        {16, ZNQB_DATA_DT_TIME, &times[2]},     {18, ZNQB_DATA_DT_REAL, &reals[0]},
        {19, ZNQB_DATA_DT_REAL, &reals[1]},     {20, ZNQB_DATA_DT_REAL, &reals[2]},
        {21, ZNQB_DATA_DT_BUFFER, &buffers[0]}, {22, ZNQB_DATA_DT_BUFFER, &buffers[1]},
        {23, ZNQB_DATA_DT_DATETIME, &dts[0]},   {24, ZNQB_DATA_DT_DATETIME, &dts[1]},
        {25, ZNQB_DATA_DT_INTEGER, &ints[4]},
    };
    unsigned char out[1024];
    znqbEncodeIterator enc;
    // Zeroed and then cleared, as in the primitive fuzzer.
    std::memset(static_cast<void*>(&enc), 0, sizeof(enc));
    znqbClearEncodeIterator(&enc);
    QelBuffer b = {sizeof(out), out};
    znqbSetEncodeIteratorBuffer(&enc, &b);
    enc.pSetDefDB = &database().db;
    znqbFieldList list = {};
    znqbEncodeFieldListInit(&enc, &list);
    znqbField set = {};
    // The first entry names set 2 (slot 2 of the database), so the fields after it are encoded by
    // that set's rows.
    set.fieldId = 2;
    set.dataType = ZNQB_DATA_SET_ID;
    bool ok = znqbEncodeField(&enc, &set, nullptr) == ZNQB_RET_SUCCESS;
    for (const Value& v : values) {
        if (!ok) {
            break;
        }
        // Field 25's row is an external delta with parameter 99. Its base, 1000, is placed in
        // level 0's cache under id 99 after znqbReleaseEncodeIterator has been called.
        if (v.id == 25) {
            // The external base for field 25.
            znqbTransformCache& cache = enc.levelInfo[0]._setTransformCache;
            znqbReleaseEncodeIterator(&enc);
            int64_t base = 1000;
            std::memcpy(cache.data, &base, sizeof(base));
            cache.dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
            cache.fieldId = 99;
        }
        znqbField f = {};
        f.fieldId = v.id;
        f.dataType = v.type;
        ok = znqbEncodeField(&enc, &f, v.value) == ZNQB_RET_SUCCESS;
    }
    // The list is completed only when every field was accepted; the length is read before the
    // iterator is released.
    ok = ok && znqbEncodeFieldListComplete(&enc, true) == ZNQB_RET_SUCCESS;
    uint32_t length = znqbGetEncodedLength(&enc);
    znqbReleaseEncodeIterator(&enc);
    if (!ok) {
        return;  // a value no row can carry: refused, which is fine
    }

    // A fresh iterator reads the written bytes as its level-0 payload, with the same database.
    znqbDecodeIterator dec;
    znqbClearDecodeIterator(&dec);
    dec.pSetDefDB = &database().db;
    dec._curBufPtr = out;
    dec.levelInfo[0]._endOfContainer = out + length;
    znqbDecodeFieldList(&dec, &list);
    znqbField f = {};
    // The set-id entry comes first and must decode.
    if (znqbDecodeField(&dec, &f) != ZNQB_RET_SUCCESS) {
        __builtin_trap();
    }
    for (const Value& v : values) {
        znqbRet ret = znqbDecodeField(&dec, &f);
        // Supplies the same base, 1000 under id 99, that encoding used, then reads the field
        // again.
        if (ret == ZNQB_RET_TRANSFORM_BASE_NEEDED) {
            znqbTransformCache& cache = dec.levelInfo[0]._setTransformCache;
            znqbReleaseDecodeIterator(&dec);
            int64_t base = 1000;
            std::memcpy(cache.data, &base, sizeof(base));
            cache.dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
            cache.fieldId = 99;
            ret = znqbDecodeField(&dec, &f);
        }
        // Every field must come back in order, each with its own id.
        if (ret != ZNQB_RET_SUCCESS || f.fieldId != v.id) {
            __builtin_trap();
        }
        alignas(8) unsigned char back[32] = {};
        znqbRet decoded = znqbDecodePrimitive(&f.encData, v.type, back);
        // An empty buffer travels as code 0.
        bool emptyBuffer =
            v.type == ZNQB_DATA_DT_BUFFER && static_cast<const QelBuffer*>(v.value)->length == 0;
        // The expected status is 0 for an empty buffer and success otherwise; an empty buffer has
        // nothing left to compare.
        if (decoded != (emptyBuffer ? 0 : ZNQB_RET_SUCCESS)) {
            __builtin_trap();
        }
        if (emptyBuffer) {
            continue;
        }
        bool same;
        switch (v.type) {
            case ZNQB_DATA_DT_INTEGER:
                // Integers are compared as their 8 raw bytes.
                same = std::memcmp(back, v.value, 8) == 0;
                break;
            case ZNQB_DATA_DT_TIME: {
                const znqbTime* a = static_cast<const znqbTime*>(v.value);
                const znqbTime* c = reinterpret_cast<const znqbTime*>(back);
                same = a->precision == c->precision && a->value == c->value;
                break;
            }
            case ZNQB_DATA_DT_REAL: {
                const znqbReal* a = static_cast<const znqbReal*>(v.value);
                const znqbReal* c = reinterpret_cast<const znqbReal*>(back);
                same = a->format == c->format && a->mantissa == c->mantissa;
                break;
            }
            case ZNQB_DATA_DT_BUFFER: {
                const QelBuffer* a = static_cast<const QelBuffer*>(v.value);
                const QelBuffer* c = reinterpret_cast<const QelBuffer*>(back);
                // The lengths must match; the bytes are compared only when there are some.
                same = a->length == c->length &&
                       (a->length == 0 || std::memcmp(a->data, c->data, a->length) == 0);
                break;
            }
            // Only the two DATETIME fields reach here.
            default: {
                const znqbDateTime* a = static_cast<const znqbDateTime*>(v.value);
                const znqbDateTime* c = reinterpret_cast<const znqbDateTime*>(back);
                same = a->date.day == c->date.day && a->date.month == c->date.month &&
                       a->date.year == c->date.year && a->time.precision == c->time.precision &&
                       a->time.value == c->time.value;
                break;
            }
        }
        if (!same) {
            __builtin_trap();
        }
    }
    // Nothing may follow the last field.
    if (znqbDecodeField(&dec, &f) != ZNQB_RET_END_OF_CONTAINER) {
        __builtin_trap();
    }
    znqbReleaseDecodeIterator(&dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) {
        return 0;
    }
    codecfuzz::FuzzInput fuzzInput(input, size);
    uint8_t op = fuzzInput.op;
    size = fuzzInput.size;
    unsigned char* bytes = fuzzInput.data();
    // Even ops run the round trip over the rest of the input; odd ops decode it.
    if ((op & 1) == 0) {
        roundTrip(bytes, bytes + size);
        return 0;
    }
    znqbDecodeIterator iter;
    znqbClearDecodeIterator(&iter);
    iter.pSetDefDB = &database().db;
    // The raw input becomes the level-0 payload, read with the test database, so any set blocks in
    // it are read against the sets built above.
    iter._pBuffer = {static_cast<uint32_t>(size), bytes};
    iter._curBufPtr = bytes;
    iter.levelInfo[0]._endOfContainer = bytes + size;
    walkList(&iter, 0);
    znqbReleaseDecodeIterator(&iter);
    return 0;
}
