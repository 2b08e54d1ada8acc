// An order book of 1,000 entries of 10 fields each: to XML from its
// encoding, from a parsed XML element to its encoding, and the parse alone.

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "bench/fieldtypes/AllocationCounter.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/OrderBookFieldType.h"

namespace {

using namespace QOR_NAMESPACE;

constexpr int kEntries = 1000;
// The XML output area is 512 KiB; ToXml skips when the order book's text does not fit in it.
constexpr uint32_t kOutputArea = 0x80000;

// pugixml allocates through its own functions (malloc by default); count
// them with the rest.
void* counted_allocate(size_t size) {
    benchsupport::g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

// Installed during static initialisation of this file, so pugixml's allocations are counted from
// the first document onwards.
const bool g_pugixml_counted = [] {
    pugi::set_memory_management_functions(counted_allocate, std::free);
    return true;
}();

std::string order_book_xml() {
    std::string xml = "<ORDER_BOOK>";
    for (int i = 0; i < kEntries; ++i) {
        std::string n = std::to_string(i);
        // Entry 3 gives key ORD3, price 103.25, side 1, size 1003, NO_ORD 3, time 12:30:13.250 and
        // id ID-3. BID, ASK and the two sizes are the same in every entry.
        xml += "<MAP_ENTRY><MAP_ENTRY_KEY>ORD" + n + "</MAP_ENTRY_KEY>";
        xml += "<ORDER_PRC><value>" + std::to_string(100 + i % 50) + ".25</value></ORDER_PRC>";
        xml += "<ORDER_SIDE>" + std::to_string(i % 2) + "</ORDER_SIDE>";
        xml += "<ORDER_SIZE>" + std::to_string(1000 + i) + "</ORDER_SIZE>";
        xml += "<NO_ORD>" + std::to_string(i % 7) + "</NO_ORD>";
        xml += "<QUOTIM>12:30:" + std::to_string(10 + i % 50) + ".250</QUOTIM>";
        xml += "<ORDER_ID>ID-" + n + "</ORDER_ID>";
        xml += "<BID><value>99.5</value></BID><ASK><value>100.75</value></ASK>";
        xml += "<BIDSIZE>1.5</BIDSIZE><ASK_SIZE>2.25</ASK_SIZE>";
        xml += "</MAP_ENTRY>";
    }
    return xml + "</ORDER_BOOK>";
}

// The sample dictionary, the order book's XML, its parsed element and its
// encoding.
struct Fixture {
    // Members initialise in declaration order, so xml is built before the constructor body parses
    // it.
    std::string xml = order_book_xml();
    pugi::xml_document doc;
    std::vector<unsigned char> encoded;
    std::vector<unsigned char> out = std::vector<unsigned char>(kOutputArea);

    Fixture() {
        // The dictionary is loaded before any conversion, and the destructor cleans it up, so each
        // benchmark loads it afresh.
        FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                                   std::string(KPX_ETC_DIR) + "/private_field_list");
        doc.load_string(xml.c_str());
        // Capacity is the XML length plus 5. After the conversion the vector is cut to
        // value.length, the length the conversion leaves in value.
        encoded.resize(xml.size() + 5);
        QelBuffer value{static_cast<uint32_t>(encoded.size()), encoded.data()};
        OrderBookFieldType field(reinterpret_cast<unsigned char*>(&value));
        pugi::xml_node node = doc.first_child();
        uint64_t parts = 0;
        if (!field.xml_to_znqb(&node, &parts)) {
            // Aborts rather than run benchmarks without an encoding.
            std::abort();
        }
        encoded.resize(value.length);
    }
    ~Fixture() { FieldTypePoolManager::clean_up(); }
};

void report(benchmark::State& state, size_t bytes, uint64_t allocations) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // Total allocations divided by the iteration count.
    state.counters["allocs/call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_OrderBook_ToXml_1000x10(benchmark::State& state) {
    Fixture f;
    QelBuffer value{static_cast<uint32_t>(f.encoded.size()), f.encoded.data()};
    OrderBookFieldType field(reinterpret_cast<unsigned char*>(&value));
    // One untimed call checks that the text fits and supplies its length for the byte counters;
    // allocation counting starts after it.
    uint32_t written = field.znqb_to_xml(f.out.data(), kOutputArea);
    if (written == 0) {
        state.SkipWithError("the order book's text does not fit the output area");
        return;
    }
    uint64_t before = benchsupport::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(field.znqb_to_xml(f.out.data(), kOutputArea));
    }
    report(state, written, benchsupport::allocations() - before);
    state.counters["xml_bytes"] = written;
    state.counters["znqb_bytes"] = static_cast<double>(f.encoded.size());
}
BENCHMARK(BM_OrderBook_ToXml_1000x10)->Unit(benchmark::kMicrosecond);

void BM_OrderBook_FromXml_1000x10(benchmark::State& state) {
    Fixture f;
    std::vector<unsigned char> storage(f.xml.size() + 5);
    pugi::xml_node node = f.doc.first_child();
    uint64_t before = benchsupport::allocations();
    for (auto _ : state) {
        // value and field are rebuilt each pass, so every conversion starts with the full storage
        // capacity.
        QelBuffer value{static_cast<uint32_t>(storage.size()), storage.data()};
        OrderBookFieldType field(reinterpret_cast<unsigned char*>(&value));
        uint64_t parts = 0;
        benchmark::DoNotOptimize(field.xml_to_znqb(&node, &parts));
    }
    report(state, f.xml.size(), benchsupport::allocations() - before);
}
BENCHMARK(BM_OrderBook_FromXml_1000x10)->Unit(benchmark::kMicrosecond);

void BM_Pugixml_Parse_OrderBook(benchmark::State& state) {
    Fixture f;
    uint64_t before = benchsupport::allocations();
    for (auto _ : state) {
        // A new document each pass, so the parse's allocations and the document's teardown are
        // both timed and counted.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(f.xml.data(), f.xml.size()));
    }
    report(state, f.xml.size(), benchsupport::allocations() - before);
}
BENCHMARK(BM_Pugixml_Parse_OrderBook)->Unit(benchmark::kMicrosecond);

}  // namespace
