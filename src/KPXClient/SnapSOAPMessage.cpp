/*
 * Runs snap requests as jobs that the client core restarts after each reply: parse_body reads
 * SnapRequest or CancelSnapRequest, validate sets the request id, and execute either ends a
 * registered snap by its key or sends the retrieval. Replies then drive the state in
 * process_reply: the first result is pushed as /SnapInit, and QDT is answered only when that
 * push's outcome arrives through the core's call-back. After that, each result is compared field
 * by field with the one before and pushed as /SnapDelta when something changed. A file-local
 * registry maps request ids and keys to running snaps under one mutex; a snap enters it once
 * running and leaves through remove_snap_by_request_id or its destructor.
 */
#include "src/KPXClient/SnapSOAPMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "Data/Impl/znqbTypes.h"
#include "framework/Mutex.h"
#include "framework/TimeSource.h"
#include "kpxapi/InReply.h"
#include "kpxapi/QavinFields.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/KPXServerSession.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// Every SnapSOAPMessage is allocated from this pool through the class's operator new, so the
// pool's block size is the object's size.
ObjectPool SnapSOAPMessage::s_pool(sizeof(SnapSOAPMessage));

namespace {

using KPXAPI::t_dbe_global_field;

// The registry: running snaps by request id and by key. It owns nothing.
ONX::Mutex snap_registry_lock;
// A later add under the same id overwrites the pointer, which is why every erase first checks that
// the entry still points to the snap being removed.
std::map<std::uint32_t, SnapSOAPMessage*> snaps_by_request_id;
// Keyed by the whole PuxDomainHandler, so std::map needs that type ordered; two requests differing
// only in row_start or row_count have different keys.
std::map<PuxDomainHandler, SnapSOAPMessage*> snaps_by_key;

// A running snap whose replies stopped coming is left to the clean-up of
// outstanding jobs once this long past its own limit.
constexpr std::uint64_t kStuckGraceSeconds = 60;

// Shared by a cancel or replacement that finds no snap of the asking host; kFirstPushFailedCode is
// shared by every failure of the first push.
const char* const kUnknownSnapCode = "soap:Server.SnapRequest.InvalidPUXDomainHandler";
const char* const kUnknownSnapText = "Unknown SNAP request, couldn't find PUX/Domain/Handler key";
const char* const kFirstPushFailedCode = "soap:Server.SnapRequest.SnapSendRetrieveReplyFailed";

// Milliseconds from the monotonic clock, so elapsed times ignore wall-clock changes; callers
// divide by 1000 again to get seconds.
std::uint64_t now_ms() {
    return ONX::TimeSource::system().monotonic_us() / 1000;
}

// Returns an escaped copy and leaves the caller's text as it was, since xml_escape works on its
// argument in place.
std::string escaped(const std::string& text) {
    std::string out = text;
    xml_escape(out);
    return out;
}

// Member-wise comparison, used by value_changed for types 13 and 15.
bool dates_differ(const znqbDate& a, const znqbDate& b) {
    return a.day != b.day || a.month != b.month || a.year != b.year;
}

bool times_differ(const znqbTime& a, const znqbTime& b) {
    return a.precision != b.precision || a.value != b.value;
}

// Copies the value out of the field's byte area with memcpy, so the area need not be aligned for
// T.
template <class T>
T read_value(const unsigned char* area) {
    T value;
    std::memcpy(&value, area, sizeof value);
    return value;
}

}  // namespace

// The previous and current pointers start on different halves of m_fields, and the start time is
// taken now: the time limit counts from construction, not from the latest reply.
SnapSOAPMessage::SnapSOAPMessage(ClientCore& client, ServiceHandler* handler)
    : RetrievalSOAPMessage("SnapSOAPMessage", client, handler),
      m_previous_fields(&m_fields[1]),
      m_current_fields(&m_fields[0]),
      m_start_ms(now_ms()) {
    // Read-only access: a snap only ever retrieves the record.
    m_request->e_rrq_accmode = KPXAPI::DB_HVN_ACCESS_READONLY;
    m_allowed_states.insert(KPXClient::LIVE);
    m_allowed_states.insert(KPXClient::STANDBY);
}

