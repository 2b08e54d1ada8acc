// Encoding and decoding of API messages with 500 field records, against
// Protocol Buffers on the same records.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "api_record.pb.h"
#include "kpxapi/CreateModifyRequest.h"
#include "kpxapi/InMessage.h"
#include "kpxapi/RecordRetrieveReply.h"

namespace {

// Fields per record; also the item count reported per iteration by every benchmark here.
constexpr int kFields = 500;

// A record of the usual mix: integers, doubles, reals, times and short texts.
KPXAPI::t_dbe_global_field_vector make_fields() {
    KPXAPI::t_dbe_global_field_vector fields(kFields);
    for (int i = 0; i < kFields; ++i) {
        KPXAPI::t_dbe_global_field& f = fields[i];
        // Field numbers run from 1 to 500; i % 5 picks one of five value layouts in turn.
        f.field_number = static_cast<int16_t>(i + 1);
        switch (i % 5) {
            case 0: {
                f.hvn_type = 4;
                // Values are copied byte for byte, so the first 8 bytes of value hold the native
                // representation.
                const int64_t v = 1000003LL * i;
                std::memcpy(f.value, &v, 8);
                break;
            }
            case 1: {
                f.hvn_type = 11;
                const double v = 1.25 * i;
                std::memcpy(f.value, &v, 8);
                break;
            }
            case 2: {
                f.hvn_type = 16;
                const int64_t v = 123456789LL + i;
                std::memcpy(f.value, &v, 8);
                f.value[8] = 12;
                break;
            }
            case 3: {
                f.hvn_type = 14;
                const uint64_t v = 3600ULL * 1000 + i;
                // This layout sets value[0] and keeps its 8-byte number from offset 8.
                f.value[0] = 1;
                std::memcpy(f.value + 8, &v, 8);
                break;
            }
            default: {
                f.hvn_type = 17;
                const std::string text = "TEXT-VALUE-" + std::to_string(i);
                // Texts such as TEXT-VALUE-4 live in a heap buffer handed to set_buffer, not in
                // value.
                unsigned char* data = new unsigned char[text.size()];
                std::memcpy(data, text.data(), text.size());
                f.set_buffer(data, static_cast<uint32_t>(text.size()));
                break;
            }
        }
        // The size comes from the type alone, set after the value is filled.
        f.size = KPXAPI::t_dbe_global_field::hvn_type_size(f.hvn_type);
        // Fields 0, 7, ..., 497 (72 of them) get subfield 2 marked unchanged; fields 0, 50, ...,
        // 450 (10 of them) are not editable.
        if (i % 7 == 0) {
            f.subfield_mod[2] = KPXAPI::C_HVN_SUBFIELD_UNCHANGED;
        }
        f.editable = i % 50 != 0;
    }
    return fields;
}

// Mirrors each field record into the protobuf message so both codecs carry the same content.
kpxapibench::RecordReply make_proto(const KPXAPI::t_dbe_global_field_vector& fields) {
    kpxapibench::RecordReply reply;
    reply.set_pux("RECORD.PUX");
    reply.set_domain(6);
    for (size_t i = 0; i < fields.size(); ++i) {
        const KPXAPI::t_dbe_global_field& f = fields[i];
        kpxapibench::FieldRecord* r = reply.add_fields();
        r->set_field_number(f.field_number);
        r->set_hvn_type(f.hvn_type);
        r->set_size(f.size);
        // Buffer fields carry four zero bytes as value plus the text; the others copy f.size bytes
        // of value.
        if (KPXAPI::t_dbe_global_field::hvn_type_is_buffer(f.hvn_type)) {
            r->set_value(std::string(4, '\0'));
            r->set_buffer(reinterpret_cast<const char*>(f.buffer()), f.buffer_length());
        } else {
            r->set_value(reinterpret_cast<const char*>(f.value), f.size);
        }
        // All eight subfield slots are checked; with the records above only slot 2 is ever marked.
        for (uint32_t j = 0; j < 8; ++j) {
            if (f.subfield_mod[j] == KPXAPI::C_HVN_SUBFIELD_UNCHANGED) {
                r->add_unchanged(j);
            }
        }
        r->set_blank(f.blank);
        // Non-editable fields are listed by position on the reply, 0 and 50 among them.
        if (!f.editable) {
            reply.add_non_editable(static_cast<int32_t>(i));
        }
    }
    return reply;
}

KPXAPI::KPXClientIn::RecordRetrieveReply& sample_reply() {
    // Built once and reused, so filling the 500 fields stays out of every timed loop; encode_reply
    // and the encode benchmark share it.
    static KPXAPI::KPXClientIn::RecordRetrieveReply reply(1);
    static bool filled = false;
    if (!filled) {
        reply.m_pux = "RECORD.PUX";
        reply.m_domain = 6;
        reply.s_fields = make_fields();
        filled = true;
    }
    return reply;
}

std::string encode_reply() {
    std::string bytes;
    bytes.reserve(4096);
    KPXAPI::msgpos_t pos = 0;
    sample_reply().serialise(bytes, pos, true, KPXAPI::CURRENT_MSG_VER);
    return bytes;
}

void BM_Encode_RecordRetrieve_500Fields(benchmark::State& state) {
    KPXAPI::KPXClientIn::RecordRetrieveReply& reply = sample_reply();
    size_t bytes_out = 0;
    for (auto _ : state) {
        // A fresh string per iteration, reserved inside the loop, so allocation is part of the
        // measured encode, as in the protobuf benchmark.
        std::string bytes;
        bytes.reserve(4096);
        KPXAPI::msgpos_t pos = 0;
        reply.serialise(bytes, pos, true, KPXAPI::CURRENT_MSG_VER);
        // The last size stands for every iteration in the bytes rate, since the same reply always
        // gives the same length.
        bytes_out = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_out));
}
BENCHMARK(BM_Encode_RecordRetrieve_500Fields);

