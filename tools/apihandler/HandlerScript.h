#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kpxapi/InMessage.h"
#include "kpxapi/OutMessage.h"
#include "kpxapi/t_dbe_global_field.h"

namespace KPXAPI {
namespace KPXClientOut {
class RecordRetrieveRequest;
}
}  // namespace KPXAPI

namespace apihandler {

// What a test handler answers to each request the server sends it: record
// retrievals from records kept by key and from an ordered walk for first
// and next (result 3, "NextInvalid", past its end); utility requests with
// scripted flags; whole-database requests and remote calls with the
// scripted result; state enquiries with the scripted state. Shared by the
// in-process test handlers and the handler program. Safe to script from one
// thread while another answers.
class HandlerScript {
public:
    struct Record {
        std::string pux;  // empty: the key that was asked for
        std::uint16_t domain = 0;
        KPXAPI::t_dbe_global_field_vector fields;
    };

    // The UtilityReply fields the utility answers carry.
    struct UtilityFields {
        std::int32_t created = 0;
        std::int32_t deleted = 0;
        std::int32_t chg_pux = 0;
        std::string old_pux;
    };

    // By key (PUX or SIC text), and the walk of first/next requests.
    void add(const std::string& key, Record record);
    void add_to_walk(Record record);

    void set_utility_reply(const UtilityFields& fields);
    // The result and text of every answer but record retrievals.
    void set_result(std::int32_t result, const std::string& text);
    void set_state(std::int32_t state);

    // The answer to a request from the server; null for a message that
    // needs none (its replies, heartbeats).
    std::unique_ptr<KPXAPI::KPXClientIn::Message> answer(const KPXAPI::KPXClientOut::Message& m);
    std::unique_ptr<KPXAPI::KPXClientIn::Message> answer_record(
        const KPXAPI::KPXClientOut::RecordRetrieveRequest& request);

private:
    template <class R>
    std::unique_ptr<KPXAPI::KPXClientIn::Message> with_result(std::unique_ptr<R> reply);

    std::mutex m_mutex;
    std::map<std::string, Record> m_by_key;
    std::vector<Record> m_walk;
    std::size_t m_position = 0;
    UtilityFields m_utility;
    std::int32_t m_result = 0;
    std::string m_result_text;
    std::int32_t m_state = 1;
};

}  // namespace apihandler