// Each entry is erased only if it still points to this snap; a replacement registered under the
// same id or key keeps its entry.
SnapSOAPMessage::~SnapSOAPMessage() {
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    const auto by_id = snaps_by_request_id.find(m_request->u_rrq_request_id);
    if (by_id != snaps_by_request_id.end() && by_id->second == this) {
        snaps_by_request_id.erase(by_id);
    }
    const auto by_key = snaps_by_key.find(key());
    if (by_key != snaps_by_key.end() && by_key->second == this) {
        snaps_by_key.erase(by_key);
    }
}

PuxDomainHandler SnapSOAPMessage::key() const {
    PuxDomainHandler key;
    key.pux = m_pux_text;
    key.handler = m_snap_handler;
    key.domain = m_domain_number;
    key.row_start = m_row_start;
    key.row_count = m_row_count;
    return key;
}

// ---- The registry.

void SnapSOAPMessage::add_snap(std::uint32_t request_id, const PuxDomainHandler& key,
                               SnapSOAPMessage* snap) {
    // Overwrites whatever the id or key named before; on the first run replace_duplicates has
    // already ended those snaps.
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    snaps_by_request_id[request_id] = snap;
    snaps_by_key[key] = snap;
}

// Null when no running snap has the id; the pointer is not owned and is valid only while that job
// lives.
SnapSOAPMessage* SnapSOAPMessage::find_snap_by_request_id(std::uint32_t request_id) {
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    const auto entry = snaps_by_request_id.find(request_id);
    return entry == snaps_by_request_id.end() ? nullptr : entry->second;
}

SnapSOAPMessage* SnapSOAPMessage::find_snap_by_key(const PuxDomainHandler& key) {
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    const auto entry = snaps_by_key.find(key);
    return entry == snaps_by_key.end() ? nullptr : entry->second;
}

void SnapSOAPMessage::remove_snap_by_request_id(std::uint32_t request_id) {
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    const auto by_id = snaps_by_request_id.find(request_id);
    if (by_id == snaps_by_request_id.end()) {
        return;
    }
    SnapSOAPMessage* snap = by_id->second;
    // The key may meanwhile name another snap (one that replaced this one's
    // key under a new id): that entry stays.
    const auto by_key = snaps_by_key.find(snap->key());
    if (by_key != snaps_by_key.end() && by_key->second == snap) {
        snaps_by_key.erase(by_key);
    }
    snaps_by_request_id.erase(by_id);
}

std::size_t SnapSOAPMessage::registered_by_id() {
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    return snaps_by_request_id.size();
}

std::size_t SnapSOAPMessage::registered_by_key() {
    std::lock_guard<ONX::Mutex> guard(snap_registry_lock);
    return snaps_by_key.size();
}

// ---- Parsing.

void SnapSOAPMessage::parse_body(const pugi::xml_node& body) {
    // Only these two elements are looked for in the body; CancelSnapRequest sets m_cancel, which
    // switches validate and execute to the cancel path.
    static const ElementRow<SnapSOAPMessage> kBody[] = {
        {"SnapRequest", parse_snap_request},
        {"CancelSnapRequest", parse_cancel_request},
    };
    dispatch_elements(*this, body, kBody);
}

void SnapSOAPMessage::parse_snap_request(SnapSOAPMessage& m, const pugi::xml_node& element) {
    static const AttributeRow<SnapSOAPMessage> kAttributes[] = {
        {"handler", parse_handler},
        {"underlying", parse_underlying},
        {"interval", parse_interval},
    };
    dispatch_attributes(m, element, kAttributes);
    // The shared attributes are read after the snap-specific ones, and true also reads
    // AcronymList, which a cancel does not take.
    m.parse_shared(element, true);
}

void SnapSOAPMessage::parse_cancel_request(SnapSOAPMessage& m, const pugi::xml_node& element) {
    static const AttributeRow<SnapSOAPMessage> kAttributes[] = {
        {"handler", parse_handler},
    };
    m.m_cancel = true;
    dispatch_attributes(m, element, kAttributes);
    m.parse_shared(element, false);
}

void SnapSOAPMessage::parse_handler(SnapSOAPMessage& m, const char* value) {
    // The raw text is kept as well, because key() and attribute_text() use it.
    parse_handler_attribute(m, value);
    m.m_snap_handler = value;
}

