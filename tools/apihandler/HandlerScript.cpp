/*
 * Keeps the scripted records and reply settings behind one mutex and builds each server request's
 * reply from them. Setters replace earlier values. answer picks the reply type from the request's
 * message type, hands record retrievals to answer_record, and gives each other reply it builds the
 * current scripted result and text through with_result; types with no case get null.
 */
#include "tools/apihandler/HandlerScript.h"

#include "kpxapi/ActionReply.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "kpxapi/StateEnquiryReply.h"
#include "kpxapi/UtilityReply.h"

namespace apihandler {

namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

void HandlerScript::add(const std::string& key, Record record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second record under the same key replaces the first.
    m_by_key[key] = std::move(record);
}

void HandlerScript::add_to_walk(Record record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_walk.push_back(std::move(record));
}

void HandlerScript::set_utility_reply(const UtilityFields& fields) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_utility = fields;
}

void HandlerScript::set_result(std::int32_t result, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_result_text = text;
}

void HandlerScript::set_state(std::int32_t state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

std::unique_ptr<In::Message> HandlerScript::answer_record(
    const Out::RecordRetrieveRequest& request) {
    // Key and domain default to the request's. A found record always overrides the domain, and the
    // key only when its pux is not empty; the scripted result is never applied here.
    auto reply = std::make_unique<In::RecordRetrieveReply>(request.m_correlation_id);
    reply->m_pux = request.s_rrq_key_value;
    reply->m_domain = request.u_rrq_key_domain;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Record* record = nullptr;
    // Access modes from FIRST upward use the walk: FIRST restarts it and higher modes continue it.
    // With two walk records, FIRST, then two higher-mode requests return record 0, record 1, then
    // NEXT_INVALID; another FIRST starts over. Lower modes look up by key.
    if (request.e_rrq_accmode >= KPXAPI::DB_HVN_ACCESS_FIRST) {
        if (request.e_rrq_accmode == KPXAPI::DB_HVN_ACCESS_FIRST) {
            m_position = 0;
        }
        if (m_position < m_walk.size()) {
            record = &m_walk[m_position++];
        } else {
            reply->m_result = KPXAPI::RESULT_NEXT_INVALID;
            reply->m_resultString = "no record after the last <one> & more";
        }
    } else {
        const auto found = m_by_key.find(request.s_rrq_key_value);
        if (found != m_by_key.end()) {
            record = &found->second;
        } else {
            reply->m_result = KPXAPI::RESULT_RECORD_NOT_FOUND;
            reply->m_resultString = "no record " + request.s_rrq_key_value;
        }
    }
    if (record != nullptr) {
        if (!record->pux.empty()) {
            reply->m_pux = record->pux;
        }
        reply->m_domain = record->domain;
        reply->s_fields = record->fields;
    }
    return reply;
}

// Does not lock: answer calls it with m_mutex held, and std::mutex is not recursive.
template <class R>
std::unique_ptr<In::Message> HandlerScript::with_result(std::unique_ptr<R> reply) {
    reply->m_result = m_result;
    reply->m_resultString = m_result_text;
    return reply;
}

std::unique_ptr<In::Message> HandlerScript::answer(const Out::Message& message) {
    const std::int32_t id = message.m_correlation_id;
    const KPXAPI::t_msgtype type = message.m_msgtype;
    // Handled before the lock is taken, because answer_record locks m_mutex itself.
    if (type == Out::RECORD_REQUEST_REQ) {
        return answer_record(static_cast<const Out::RecordRetrieveRequest&>(message));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (type) {
        case Out::STATE_ENQUIRY_REQ: {
            auto reply = std::make_unique<In::StateEnquiryReply>(id);
            reply->m_state = m_state;
            return with_result(std::move(reply));
        }
        case Out::CREATE_MODIFY_REQ:
        case Out::DELETE_RECORD_REQ:
        case Out::CHANGE_KEY_REQ: {
            // One reply type serves all three utility requests and carries the request's own type.
            auto reply = std::make_unique<In::UtilityReply>(id, type);
            reply->s_dri_created = m_utility.created;
            reply->s_dri_deleted = m_utility.deleted;
            reply->s_dri_chg_pux = m_utility.chg_pux;
            reply->s_dri_old_pux = m_utility.old_pux;
            return with_result(std::move(reply));
        }
        case Out::CREATE_REORG_MSG:
            return with_result(std::make_unique<In::CreateReorgReply>(id));
        case Out::REBUILD_DB_REQ:
            return with_result(std::make_unique<In::RebuildDBReply>(id));
        case Out::CLOSING_RUN_REQ:
            return with_result(std::make_unique<In::ClosingRunReply>(id));
        case Out::RPC_REQ:
            return with_result(std::make_unique<In::RPCReply>(id));
        default:
            return nullptr;
    }
}

}  // namespace apihandler
