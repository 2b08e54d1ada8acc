// RecordReply documents of 100 and 1,000 fields of mixed types written by
// the reply writer through the field types, the same elements and texts
// built and printed by pugixml, a three-leaf query over a record, and the
// client thread's whole work for one RecordRequest (message made, request
// parsed and sent, 20-field reply written, message deleted).

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <pugixml.hpp>

#include "fieldtypes/FieldTypePoolManager.h"
#include "framework/LogManager.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "src/KPXClient/ExtractFieldComparator.h"
#include "src/KPXClient/ExtractOperatorComparator.h"
#include "src/KPXClient/ExtractSOAPMessage.h"
#include "src/KPXClient/RecordSOAPMessage.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/StubCore.h"

namespace {

using KPXAPI::t_dbe_global_field;
using Fields = std::vector<t_dbe_global_field>;

// Stubbing out process_message and execute lets the reply writer be used on its own. The name and
// the null third argument are passed as they stand.
class Reply : public PLUV::ExtractSOAPMessage {
public:
    explicit Reply(PLUV::ClientCore& core)
        : ExtractSOAPMessage("RecordSOAPMessage", core, nullptr) {}
    bool process_message(const char*, std::uint32_t) override { return true; }
    void execute() override {}
};

// Acronyms and values of the record, cycled: numbers, flags, dates and
// times, reals, texts and lists.
const char* const kSample[][2] = {
    {"TRADE_COUNT", "123456"},
    {"TURNOVER_UNITS", "98765432101"},
    {"PCT_CHG", "-1.25"},
    {"HALTED", "true"},
    {"TRADE_DATE", "2024-03-15"},
    {"TRDTIM_1", "12:34:56.789"},
    {"TRDPRC_1", "<outputFormat>14</outputFormat><value>101.25</value>"},
    {"DSPLY_NAME", "ACME CORPORATION ORD"},
    {"ACVOL_1", "4000000"},
    {"SEQ_NUM", "18446744073709"},
    {"RATE_LIST", "<DOUBLE>1.5</DOUBLE><DOUBLE>2.25</DOUBLE><DOUBLE>3</DOUBLE>"},
    {"DSPLY_NMLL", "Acme &amp; Co"},
};

// Field i takes entry i mod 12 of kSample. So 100 fields hold the 12 entries eight times, then
// entries 0 to 3 once more.
Fields record_of(std::size_t count) {
    Fields fields;
    fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& s = kSample[i % (sizeof kSample / sizeof kSample[0])];
        fields.push_back(httptest::make_field(s[0], s[1]));
    }
    return fields;
}