void SnapSOAPMessage::parse_underlying(SnapSOAPMessage& m, const char* value) {
    m.m_request->b_inc_underlying = is_true(value);
}

void SnapSOAPMessage::parse_interval(SnapSOAPMessage& m, const char* value) {
    // atoi gives 0 for non-numeric text, and zero or negative values leave m_interval_given false
    // so validate rejects the snap. The interval is stored at 100 per second: interval="5" gives
    // 500, which ends_by_itself divides back to 5.
    const int seconds = std::atoi(value);
    m.m_interval_given = seconds > 0;
    m.set_restart_interval(seconds > 0 ? static_cast<std::uint32_t>(seconds) * 100 : 0);
}

// ---- Validation.

bool SnapSOAPMessage::validate(std::string& reason) {
    if (!RetrievalSOAPMessage::validate(reason)) {
        return false;
    }
    // A missing or non-numeric id becomes 0; a cancel goes by key and needs no id, but a snap
    // rejects 0 below.
    m_request->u_rrq_request_id = static_cast<std::uint32_t>(std::atoi(m_id.c_str()));
    if (m_cancel) {
        return true;
    }
    // Both the PUX or SIC key value and a non-zero id are needed, because the registry finds snaps
    // by them.
    if (m_request->u_rrq_request_id == 0 || m_request->s_rrq_key_value.empty()) {
        reason = "PUX/SIC value and request ID are required for snap request";
        return false;
    }
    // Without an interval the snap could never be restarted: it would die
    // at its first reply, its timer refused.
    if (!m_interval_given) {
        reason = "A positive interval in seconds is required for snap request";
        return false;
    }
    return true;
}

// ---- Work.

void SnapSOAPMessage::execute() {
    if (m_cancel) {
        execute_cancel();
        return;
    }
    if (m_snap_state == RUNNING) {
        // QDT has its answer: its session owes this job nothing any more and
        // may be gone by now.
        set_session(nullptr);
    } else if (m_push_host.empty() && !replace_duplicates()) {
        // replace_duplicates has already written a fault and ended this job, so nothing here may
        // touch members.
        return;
    }
    // First runs and restarts send the same request; its reply comes back through process_reply.
    send_retrieval();
}

void SnapSOAPMessage::execute_cancel() {
    // The three required parts are checked in this order and only the first missing one is
    // reported; every branch reaches send_reply_and_end.
    if (m_snap_handler.empty()) {
        write_fault("soap:Server.SnapRequest.NoHandler", "No Handler provided in CancelSnapRequest",
                    "");
    } else if (m_pux_text.empty()) {
        write_fault("soap:Server.SnapRequest.NoPUX", "No PUX provided in CancelSnapRequest", "");
    } else if (m_domain_text.empty()) {
        write_fault("soap:Server.SnapRequest.NoDomain", "No Domain provided in CancelSnapRequest",
                    "");
    } else {
        // The key includes row_start and row_count, so a cancel must repeat them exactly to find
        // the snap.
        SnapSOAPMessage* found = find_snap_by_key(key());
        // Only the host a snap pushes to may end it.
        const KPXClientSession* session = get_session();
        if (found != nullptr && (session == nullptr || session->get_host() != found->m_push_host)) {
            found = nullptr;
        }
        if (found != nullptr) {
            // The found snap leaves the registry before its job is ended, so no lookup can reach
            // it while it is being ended.
            remove_snap_by_request_id(found->m_request->u_rrq_request_id);
            m_client.end_job(found->get_job_id(), false);
            write_soap_envelope_head();
            write_text("<OperationResult/>", true);
            write_soap_envelope_tail();
            m_reply_status = 200;
        } else {
            write_fault(kUnknownSnapCode, kUnknownSnapText, "");
        }
    }
    send_reply_and_end();
}

