// Scalar conversions, dictionary look-ups and pool borrowing.

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/Int64FieldType.h"

namespace {

using namespace QOR_NAMESPACE;

// Being a power of two lets i & (kValues - 1) serve as i modulo 1024 in the loops.
constexpr size_t kValues = 1024;  // a power of two

std::vector<int64_t> sample_values() {
    // The fixed seed gives every run the same values.
    std::mt19937_64 random(42);
    std::vector<int64_t> values(kValues);
    for (size_t i = 0; i < kValues; ++i) {
        // Mixed lengths: from 1 to 19 digits, both signs.
        int digits = 1 + static_cast<int>(random() % 19);
        int64_t limit = 1;
        for (int d = 1; d < digits; ++d) {
            limit *= 10;
        }
        // limit is 10 to the power digits-1, so for digits=3, limit=100 and v = 100 + r % 900, a
        // three-digit number.
        int64_t v = static_cast<int64_t>(random() % static_cast<uint64_t>(limit * 9)) + limit;
        values[i] = (random() & 1) ? -v : v;
    }
    return values;
}

void BM_FieldToXml_Int64(benchmark::State& state) {
    std::vector<int64_t> values = sample_values();
    int64_t value = 0;
    // field wraps the address of value, so assigning value in the loop changes what each
    // conversion reads.
    Int64FieldType field(reinterpret_cast<unsigned char*>(&value));
    unsigned char out[64];
    size_t i = 0;
    for (auto _ : state) {
        value = values[i++ & (kValues - 1)];
        benchmark::DoNotOptimize(field.znqb_to_xml(out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FieldToXml_Int64);

void BM_ToChars_Int64(benchmark::State& state) {
    std::vector<int64_t> values = sample_values();
    char out[64];
    size_t i = 0;
    for (auto _ : state) {
        int64_t value = values[i++ & (kValues - 1)];
        benchmark::DoNotOptimize(value);
        // One byte is held back so the terminating zero always fits after the digits.
        auto result = std::to_chars(out, out + sizeof out - 1, value);
        *result.ptr = '\0';
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToChars_Int64);

// Elements <F>value</F>, one per sample value.
struct Elements {
    pugi::xml_document doc;
    std::vector<pugi::xml_node> nodes;
    std::vector<std::string> texts;

    Elements() {
        for (int64_t v : sample_values()) {
            texts.push_back(std::to_string(v));
            pugi::xml_node node = doc.append_child("F");
            // texts keeps the strings for the from_chars loop, and nodes keeps the elements so
            // each one is reached directly.
            node.append_child(pugi::node_pcdata).set_value(texts.back().c_str());
            nodes.push_back(node);
        }
    }
};

void BM_XmlToField_Int64(benchmark::State& state) {
    Elements elements;
    int64_t value = 0;
    // Each conversion writes into value, which field wraps.
    Int64FieldType field(reinterpret_cast<unsigned char*>(&value));
    uint64_t parts = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(field.xml_to_znqb(&elements.nodes[i++ & (kValues - 1)], &parts));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_XmlToField_Int64);

void BM_FromChars_Int64(benchmark::State& state) {
    Elements elements;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& text = elements.texts[i++ & (kValues - 1)];
        int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_FromChars_Int64);

// The sample dictionary, loaded once per benchmark.
class Dictionary {
public:
    Dictionary() {
        FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                                   std::string(KPX_ETC_DIR) + "/private_field_list");
        manager = FieldTypePoolManager::instance();
        // Probes every int16 id and keeps those the dictionary knows, with their names, for the
        // look-up loops.
        for (int fid = -32768; fid <= 32767; ++fid) {
            const HVN_DATADICTIONARY::FidDict* entry = manager->get_fid_info(int16_t(fid));
            if (entry != nullptr) {
                ids.push_back(entry->fid);
                acronyms.push_back(entry->name);
            }
        }
    }
    ~Dictionary() { FieldTypePoolManager::clean_up(); }

    FieldTypePoolManager* manager;
    std::vector<int16_t> ids;
    std::vector<std::string> acronyms;
};

void BM_DictionaryLookup_ById(benchmark::State& state) {
    Dictionary dict;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dict.manager->get_fid_info(dict.ids[i]));
        // Wraps to 0 after the last known id.
        i = i + 1 == dict.ids.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_DictionaryLookup_ById);

void BM_DictionaryLookup_ByAcronym(benchmark::State& state) {
    Dictionary dict;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dict.manager->get_fid_info_from_acronym(dict.acronyms[i]));
        i = i + 1 == dict.acronyms.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_DictionaryLookup_ByAcronym);

void BM_PoolBorrowReturn(benchmark::State& state) {
    Dictionary dict;
    FieldTypePool* pool = dict.manager->get_pool(E_HVN_TYPE_INT64);
    int64_t value = 0;
    for (auto _ : state) {
        // Borrows an item wrapping value and returns it at once, timing one round trip through the
        // pool.
        FieldItem* item = pool->get_field(reinterpret_cast<unsigned char*>(&value));
        benchmark::DoNotOptimize(item);
        pool->return_field(item);
    }
}
BENCHMARK(BM_PoolBorrowReturn);

}  // namespace