void decode_repeatedly(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        // Each iteration decodes the whole message into a new shared_ptr, released at the end of
        // the iteration, so allocation and release are timed.
        std::shared_ptr<KPXAPI::KPXClientIn::Message> msg = KPXAPI::KPXClientIn::decode(bytes);
        benchmark::DoNotOptimize(msg.get());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Decode_FieldRecords_500(benchmark::State& state) {
    // encode_reply serialises the shared sample reply, so the decode input matches the encode
    // benchmark's output.
    decode_repeatedly(state, encode_reply());
}
BENCHMARK(BM_Decode_FieldRecords_500);

// The reply of the server benchmark (500 plain four-byte fields): the decode
// share of the receiving path.
void BM_Decode_Int32Records_500(benchmark::State& state) {
    KPXAPI::KPXClientIn::RecordRetrieveReply reply(7);
    reply.m_pux = "BENCH.RECORD";
    for (int i = 0; i < kFields; ++i) {
        KPXAPI::t_dbe_global_field field;
        field.field_number = static_cast<int16_t>(i + 1);
        field.hvn_type = 3;
        field.size = 4;
        // Only the low byte of i is set: field 300 holds 44.
        field.value[0] = static_cast<unsigned char>(i);
        reply.s_fields.push_back(field);
    }
    std::string bytes;
    KPXAPI::msgpos_t pos = 0;
    // Serialised once before timing; only the decode is measured.
    reply.serialise(bytes, pos, true, KPXAPI::CURRENT_MSG_VER);
    decode_repeatedly(state, bytes);
}
BENCHMARK(BM_Decode_Int32Records_500);

void BM_Encode_CreateModify_500Fields(benchmark::State& state) {
    KPXAPI::KPXClientOut::CreateModifyRequest request(1);
    request.m_pux = "RECORD.PUX";
    request.s_fields = make_fields();
    for (auto _ : state) {
        std::string bytes;
        bytes.reserve(4096);
        KPXAPI::msgpos_t pos = 0;
        request.serialise(bytes, pos, true, KPXAPI::CURRENT_MSG_VER);
        benchmark::DoNotOptimize(bytes.data());
    }
    // No bytes rate here, unlike the other encode benchmarks.
    state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_Encode_CreateModify_500Fields);

void BM_Protobuf_Encode_500Fields(benchmark::State& state) {
    // The same 500 records converted once, so the loop measures serialisation only.
    const kpxapibench::RecordReply reply = make_proto(make_fields());
    size_t bytes_out = 0;
    for (auto _ : state) {
        std::string bytes;
        bytes.reserve(4096);
        reply.SerializeToString(&bytes);
        bytes_out = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_out));
}
BENCHMARK(BM_Protobuf_Encode_500Fields);

void BM_Protobuf_Decode_500Fields(benchmark::State& state) {
    const std::string bytes = make_proto(make_fields()).SerializeAsString();
    for (auto _ : state) {
        // A new message per iteration, as the API decode builds a new one each time.
        kpxapibench::RecordReply reply;
        reply.ParseFromString(bytes);
        benchmark::DoNotOptimize(reply.fields_size());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Protobuf_Decode_500Fields);

}  // namespace

BENCHMARK_MAIN();