bool SnapSOAPMessage::replace_duplicates() {
    const KPXClientSession* session = get_session();
    // The push address is the asking session's host with the core's ws port; with no session the
    // host is empty. execute calls this only while m_push_host is empty.
    m_push_host = session != nullptr ? session->get_host() : std::string();
    m_push_port = m_client.get_ws_port();
    // A snap is repeated by its id and by its key; both old snaps go (they
    // may be two), so that none runs on out of the registry's reach.
    SnapSOAPMessage* duplicates[2] = {find_snap_by_request_id(m_request->u_rrq_request_id),
                                      find_snap_by_key(key())};
    if (duplicates[1] == duplicates[0]) {
        duplicates[1] = nullptr;
    }
    // All candidates are checked before any is ended, so a refusal leaves every old snap running.
    for (SnapSOAPMessage* old : duplicates) {
        if (old != nullptr && old->m_push_host != m_push_host) {
            // Another host's snap is not this host's to replace.
            write_fault(kUnknownSnapCode, kUnknownSnapText, "");
            send_reply_and_end();
            return false;
        }
    }
    for (SnapSOAPMessage* old : duplicates) {
        if (old != nullptr) {
            remove_snap_by_request_id(old->m_request->u_rrq_request_id);
            m_client.end_job(old->get_job_id(), false);
            ONX_LOG_WRN(m_log_handle, 90222, this,
                        "Duplicate Snap request received, previous removed");
        }
    }
    return true;
}

void SnapSOAPMessage::send_reply_and_end() {
    bool close_session = false;
    bool restart = false;
    // With a null reply the base class only hands the written reply to the service handler;
    // end_job must come last, since it ends this job.
    KPXClientJob::process_reply(close_session, restart, nullptr, m_handler);
    m_client.end_job(get_job_id(), false);
}

bool SnapSOAPMessage::process_reply(bool& close_session, bool& restart,
                                    const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                                    const std::string& handler_name) {
    // restart stays false unless a branch below sets it, so a snap ends after any reply that is
    // not handled as running.
    restart = false;
    if (m_snap_state == WAITING_FOR_FIRST_PUSH) {
        // Only the call-back of the push's outcome moves this state on.
        if (reply || m_first_push_outcome == 0) {
            return false;
        }
        // A restart follows only an accepted push; the base then sends QDT the reply just written.
        restart = process_first_push_outcome();
        return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
    }
    // Every later step needs a Reply; anything else is logged and ignored.
    const auto* answer = dynamic_cast<const KPXAPI::KPXClientIn::Reply*>(reply.get());
    if (answer == nullptr) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "SnapSOAPMessage job id:" << get_job_id() << " ignored a message that is "
                                              << "not a reply from " << handler_name);
        return false;
    }
    if (m_snap_state == WAITING_FOR_FIRST_REPLY) {
        // False means the first push is on its way and QDT waits for its outcome; true means a
        // fault is ready for the base to send.
        if (!process_first_reply(answer)) {
            return false;
        }
        return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
    }
    if (m_snap_state == RUNNING) {
        // A running snap answers no session, because execute dropped it, so only restart matters
        // here.
        process_later_reply(restart, answer);
        return true;
    }
    return false;
}

bool SnapSOAPMessage::copy_fields(const KPXAPI::KPXClientIn::Message* reply,
                                  std::vector<KPXAPI::t_dbe_global_field>& into) {
    // into is cleared before the type check, so a reply that is not a RecordRetrieveReply leaves
    // no fields and write_snap_init then writes an empty body.
    const auto* record = dynamic_cast<const KPXAPI::KPXClientIn::RecordRetrieveReply*>(reply);
    into.clear();
    if (record == nullptr) {
        return false;
    }
    into = record->s_fields;
    KPXAPI::convert_qavin_fields(into, true, "");
    return true;
}