// A fresh Reply each iteration puts construction inside the timing and keeps text from building up
// across iterations. bytes keeps only the last reply's size, and the byte rate multiplies it by
// the iteration count.
void BM_RecordReply(benchmark::State& state) {
    const Fields fields = record_of(static_cast<std::size_t>(state.range(0)));
    httptest::StubCore core;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Reply reply(core);
        reply.write_record_reply(
            "ACME.N", "pux=\"ACME.N\" domain=\"6\" hostname=\"kpxhost\" handler=\"H1\"", fields);
        // status is an out-parameter of get_reply and is not examined.
        std::uint16_t status = 0;
        bytes = reply.get_reply(status).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The reply's field elements (name, text) as the writer produced them.
std::vector<std::pair<std::string, std::string>> elements_of(const Fields& fields) {
    // Each field is written alone into a fresh Reply, and the enclosing tags are stripped,
    // assuming the text has the form <name>value</name>. Example: with name PCT_CHG (7 characters)
    // and text "<PCT_CHG>-1.25</PCT_CHG>" (24 characters), start = 9 and length = 24 - 9 - 7 - 3 =
    // 5, giving "-1.25".
    httptest::StubCore core;
    std::vector<std::pair<std::string, std::string>> out;
    for (const t_dbe_global_field& f : fields) {
        Reply one(core);
        one.value_to_text("", &f);
        const std::string text = one.reply();
        const std::string name = PLUV::ExtractSOAPMessage::make_field_name(f);
        const std::size_t start = name.size() + 2;
        out.emplace_back(name, text.substr(start, text.size() - start - name.size() - 3));
    }
    return out;
}

// Collecting output in a string keeps file I/O out of the pugixml timing; each chunk pugixml emits
// is appended in order.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

void BM_Pugixml_Write(benchmark::State& state) {
    const auto elements = elements_of(record_of(static_cast<std::size_t>(state.range(0))));
    // Each field element parsed once from the writer's text (reals and lists
    // hold child elements); the loop builds the document from copies.
    pugi::xml_document prototype;
    // Each fragment is parsed into prototype as a top-level node, once and outside the timed loop.
    for (const auto& e : elements) {
        const std::string text = "<" + e.first + ">" + e.second + "</" + e.first + ">";
        prototype.append_buffer(text.data(), text.size());
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Every iteration rebuilds the whole document, including the declaration, envelope, header
        // and RecordReply attributes.
        pugi::xml_document doc;
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        pugi::xml_node envelope = doc.append_child("soap:Envelope");
        envelope.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
        pugi::xml_node header = envelope.append_child("soap:Header");
        header.append_child("hostname").text() = "kpxhost";
        header.append_child("handler");
        header.append_child("version").text() = "1";
        pugi::xml_node reply = envelope.append_child("soap:Body").append_child("RecordReply");
        reply.append_attribute("pux") = "ACME.N";
        reply.append_attribute("domain") = "6";
        reply.append_attribute("hostname") = "kpxhost";
        reply.append_attribute("handler") = "H1";
        pugi::xml_node list = reply.append_child("AcronymList");
        for (const pugi::xml_node& field : prototype.children()) {
            // append_copy deep-copies the element, including children such as the value and list
            // items.
            list.append_copy(field);
        }
        StringWriter writer;
        // format_raw with an empty indent writes no whitespace between elements.
        doc.save(writer, "", pugi::format_raw);
        bytes = writer.out.size();
        benchmark::DoNotOptimize(writer.out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_QueryFilter_3Leaves(benchmark::State& state) {
    const Fields fields = record_of(100);
    using PLUV::ExtractFieldComparator;
    using PLUV::ExtractOperatorComparator;
    // The tree is an AND of the DSPLY_NAME and PCT_CHG leaves plus an OR node holding the
    // TRADE_COUNT leaf. All three acronyms occur among the first 12 fields of record_of(100).
    ExtractOperatorComparator root(nullptr, ExtractOperatorComparator::AND, false);
    root.add_child(
        new ExtractFieldComparator(httptest::fid_of("DSPLY_NAME"), "ACME CORPORATION ORD"));
    root.add_child(new ExtractFieldComparator(httptest::fid_of("PCT_CHG"), "-1.25"));
    ExtractOperatorComparator* any = root.add_operator(ExtractOperatorComparator::OR, false);
    any->add_child(new ExtractFieldComparator(httptest::fid_of("TRADE_COUNT"), "123456"));
    // The untimed check ensures the loop measures a record that matches.
    if (!root.compare(fields)) {
        state.SkipWithError("the record does not match the query");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(root.compare(fields));
    }
    state.SetItemsProcessed(state.iterations());
}

// The load run's request and a reply of the load run's size.
void BM_RecordRequest(benchmark::State& state) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap:Header><id>load</id></soap:Header><soap:Body>"
        "<RecordRequest handler=\"LOADHANDLER\" accessmode=\"lookup\" job=\"1\">"
        "<PUX>LOAD.KEY</PUX><DOMAIN>7</DOMAIN></RecordRequest>"
        "</soap:Body></soap:Envelope>";
    // The reply record is built once and shared through a base-class pointer, so every iteration
    // processes the same data.
    auto record = std::make_shared<KPXAPI::KPXClientIn::RecordRetrieveReply>(1);
    record->m_pux = "LOAD.KEY";
    record->m_domain = 7;
    record->s_fields = record_of(static_cast<std::size_t>(state.range(0)));
    const std::shared_ptr<KPXAPI::KPXClientIn::Message> reply = record;
    httptest::StubCore core;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration creates and deletes its own message, and the skip path deletes it too.
        auto* message = new PLUV::RecordSOAPMessage(core, nullptr);
        if (!core.run(*message, body)) {
            state.SkipWithError("the request was not sent");
            delete message;
            return;
        }
        // close and restart are out-parameters of process_reply and are not examined.
        bool close = false;
        bool restart = false;
        message->process_reply(close, restart, reply, "LOADHANDLER");
        bytes = message->reply().size();
        benchmark::DoNotOptimize(bytes);
        delete message;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// These wrappers give each size its own name; the field count reaches BM_RecordReply through
// state.range(0).
void BM_RecordReply_100Fields(benchmark::State& state) {
    BM_RecordReply(state);
}
void BM_RecordReply_1000Fields(benchmark::State& state) {
    BM_RecordReply(state);
}
void BM_RecordRequest_20Fields(benchmark::State& state) {
    BM_RecordRequest(state);
}
void BM_Pugixml_Write_1000Fields(benchmark::State& state) {
    BM_Pugixml_Write(state);
}

// Each Arg value becomes state.range(0), which sets the field count.
BENCHMARK(BM_RecordReply_100Fields)->Arg(100);
BENCHMARK(BM_RecordReply_1000Fields)->Arg(1000);
BENCHMARK(BM_Pugixml_Write_1000Fields)->Arg(1000);
BENCHMARK(BM_QueryFilter_3Leaves);
BENCHMARK(BM_RecordRequest_20Fields)->Arg(20);

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp fills in the XXXXXX in place, so dir then holds the created path, which is used for
    // the log and removed at exit.
    char dir[] = "/tmp/kpx_reply_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    ONX::LogManager::first_instance(std::string(dir) + "/BENCH", "BENCH")->console_off();
    // The dictionary is loaded before any benchmark runs and unloaded after all of them finish.
    httptest::load_dictionary();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    httptest::unload_dictionary();
    std::filesystem::remove_all(dir);
    return 0;
}
