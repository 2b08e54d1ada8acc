// Cost of single primitive calls: ns per call, cycling through a mix of
// values of every width.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "Data/Impl/znqbTextConversions.h"

namespace {

// Each benchmark cycles through these 64 values with i = (i + 1) % kValues.
constexpr size_t kValues = 64;

// Values of every width, the escape form included.
std::vector<int64_t> intValues() {
    std::vector<int64_t> v;
    int64_t x = 1;
    for (size_t i = 0; i < kValues; ++i) {
        // Signs alternate and x grows as 7x+3: i=0 gives 1, i=1 gives -9, i=2 gives 75, and i=3
        // gives -511.
        v.push_back((i % 2 == 0 ? x : -x) + static_cast<int64_t>(i));
        x = x * 7 + 3;
    }
    return v;
}

std::vector<znqbReal> realValues() {
    std::vector<znqbReal> v;
    for (int64_t m : intValues()) {
        // The first member cycles 0..30 by position, and the second is the integer modulo
        // 100000000000, keeping its sign. The first two reals are {0, 1} and {1, -9}.
        v.push_back({static_cast<uint8_t>(v.size() % 31), m % 100000000000});
    }
    return v;
}

struct Out {
    // The iterator is zeroed and cleared once; reset then points it at bytes.
    Out() {
        std::memset(static_cast<void*>(&iter), 0, sizeof(iter));
        znqbClearEncodeIterator(&iter);
    }
    void reset() {
        QelBuffer b = {sizeof(bytes), bytes};
        znqbSetEncodeIteratorBuffer(&iter, &b);
    }
    // Room for 11 bytes per value, because encodeAll writes all 64 encodings one after another
    // into this array.
    unsigned char bytes[kValues * 11];
    znqbEncodeIterator iter;
};

// Each benchmark iteration is one call, cycling through the values.
void BM_EncodeInt(benchmark::State& state) {
    std::vector<int64_t> values = intValues();
    Out out;
    out.reset();
    size_t i = 0;
    for (auto _ : state) {
        // Rewinding the cursor on every call keeps each encode at the start of bytes, so the
        // buffer never fills however many iterations run.
        out.iter._curBufPtr = out.bytes;
        benchmark::DoNotOptimize(znqbEncodeInt(&out.iter, &values[i]));
        benchmark::ClobberMemory();
        i = (i + 1) % kValues;
    }
}

// Encodings of the values, each as a znqbEncBuffer over the shared bytes.
template <typename T, typename Encode>
std::vector<znqbEncBuffer> encodeAll(Out* out, const std::vector<T>& values, Encode encode) {
    out->reset();
    std::vector<znqbEncBuffer> encs;
    for (const T& v : values) {
        // Each encoding's extent is read from how far the cursor moved. The returned buffers point
        // into out->bytes, so out must outlive them.
        unsigned char* start = out->iter._curBufPtr;
        encode(&out->iter, &v);
        znqbEncBuffer e = {};
        e._data = start;
        e.length = static_cast<uint32_t>(out->iter._curBufPtr - start);
        encs.push_back(e);
    }
    return encs;
}

void BM_DecodeInt(benchmark::State& state) {
    Out out;
    std::vector<znqbEncBuffer> encs = encodeAll(&out, intValues(), znqbEncodeInt);
    size_t i = 0;
    for (auto _ : state) {
        int64_t v;
        benchmark::DoNotOptimize(znqbDecodeInt(&encs[i], &v));
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kValues;
    }
}

void BM_EncodeReal(benchmark::State& state) {
    std::vector<znqbReal> values = realValues();
    Out out;
    out.reset();
    size_t i = 0;
    for (auto _ : state) {
        out.iter._curBufPtr = out.bytes;
        benchmark::DoNotOptimize(znqbEncodeReal(&out.iter, &values[i]));
        benchmark::ClobberMemory();
        i = (i + 1) % kValues;
    }
}

void BM_DecodeReal(benchmark::State& state) {
    Out out;
    std::vector<znqbEncBuffer> encs = encodeAll(&out, realValues(), znqbEncodeReal);
    size_t i = 0;
    for (auto _ : state) {
        znqbReal v;
        benchmark::DoNotOptimize(znqbDecodeReal(&encs[i], &v));
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kValues;
    }
}

void BM_RealToString(benchmark::State& state) {
    std::vector<znqbReal> values = realValues();
    unsigned char text[1023];
    size_t i = 0;
    for (auto _ : state) {
        // A fresh output buffer on each call gives every conversion the whole 1023 bytes.
        QelBuffer out = {sizeof(text), text};
        benchmark::DoNotOptimize(znqbRealToString(&out, &values[i]));
        benchmark::ClobberMemory();
        i = (i + 1) % kValues;
    }
}

void BM_DateTimeToString(benchmark::State& state) {
    std::vector<znqbDateTime> values;
    for (size_t i = 0; i < kValues; ++i) {
        znqbDateTime dt = {};
        dt.date = {static_cast<uint8_t>(1 + i % 28), static_cast<uint8_t>(1 + i % 12),
                   static_cast<uint32_t>(1990 + i)};
        // The second member starts at 45296789 and moves by 1000003 per value, while the first
        // cycles 0..2.
        dt.time = {static_cast<uint8_t>(i % 3), 45296789 + i * 1000003};
        values.push_back(dt);
    }
    unsigned char text[1023];
    size_t i = 0;
    for (auto _ : state) {
        QelBuffer out = {sizeof(text), text};
        benchmark::DoNotOptimize(znqbDateTimeToString(&out, ZNQB_DATA_DT_DATETIME, &values[i]));
        benchmark::ClobberMemory();
        i = (i + 1) % kValues;
    }
}

}  // namespace

BENCHMARK(BM_EncodeInt);
BENCHMARK(BM_DecodeInt);
BENCHMARK(BM_EncodeReal);
BENCHMARK(BM_DecodeReal);
BENCHMARK(BM_RealToString);
BENCHMARK(BM_DateTimeToString);