bool SnapSOAPMessage::process_first_reply(const KPXAPI::KPXClientIn::Message* reply) {
    // static_cast holds because process_reply calls this only after its dynamic_cast to Reply
    // succeeded.
    const auto* answer = static_cast<const KPXAPI::KPXClientIn::Reply*>(reply);
    // An error result is answered at once, with no push and no registration, and restart stays
    // false, so the job ends.
    if (answer->m_result != KPXAPI::RESULT_SUCCESS) {
        write_fault(answer->get_result_text(), "Record retrieval failed",
                    escaped(answer->m_resultString));
        return true;
    }
    const auto* record = dynamic_cast<const KPXAPI::KPXClientIn::RecordRetrieveReply*>(reply);
    copy_fields(reply, *m_current_fields);
    // The reply's own pux and domain are used when it carries them; otherwise those of the request
    // are used.
    const std::string pux = record != nullptr ? record->m_pux : m_pux_text;
    const std::uint16_t domain = record != nullptr ? record->m_domain : m_domain_number;
    // Set first: the outcome must find the snap waiting for it.
    m_snap_state = WAITING_FOR_FIRST_PUSH;
    try {
        // Success returns false, so QDT's reply waits for the push's outcome; a false from
        // send_snap_init (no session, or the post refused) falls through to the fault.
        if (send_snap_init(pux, domain)) {
            return false;
        }
        // Drops the half-written /SnapInit text so the fault stands alone in the reply.
        clear_reply();
        write_fault(kFirstPushFailedCode, "Failed to send initial Retrieve reply back to KPX", "");
    } catch (const SOAPMessageParseFailed& e) {
        clear_reply();
        write_fault(kFirstPushFailedCode, "Invalid message",
                    escaped(std::string(e.get_text()) + e.get_info()));
    } catch (const std::exception& e) {
        clear_reply();
        write_fault(kFirstPushFailedCode, "Invalid message", escaped(e.what()));
    } catch (...) {
        // Unknown exceptions are still answered with a fault, then rethrown.
        clear_reply();
        write_fault(kFirstPushFailedCode, "Invalid message", "Unknow reason");
        throw;
    }
    return true;
}

bool SnapSOAPMessage::process_first_push_outcome() {
    // The /SnapInit text is still in the reply buffer and is cleared before QDT's answer is
    // written.
    clear_reply();
    if (m_first_push_outcome < 0) {
        write_fault(kFirstPushFailedCode, "Failed to send initial Retrieve reply back to KPX", "");
        return false;
    }
    write_reply("<OperationResult/>");
    // Registered only now, so a snap whose first push failed is never found by id or key.
    add_snap(m_request->u_rrq_request_id, key(), this);
    m_snap_state = RUNNING;
    return true;
}

void SnapSOAPMessage::process_later_reply(bool& restart,
                                          const KPXAPI::KPXClientIn::Message* reply) {
    const auto* answer = static_cast<const KPXAPI::KPXClientIn::Reply*>(reply);
    const std::uint64_t elapsed = (now_ms() - m_start_ms) / 1000;
    // Example: with snap_timeout 300, a reply at 300 s elapsed still runs and one at 301 s ends
    // the snap.
    if (m_client.get_snap_timeout() < elapsed) {
        end_with_timeout("Removed Snap job after timeout", "Exceeded time limit");
        return;
    }
    if (answer->m_result != KPXAPI::RESULT_SUCCESS) {
        end_with_timeout("Removed Snap job after failed to get response from handler",
                         "No response from handler");
        return;
    }
    // The old current becomes previous and the other vector is overwritten with this reply, so
    // each comparison is against the reply just before it.
    std::swap(m_previous_fields, m_current_fields);
    copy_fields(reply, *m_current_fields);
    // With no changed field nothing is pushed, but the snap still restarts.
    if (!write_snap_delta()) {
        restart = true;
        return;
    }
    // A failed push leaves restart false, so the job ends after the log below, and its destructor
    // removes its registry entries.
    if (send_snap_delta()) {
        restart = true;
        return;
    }
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                 "Removed Snap job after failing to send KPX");
}

void SnapSOAPMessage::end_with_timeout(const char* log_text, const char* reason) {
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, log_text);
    // The caller leaves restart false, so the job ends after this push and deregistration.
    send_snap_timeout(reason);
    remove_snap_by_request_id(m_request->u_rrq_request_id);
}

bool SnapSOAPMessage::ends_by_itself() const {
    if (m_snap_state != RUNNING) {
        return false;
    }
    // Example: snap_timeout 300 and interval 5 s (stored as 500) keep this true up to 365 s
    // elapsed; after that, or while the snap is not yet running, the outstanding-job clean-up may
    // take it.
    const std::uint64_t elapsed = (now_ms() - m_start_ms) / 1000;
    return elapsed <= std::uint64_t{m_client.get_snap_timeout()} + get_restart_interval() / 100 +
                          kStuckGraceSeconds;
}

