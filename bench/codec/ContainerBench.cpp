// Whole messages: a field list of 50 mixed fields against a Protocol Buffers
// message holding the same 50 values, and a map of 1,000 field lists.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "bench_record.pb.h"

namespace {

// 20 integers, 10 reals, 10 buffers of 8-16 bytes, 5 dates, 5 times.
struct Values {
    // The twenty integers are the values of fields 1 to 20; recordOf hands out their addresses.
    int64_t ints[20];
    znqbReal reals[10];
    std::string buffers[10];
    // buffers own the bytes, and bufferViews hold each buffer's length and a pointer to its first
    // character. The encoder is given the views for ids 31 to 40, so each view belongs to the
    // buffers string at the same index.
    QelBuffer bufferViews[10];
    znqbDate dates[5];
    znqbTime times[5];
};

// Fills the values deterministically, so every run and both codecs work on the same data.
Values makeValues() {
    Values v;
    int64_t x = 7;
    for (int i = 0; i < 20; ++i) {
        // Every third integer is negated before its index is added: i=0 gives -7, i=1 gives 47 (x
        // is 46 by then), i=2 gives 243, and i=3 gives -1213.
        v.ints[i] = (i % 3 == 0 ? -x : x) + i;
        x = x * 5 + 11;
        // x grows about fivefold per step, and once it passes 2^50 it restarts at 13, so the
        // integers vary in size but stay bounded.
        if (x > (int64_t{1} << 50)) {
            x = 13;
        }
    }
    for (int i = 0; i < 10; ++i) {
        v.reals[i] = {static_cast<uint8_t>(10 + i % 5), 123456 + i * 98765};
        // The length is 8 + i*8/10 with integer division: 8 for i=0 and 15 for i=9. Each buffer
        // repeats one letter, 'a' for i=0.
        v.buffers[i] = std::string(8 + i * 8 / 10, static_cast<char>('a' + i));
        v.bufferViews[i] = {static_cast<uint32_t>(v.buffers[i].size()),
                            reinterpret_cast<unsigned char*>(&v.buffers[i][0])};
    }
    for (int i = 0; i < 5; ++i) {
        v.dates[i] = {static_cast<uint8_t>(1 + i * 6), static_cast<uint8_t>(1 + i * 2),
                      static_cast<uint32_t>(2020 + i)};
        // The second member steps by 3600000 per index plus 123*i: i=0 gives 28800000 and i=4
        // gives 43200492.
        v.times[i] = {1, static_cast<uint64_t>(3600000 * (8 + i) + 123 * i)};
    }
    return v;
}

// Field id -> type, ids 1..50 in the order of Values.
uint8_t typeOf(int fieldId) {
    // Example: id 37 is a buffer and id 44 a date. Ids below 1 fall into the integer branch and
    // ids above 50 into the time branch, so callers keep ids in 1..50 as recordOf needs.
    if (fieldId <= 20) {
        return ZNQB_DATA_DT_INTEGER;
    }
    if (fieldId <= 30) {
        return ZNQB_DATA_DT_REAL;
    }
    if (fieldId <= 40) {
        return ZNQB_DATA_DT_BUFFER;
    }
    return fieldId <= 45 ? ZNQB_DATA_DT_DATE : ZNQB_DATA_DT_TIME;
}

// Returns the address of the value whose type typeOf gives for the same id: id 37 gives
// &v.bufferViews[6] and id 48 gives &v.times[2].
const void* recordOf(const Values& v, int fieldId) {
    if (fieldId <= 20) {
        return &v.ints[fieldId - 1];
    }
    if (fieldId <= 30) {
        return &v.reals[fieldId - 21];
    }
    if (fieldId <= 40) {
        return &v.bufferViews[fieldId - 31];
    }
    return fieldId <= 45 ? static_cast<const void*>(&v.dates[fieldId - 41])
                         : static_cast<const void*>(&v.times[fieldId - 46]);
}

// The field records of a message with their value records, built once like
// the filled protobuf message they are compared with.
struct FieldRecords {
    // n must be at most 50 and every id must lie in 1..50. The value pointers refer into v, so v
    // has to outlive the records.
    FieldRecords(const Values& v, const int* ids, int n) : count(n) {
        for (int i = 0; i < count; ++i) {
            // Zeroes every other member of the field record before the id and type are set.
            fields[i] = {};
            fields[i].fieldId = static_cast<int16_t>(ids[i]);
            fields[i].dataType = typeOf(ids[i]);
            values[i] = recordOf(v, ids[i]);
        }
    }
    int count;
    znqbField fields[50];
    const void* values[50];
};

// Opens a field list, encodes each record in order and closes the list. The first call that does
// not return its expected code ends the encode with false, leaving the buffer partly written.
bool encodeFields(znqbEncodeIterator* iter, const FieldRecords& records) {
    znqbFieldList list = {};
    if (znqbEncodeFieldListInit(iter, &list) != ZNQB_RET_CONTAINER_OPENED) {
        return false;
    }
    for (int i = 0; i < records.count; ++i) {
        if (znqbEncodeField(iter, &records.fields[i], records.values[i]) != ZNQB_RET_SUCCESS) {
            return false;
        }
    }
    return znqbEncodeFieldListComplete(iter, true) == ZNQB_RET_SUCCESS;
}

// Refills the same static array on each call and returns it, so all callers share ids 1..50 in
// order.
const int* allFieldIds() {
    static int ids[50];
    for (int i = 0; i < 50; ++i) {
        ids[i] = i + 1;
    }
    return ids;
}

struct Encoder {
    // Allocates a 1 MiB output buffer and zeroes the iterator before clearing it. reset must run
    // before each encode to point the iterator at the start of bytes again.
    Encoder() : bytes(1 << 20) {
        std::memset(static_cast<void*>(&iter), 0, sizeof(iter));
        znqbClearEncodeIterator(&iter);
    }
    void reset() {
        QelBuffer b = {static_cast<uint32_t>(bytes.size()), bytes.data()};
        znqbSetEncodeIteratorBuffer(&iter, &b);
    }
    std::vector<unsigned char> bytes;
    znqbEncodeIterator iter;
};

// Decodes every field of the list at the cursor; returns a checksum.
int64_t decodeFields(znqbDecodeIterator* iter) {
    znqbFieldList list;
    // Returns -1 unless the cursor is on a field list that reports entries.
    if (znqbDecodeFieldList(iter, &list) != ZNQB_RET_DECODE_ENTRIES) {
        return -1;
    }
    int64_t sum = 0;
    znqbField field;
    while (znqbDecodeField(iter, &field) == ZNQB_RET_SUCCESS) {
        // The union is one piece of storage large enough for whichever primitive the field's type
        // decodes into.
        union {
            int64_t i;
            znqbReal r;
            QelBuffer b;
            znqbDate d;
            znqbTime t;
        } value;
        // The type comes from the field id through typeOf, not from the encoding. So this decodes
        // correctly only lists built with the id-to-type layout of Values.
        uint8_t type = typeOf(field.fieldId);
        znqbDecodePrimitive(&field.encData, type, &value);
        // The checksum takes one part of each value: the integer, the mantissa, a buffer's length
        // plus its first byte, a date's day, or a time's value. The default arm serves time ids 46
        // to 50.
        switch (type) {
            case ZNQB_DATA_DT_INTEGER:
                sum += value.i;
                break;
            case ZNQB_DATA_DT_REAL:
                sum += value.r.mantissa;
                break;
            case ZNQB_DATA_DT_BUFFER:
                sum += value.b.length + value.b.data[0];
                break;
            case ZNQB_DATA_DT_DATE:
                sum += value.d.day;
                break;
            default:
                sum += static_cast<int64_t>(value.t.value);
                break;
        }
    }
    return sum;
}

void fillProto(kpxbench::Record50* m, const Values& v) {
    using R = kpxbench::Record50;
    // The message's field numbers 1..50 are looked up to match the field-list ids, so both codecs
    // carry the same values under the same numbering.
    const auto* d = R::descriptor();
    const auto* refl = R::GetReflection();
    // Set through the generated accessors' reflection once; the benchmark
    // itself only serialises and parses.
    for (int i = 0; i < 20; ++i) {
        refl->SetInt64(m, d->FindFieldByNumber(1 + i), v.ints[i]);
    }
    // One loop fills both the ten reals (numbers 21..30) and the ten buffers (numbers 31..40).
    for (int i = 0; i < 10; ++i) {
        auto* r =
            static_cast<kpxbench::Real*>(refl->MutableMessage(m, d->FindFieldByNumber(21 + i)));
        r->set_mantissa(v.reals[i].mantissa);
        r->set_format(v.reals[i].format);
        refl->SetString(m, d->FindFieldByNumber(31 + i), v.buffers[i]);
    }
    for (int i = 0; i < 5; ++i) {
        auto* date =
            static_cast<kpxbench::Date*>(refl->MutableMessage(m, d->FindFieldByNumber(41 + i)));
        date->set_day(v.dates[i].day);
        date->set_month(v.dates[i].month);
        date->set_year(v.dates[i].year);
        auto* time =
            static_cast<kpxbench::Time*>(refl->MutableMessage(m, d->FindFieldByNumber(46 + i)));
        time->set_precision(v.times[i].precision);
        time->set_value(v.times[i].value);
    }
}

// Reads every field of the message through its generated accessors.
int64_t readProto(const kpxbench::Record50& m) {
    // This sum takes more parts than decodeFields does (formats, months, years, precisions), so
    // the two checksums do not match. Each only keeps the reads from being optimised away.
    int64_t sum = m.i1() + m.i2() + m.i3() + m.i4() + m.i5() + m.i6() + m.i7() + m.i8() + m.i9() +
                  m.i10() + m.i11() + m.i12() + m.i13() + m.i14() + m.i15() + m.i16() + m.i17() +
                  m.i18() + m.i19() + m.i20();
    const kpxbench::Real* reals[] = {&m.r1(), &m.r2(), &m.r3(), &m.r4(), &m.r5(),
                                     &m.r6(), &m.r7(), &m.r8(), &m.r9(), &m.r10()};
    for (const kpxbench::Real* r : reals) {
        sum += r->mantissa() + r->format();
    }
    const std::string* buffers[] = {&m.b1(), &m.b2(), &m.b3(), &m.b4(), &m.b5(),
                                    &m.b6(), &m.b7(), &m.b8(), &m.b9(), &m.b10()};
    for (const std::string* b : buffers) {
        // Every buffer is at least 8 bytes long, so (*b)[0] reads one of its characters.
        sum += static_cast<int64_t>(b->size()) + (*b)[0];
    }
    const kpxbench::Date* dates[] = {&m.d1(), &m.d2(), &m.d3(), &m.d4(), &m.d5()};
    for (const kpxbench::Date* d : dates) {
        sum += d->day() + d->month() + d->year();
    }
    const kpxbench::Time* times[] = {&m.t1(), &m.t2(), &m.t3(), &m.t4(), &m.t5()};
    for (const kpxbench::Time* t : times) {
        sum += static_cast<int64_t>(t->value()) + t->precision();
    }
    return sum;
}

// Records are built once, like the filled message on the protobuf side, so the loop times only the
// encode itself.
void BM_FieldList_Encode_50(benchmark::State& state) {
    Values v = makeValues();
    FieldRecords records(v, allFieldIds(), 50);
    Encoder e;
    for (auto _ : state) {
        // Rewinds the iterator to the start of bytes; without this each pass would write after the
        // previous one.
        e.reset();
        if (!encodeFields(&e.iter, records)) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(e.bytes.data());
        benchmark::ClobberMemory();
    }
    // Reports the encoded length left by the last pass.
    state.counters["bytes"] = znqbGetEncodedLength(&e.iter);
}

void BM_Protobuf_Encode_50(benchmark::State& state) {
    Values v = makeValues();
    kpxbench::Record50 m;
    fillProto(&m, v);
    std::vector<unsigned char> out(4096);
    size_t size = 0;
    for (auto _ : state) {
        // Sizing is timed in every pass, because SerializeToArray is given that exact size to
        // write into the 4096-byte out.
        size = m.ByteSizeLong();
        if (!m.SerializeToArray(out.data(), static_cast<int>(size))) {
            state.SkipWithError("serialise failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_FieldList_Decode_50(benchmark::State& state) {
    Values v = makeValues();
    Encoder e;
    e.reset();
    // Encodes once before timing. Each pass then builds a new decode iterator whose buffer, cursor
    // and level-0 end all cover that encoding, so every pass decodes from the start.
    encodeFields(&e.iter, FieldRecords(v, allFieldIds(), 50));
    uint32_t length = znqbGetEncodedLength(&e.iter);
    for (auto _ : state) {
        znqbDecodeIterator iter;
        znqbClearDecodeIterator(&iter);
        iter._pBuffer = {length, e.bytes.data()};
        iter._curBufPtr = e.bytes.data();
        iter.levelInfo[0]._endOfContainer = e.bytes.data() + length;
        benchmark::DoNotOptimize(decodeFields(&iter));
    }
}

void BM_Protobuf_Decode_50(benchmark::State& state) {
    Values v = makeValues();
    kpxbench::Record50 source;
    fillProto(&source, v);
    std::string wire = source.SerializeAsString();
    kpxbench::Record50 m;
    for (auto _ : state) {
        // Each pass parses into the same message, reusing its storage.
        if (!m.ParseFromArray(wire.data(), static_cast<int>(wire.size()))) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(readProto(m));
    }
}

// Encodes a map of 1,000 integer keys (0 to 999), each holding a 10-field list, then times
// decoding every entry together with its list.
void BM_Map_Decode_1000x10(benchmark::State& state) {
    Values v = makeValues();
    Encoder e;
    e.reset();
    znqbMap map = {};
    map.keyPrimitiveType = ZNQB_DATA_DT_INTEGER;
    map.containerType = ZNQB_DATA_DT_FIELD_LIST;
    znqbEncodeMapInit(&e.iter, &map, 0);
    for (int64_t key = 0; key < 1000; ++key) {
        znqbMapEntry entry = {};
        entry.action = 1;
        znqbEncodeMapEntryInit(&e.iter, &entry, &key, 0);
        // 10 fields: 5 integers, 2 reals, a buffer, a date and a time.
        int first = static_cast<int>(key % 11) + 1;
        znqbFieldList list = {};
        znqbEncodeFieldListInit(&e.iter, &list);
        // first runs from 1 to 11. So the five integer ids span 1..5 for key 0 and 11..15 for key
        // 10, always inside the integer range, and key 11 starts over at 1.
        const int ids[] = {first, first + 1, first + 2, first + 3, first + 4, 21, 22, 31, 41, 46};
        for (int id : ids) {
            znqbField field = {};
            field.fieldId = static_cast<int16_t>(id);
            field.dataType = typeOf(id);
            znqbEncodeField(&e.iter, &field, recordOf(v, id));
        }
        znqbEncodeFieldListComplete(&e.iter, true);
        znqbEncodeMapEntryComplete(&e.iter, true);
    }
    // The encode counts as failed only when completing the map does not return success.
    if (znqbEncodeMapComplete(&e.iter, true) != ZNQB_RET_SUCCESS) {
        state.SkipWithError("encode failed");
        return;
    }
    uint32_t length = znqbGetEncodedLength(&e.iter);
    for (auto _ : state) {
        znqbDecodeIterator iter;
        znqbClearDecodeIterator(&iter);
        iter._pBuffer = {length, e.bytes.data()};
        iter._curBufPtr = e.bytes.data();
        iter.levelInfo[0]._endOfContainer = e.bytes.data() + length;
        znqbMap back;
        znqbDecodeMap(&iter, &back);
        int64_t sum = 0;
        znqbMapEntry entry;
        while (znqbDecodeMapEntry(&iter, &entry) == ZNQB_RET_SUCCESS) {
            int64_t key;
            znqbDecodeInt(&entry.encKey, &key);
            // Each entry's field list follows it at the cursor, so decodeFields reads that list
            // before the next entry is decoded.
            sum += key + decodeFields(&iter);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Throughput is the encoded map length times the iteration count.
    state.SetBytesProcessed(state.iterations() * length);
    state.counters["bytes"] = length;
}

}  // namespace

BENCHMARK(BM_FieldList_Encode_50);
BENCHMARK(BM_Protobuf_Encode_50);
BENCHMARK(BM_FieldList_Decode_50);
BENCHMARK(BM_Protobuf_Decode_50);
BENCHMARK(BM_Map_Decode_1000x10);