// ---- Pushes.

std::string SnapSOAPMessage::attribute_text(const std::string& pux, std::uint16_t domain) const {
    // Example: pux ABC, domain 12, row_start 0 and row_count 10 give pux="ABC" domain="12"
    // hostname=… handler=… row_start="0" row_count="10"; hostname is this client's server name,
    // not the push host.
    return "pux=\"" + escaped(pux) + "\" domain=\"" + std::to_string(domain) + "\" hostname=\"" +
           escaped(m_client.get_server_name()) + "\" handler=\"" + escaped(m_snap_handler) +
           "\" row_start=\"" + std::to_string(m_row_start) + "\" row_count=\"" +
           std::to_string(m_row_count) + "\"";
}

KPXServerSession* SnapSOAPMessage::push_session() {
    // Looked up on every push from the host and port stored on the first run, rather than kept.
    server_session_key_t address;
    address.host = m_push_host;
    address.port = m_push_port;
    return m_client.get_server_connection(address);
}

bool SnapSOAPMessage::post(KPXServerSession* session, const char* path, const char* action) {
    return session != nullptr &&
           session->send_text_request(path, {{"SOAPAction", action}}, m_reply);
}

bool SnapSOAPMessage::send_snap_init(const std::string& pux, std::uint16_t domain) {
    KPXServerSession* session = push_session();
    if (session == nullptr) {
        return false;
    }
    write_snap_init(pux, domain, *m_current_fields);
    // QDT hears "<OperationResult/>" only once the push was accepted: the
    // outcome comes back through the core's call-back, since it may be told
    // while the session is being dropped.
    ClientCore* core = &m_client;
    const std::uint32_t job_id = get_job_id();
    // The call-back captures the core and the job id, not this, and finds the job again when it
    // runs, so a snap ended meanwhile is not touched; only the first outcome while waiting is
    // recorded.
    return session->send_text_request(
        "/SnapInit", {{"SOAPAction", "RecordRetrieve"}}, m_reply, [core, job_id](bool answered) {
            auto* snap = dynamic_cast<SnapSOAPMessage*>(core->find_job(job_id));
            if (snap != nullptr && snap->m_snap_state == WAITING_FOR_FIRST_PUSH &&
                snap->m_first_push_outcome == 0) {
                snap->m_first_push_outcome = answered ? 1 : -1;
                core->call_back(job_id);
            }
        });
}

bool SnapSOAPMessage::write_snap_delta() {
    clear_reply();
    // The pux is passed escaped as the first argument and raw to attribute_text, which escapes it
    // itself.
    return write_changed_fields(escaped(m_pux_text), attribute_text(m_pux_text, m_domain_number),
                                *m_current_fields, *m_previous_fields);
}

bool SnapSOAPMessage::send_snap_delta() {
    return post(push_session(), "/SnapDelta", "Snaps");
}

void SnapSOAPMessage::write_snap_init(const std::string& pux, std::uint16_t domain,
                                      const std::vector<t_dbe_global_field>& fields) {
    clear_reply();
    if (fields.empty()) {
        write_soap_envelope_head();
        write_soap_envelope_tail();
    } else {
        write_record_reply(pux, attribute_text(pux, domain), fields);
    }
}

void SnapSOAPMessage::write_snap_timeout(const std::string& reason) {
    clear_reply();
    write_soap_envelope_head();
    write_indent(2);
    write_text("<SnapTimeout ", false);
    write_text(attribute_text(m_pux_text, m_domain_number) + " reason=\"" + escaped(reason) + "\"",
               false);
    write_text("/>", false);
    write_soap_envelope_tail();
}

void SnapSOAPMessage::send_snap_timeout(const std::string& reason) {
    write_snap_timeout(reason);
    // The snap ends now; a push that fails later (its outcome) is logged
    // like one that fails at once.
    const ONX::LogHandle log = m_log_handle;
    const std::string host = m_push_host;
    const std::uint16_t port = m_push_port;
    const std::uint32_t job_id = get_job_id();
    auto failed = [log, host, port, job_id] {
        ONX_LOG_WRN(
            log, 0, nullptr,
            "SnapTimeout push to " << host << ":" << port << " failed for snap job id:" << job_id);
    };
    KPXServerSession* session = push_session();
    // failed runs at once when there is no session or the request is refused, and later when the
    // post goes unanswered.
    if (session == nullptr || !session->send_text_request("/SnapTimeout", {{"SOAPAction", "Snaps"}},
                                                          m_reply, [failed](bool answered) {
                                                              if (!answered) {
                                                                  failed();
                                                              }
                                                          })) {
        failed();
    }
}

// ---- The changed fields.

bool SnapSOAPMessage::value_changed(const t_dbe_global_field& current,
                                    const t_dbe_global_field& previous) {
    // Only current's type is read; previous is compared as if it had the same type.
    const std::int32_t type = current.hvn_type;
    if (t_dbe_global_field::hvn_type_is_buffer(type)) {
        const std::uint32_t length = current.buffer_length();
        // Buffers are compared by length first; two empty buffers are equal, and a null buffer
        // with a non-zero length counts as changed.
        if (length != previous.buffer_length()) {
            return true;
        }
        return length != 0 && (current.buffer() == nullptr || previous.buffer() == nullptr ||
                               std::memcmp(current.buffer(), previous.buffer(), length) != 0);
    }
    switch (type) {
        // Types 13, 14 and 15 are read as znqbDate, znqbTime and znqbDateTime and compared member
        // by member; every other type compares raw bytes.
        case 13:
            return dates_differ(read_value<znqbDate>(current.value),
                                read_value<znqbDate>(previous.value));
        case 14:
            return times_differ(read_value<znqbTime>(current.value),
                                read_value<znqbTime>(previous.value));
        case 15: {
            const auto a = read_value<znqbDateTime>(current.value);
            const auto b = read_value<znqbDateTime>(previous.value);
            return dates_differ(a.date, b.date) || times_differ(a.time, b.time);
        }
        default: {
            // At most kValueSize bytes are compared, however large size claims to be.
            std::size_t size = current.size;
            if (size > t_dbe_global_field::kValueSize) {
                size = t_dbe_global_field::kValueSize;
            }
            return std::memcmp(current.value, previous.value, size) != 0;
        }
    }
}

bool SnapSOAPMessage::write_changed_fields(const std::string& pux, const std::string& attributes,
                                           const std::vector<t_dbe_global_field>& current,
                                           const std::vector<t_dbe_global_field>& previous) {
    // Fields are indexed by number so the two lists can be merged in ascending order; a number
    // that appears twice keeps its last field.
    std::map<std::uint16_t, const t_dbe_global_field*> now;
    std::map<std::uint16_t, const t_dbe_global_field*> before;
    for (const t_dbe_global_field& field : current) {
        now[static_cast<std::uint16_t>(field.field_number)] = &field;
    }
    for (const t_dbe_global_field& field : previous) {
        before[static_cast<std::uint16_t>(field.field_number)] = &field;
    }
    write_soap_envelope_head();
    write_indent(2);
    write_text("<RecordReply ", false);
    write_text(attributes, false);
    write_text(">", false);
    write_indent(3);
    write_text("<AcronymList>", true);
    bool written = false;
    auto a = now.begin();
    auto b = before.begin();
    // Example: current {1, 3} and previous {1, 2} write field 1 only if its blank flag or value
    // differs, field 2 as null because it is gone, and field 3 as a value because it is new.
    while (a != now.end() || b != before.end()) {
        if (b == before.end() || (a != now.end() && a->first < b->first)) {
            value_to_text(pux, a->second);
            written = true;
            ++a;
        } else if (a == now.end() || b->first < a->first) {
            null_to_text(pux, b->second);
            written = true;
            ++b;
        } else {
            if (a->second->blank != b->second->blank || value_changed(*a->second, *b->second)) {
                value_to_text(pux, a->second);
                written = true;
            }
            ++a;
            ++b;
        }
    }
    write_indent(3);
    write_text("</AcronymList>", true);
    write_indent(2);
    write_text("</RecordReply>", true);
    write_soap_envelope_tail();
    // The envelope is written even when no field changed; callers use the result to skip the push.
    return written;
}

}  // namespace PLUV
