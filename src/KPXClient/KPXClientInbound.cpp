// KPXClient on the client thread: the dispatch of handler messages by type
// (taken from the inbound queues by the pump), the notifications' outlet,
// and the sending of jobs' API requests.
#include <exception>
#include <map>
#include <mutex>

#include "framework/LogManager.h"
#include "framework/MutexGuard.h"
#include "framework/TimeSource.h"
#include "framework/Timer.h"
#include "kpxapi/InMessage.h"
#include "kpxapi/InReply.h"
#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/NoticeRequest.h"
#include "kpxapi/OutMessage.h"
#include "kpxapi/QavinFields.h"
#include "kpxapi/ReconResultsRequest.h"
#include "kpxapi/RegistrationRequestBase.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/IFFM_msg.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientInRegistrationReqHandler.h"
#include "src/KPXClient/KPXClientJob.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/KPXServerSession.h"
#include "src/KPXClient/LogDumpWindow.h"
#include "src/KPXClient/OTFC_msg.h"
#include "src/KPXClient/RecordFileUploads.h"
#include "src/KPXClient/VMN_Cache.h"
#include "src/KPXClient/Vehicle_Maintenance_Notification2_msg.h"
#include "src/KPXClient/Vehicle_Maintenance_Notification_msg.h"

namespace PLUV {

namespace {

namespace In = KPXAPI::KPXClientIn;

// Dump bits: received messages, sent messages, both, all, closing runs.
constexpr int kReceivedBit = 69;
constexpr int kSentBit = 70;
constexpr int kBothBit = 71;
constexpr int kAllBit = 72;
constexpr int kClosingRunBit = 75;

// Converts the microsecond clock to milliseconds by integer division, e.g. 1,234,567 us gives
// 1234. The notification session's connect gate is fed in these units.
std::uint64_t now_ms() {
    return ONX::current_time_us() / 1000;
}

// The message's field dump; "" with failed set when producing it throws.
std::string dump_text(KPXAPI::MessageBase& message, bool& failed) {
    // Cleared first, so a caller that reuses one flag sees false after a successful dump.
    failed = false;
    try {
        // Emptying the stream before dump keeps text from any earlier dump of the same message out
        // of this one.
        message.dump_stream().str(std::string());
        message.dump();
        return message.dump_stream().str();
    } catch (...) {
        failed = true;
        return std::string();
    }
}

// A vehicle-maintenance notification of either version answered "failed"
// (when asked) without a post.
template <class Request, class Notice>
void answer_unposted(ClientCore& client, const std::string& handler,
                     const std::shared_ptr<In::Message>& message) {
    // Null when the queued message is not of the Request type, and then nothing is answered.
    auto request = std::dynamic_pointer_cast<Request>(message);
    if (request) {
        Notice notice(client, handler, request);
        // The request's own m_reply_expected decides whether the "failed" answer is sent at all.
        notice.answer_unposted(client, request->m_reply_expected);
    }
}

}  // namespace

// ---- API server call-backs (API threads).

void KPXClient::message_received(const std::string& handler,
                                 std::shared_ptr<KPXAPI::KPXClientIn::Message> message) {
    // A null message is dropped before any logging or queuing.
    if (!message) {
        return;
    }
    const ONX::LogManager* manager = m_log_handle.manager();
    // Any one of the received, both or all bits turns on the dump of every received message.
    bool dump = log_dump_enabled(manager, single_bit_mask(kReceivedBit)) ||
                log_dump_enabled(manager, single_bit_mask(kBothBit)) ||
                log_dump_enabled(manager, single_bit_mask(kAllBit));
    // Without those bits, a second-version maintenance notification whose m_vmtype is 1 is still
    // dumped when the closing-run bit is on. No other type or m_vmtype is dumped this way.
    if (!dump && message->m_msgtype == In::VEHICLE_MAINTENANCE_NOTIFICATION2_REQ) {
        const auto* vmn2 =
            dynamic_cast<const In::VehicleMaintenanceNotification2Request*>(message.get());
        dump = vmn2 != nullptr && vmn2->m_vmtype == 1 &&
               log_dump_enabled(manager, single_bit_mask(kClosingRunBit));
    }
    if (dump) {
        bool failed = false;
        // A dump that throws is logged as a 0-byte message rather than stopping the receipt, and
        // the message is still queued below.
        const std::string text = dump_text(*message, failed);
        ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                     "=== Received KPXAPI message (" << text.size() << " bytes) ===\n\n"
                                                     << text);
    }
    // A full first queue holds this (the API receiving) thread, so the server
    // reads nothing more from any handler until the client thread has made
    // room; the second queue never holds it.
    InboundPump::Entry entry;
    entry.handler = handler;
    entry.message = std::move(message);
    m_pump.route(std::move(entry), true);
}

void KPXClient::handler_disconnected(const std::string& handler) {
    // Under the API server's lock: never wait here, the client thread may be
    // asking the server about a handler.
    InboundPump::Entry entry;
    entry.handler = handler;
    entry.kind = InboundPump::Entry::DISCONNECTED;
    // Stamped here rather than when the entry is handled, so fail_jobs_of fails only requests sent
    // at or before this instant. For example, a request stamped at 1,000 us fails on a disconnect
    // at 1,500 us, while one stamped at 2,000 us is kept.
    entry.disconnected_us = ONX::current_time_us();
    m_pump.push_first(std::move(entry), false);
}

void KPXClient::log(const std::string& text, int level) {
    // Level 0 logs as information and level 2 as critical. Every other value, 1 and negatives
    // included, logs as a warning.
    switch (level) {
        case 0:
            ONX_LOG_INF(m_log_handle, 11011, this, text);
            break;
        case 2:
            ONX_LOG_CRI(m_log_handle, 11922, this, text);
            break;
        default:
            ONX_LOG_WRN(m_log_handle, 11212, this, text);
            break;
    }
}

void KPXClient::enqueue_api_message(const std::string& handler,
                                    std::shared_ptr<KPXAPI::KPXClientIn::Message> message) {
    // Follows the same null rule as message_received, but no dump is made for messages queued this
    // way.
    if (!message) {
        return;
    }
    InboundPump::Entry entry;
    entry.handler = handler;
    entry.message = std::move(message);
    m_pump.route(std::move(entry), false);
}

// ---- The pump (client thread).

InboundPump::Hooks KPXClient::pump_hooks() {
    InboundPump::Hooks hooks;
    // The wake posts job id 0 with no message, which process_message turns into
    // process_inbound_queues(false). The priority is passed through unchanged.
    hooks.wake = [this](bool priority) {
        if (m_processor_interface) {
            m_processor_interface->process_message(0, nullptr, "", priority);
        }
    };
    // Any refusal text from the pump reaches the OTFC and maintenance handlers. Registrations,
    // IFFM, uploads and replies ignore it.
    hooks.dispatch = [this](InboundPump::Entry& entry, const char* refusal) {
        dispatch(entry, refusal);
    };
    hooks.notification_outlet = [this] { return notification_outlet(); };
    return hooks;
}

void KPXClient::process_inbound_queues(bool flush) {
    // The queued entries are run first. Then either the sessions are flushed, which parks the pump
    // when idle, or the pump is re-armed for a later pass.
    m_pump.run();
    if (flush) {
        flush_sessions();
    } else {
        m_pump.arm();
    }
}

void KPXClient::dispatch(InboundPump::Entry& entry, const char* refusal) {
    // A disconnect entry carries no message; it only fails the handler's outstanding jobs.
    if (entry.kind == InboundPump::Entry::DISCONNECTED) {
        fail_jobs_of(entry.handler, entry.disconnected_us);
        return;
    }
    // The correlation id is cut to 32 bits to serve as the job id. An entry without a message is
    // dispatched as job 0.
    dispatch_message(
        entry.message ? static_cast<std::uint32_t>(entry.message->m_correlation_id) : 0,
        entry.message, entry.handler, refusal);
}

server_session_key_t KPXClient::primary_key() const {
    server_session_key_t key;
    // Built from the primary web-service host and port; connect attempts are gated and held under
    // this key.
    key.host = m_settings.ws_pr_ip;
    key.port = m_settings.ws_port;
    return key;
}

KPXServerSession* KPXClient::notification_session() {
    const server_session_key_t key = primary_key();
    // While the gate refuses this key, no session is sought and the outlet reports NONE.
    if (!m_connects.may_connect(key, now_ms())) {
        return nullptr;
    }
    KPXServerSession* session = get_web_service_session(true);
    if (session == nullptr) {
        // A failed attempt records a hold at this time, so m_connects gates the next calls until
        // it allows the key again.
        m_connects.hold(key, now_ms());
    }
    return session;
}

InboundPump::Outlet KPXClient::notification_outlet() {
    KPXServerSession* session = notification_session();
    if (session == nullptr) {
        return InboundPump::Outlet::NONE;
    }
    // Below the lower mark (50) there is room at once. Above it, a write is tried first, and the
    // outlet counts as full only if the buffer is still above the upper mark (90) after that
    // write.
    if (session->send_buffer_above(50)) {
        if (!session->on_tcp_write(true)) {
            ONX_LOG_INFO(m_log_handle, kLogMask, this,
                         "Server session write failure id:" << session->get_id() << " dropped");
            // A failed write drops the session and reports FULL for this pass. The next call seeks
            // a session again through the gate.
            drop_session(session);
            return InboundPump::Outlet::FULL;
        }
        if (session->send_buffer_above(90)) {
            return InboundPump::Outlet::FULL;
        }
    }
    return InboundPump::Outlet::ROOM;
}

void KPXClient::account_for_unsent() {
    // Per handler, per kind: how many were let go.
    std::map<std::string, std::map<std::string, std::size_t>> unposted;
    std::map<std::string, std::size_t> unserved;
    // Disconnect entries and entries without a message are skipped, since there is nothing to
    // answer or count for them.
    for (InboundPump::Entry& entry : m_pump.take_all()) {
        if (entry.kind == InboundPump::Entry::DISCONNECTED || !entry.message) {
            continue;
        }
        const std::string& handler = entry.handler;
        switch (entry.message->m_msgtype) {
            case In::VEHICLE_MAINTENANCE_NOTIFICATION_REQ:
                // Maintenance notifications of both versions are answered "failed" (when asked)
                // before being counted. OTFC and IFFM entries are only counted, and every other
                // type is counted as unserved.
                answer_unposted<In::VehicleMaintenanceNotificationRequest,
                                KPXMSG::Vehicle_Maintenance_Notification_msg>(*this, handler,
                                                                              entry.message);
                ++unposted[handler]["Vehicle_Maintenance_Notification"];
                break;
            case In::VEHICLE_MAINTENANCE_NOTIFICATION2_REQ:
                answer_unposted<In::VehicleMaintenanceNotification2Request,
                                KPXMSG::Vehicle_Maintenance_Notification2_msg>(*this, handler,
                                                                               entry.message);
                ++unposted[handler]["Vehicle_Maintenance_Notification2"];
                break;
            case In::OTFC_REQ:
                ++unposted[handler]["OTFC"];
                break;
            case In::IFFM_REQ:
                ++unposted[handler]["IFFM"];
                break;
            default:
                ++unserved[handler];
                break;
        }
    }
    // Writes one warning per handler and kind. For example, three OTFC entries of handler A give
    // "3 OTFC notifications of handler A not posted: the server is stopping".
    for (const auto& of_handler : unposted) {
        for (const auto& kind : of_handler.second) {
            ONX_LOG_WRN(m_log_handle, 0, this,
                        kind.second << " " << kind.first << " notifications of handler "
                                    << of_handler.first << " not posted: the server is stopping");
        }
    }
    for (const auto& of_handler : unserved) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    of_handler.second << " messages of handler " << of_handler.first
                                      << " not served: the server is stopping");
    }
}

void KPXClient::flush_sessions() {
    bool unwritten = false;
    for (auto entry = m_sessions.begin(); entry != m_sessions.end(); ++entry) {
        if (!entry->second->send_pending()) {
            ONX_LOG_INFO(m_log_handle, kLogMask, this,
                         "Session id:" << entry->second->get_id() << " dropped");
            // The loop ends here rather than step on from a dropped entry. Later sessions are
            // flushed on the next call, and the pump is not parked in this one.
            drop_session(entry);
            return;
        }
        // Set when any session checked so far still holds unwritten bytes; park_when_idle then
        // receives true.
        unwritten = unwritten || entry->second->unwritten() != 0;
    }
    m_pump.park_when_idle(unwritten);
}

// ---- Dispatch (client thread).

void KPXClient::process_message(std::uint32_t job_id,
                                std::shared_ptr<KPXAPI::KPXClientIn::Message> message,
                                std::string handler) {
    // Whatever a command does may leave bytes for the sessions to write.
    arm_pump();
    // A null message with job id 0 is the pump's wake. A null message with any other job id is a
    // job call-back and goes on to deliver_reply with no message.
    if (!message) {
        if (job_id == 0) {
            process_inbound_queues(false);
            return;
        }
    } else {
        // Only real messages count as a heartbeat.
        cif_heartbeat();
    }
    dispatch_message(job_id, message, handler, nullptr);
}

void KPXClient::dispatch_message(std::uint32_t job_id, const InMessagePtr& message,
                                 const std::string& handler, const char* refusal) {
    try {
        if (message) {
            switch (message->m_msgtype) {
                case In::REGISTRATION_REQ:
                case In::MULTISERVICE_REGISTRATION_REQ: {
                    // Both registration forms are forwarded only when the cast succeeds and
                    // registration_allowed accepts them for this handler. Each one gets a fresh
                    // forwarder and is handled as a new registration.
                    auto* registration = dynamic_cast<In::RegistrationRequestBase*>(message.get());
                    if (registration != nullptr && registration_allowed(*registration, handler)) {
                        KPXClientInRegistrationReqHandler forward(*this, registration);
                        forward.handle(true, 0);
                    }
                    // Registrations never reach deliver_reply, whether they were forwarded or not.
                    return;
                }
                case In::IFFM_REQ:
                    handle_iffm_request(message, handler);
                    return;
                case In::OTFC_REQ:
                    handle_otfc_request(message, handler, refusal);
                    return;
                case In::SURPLUS_RECORDS_REQ:
                    handle_surplus_records_request(job_id, message, handler);
                    return;
                case In::RECON_RESULTS_REQ:
                    handle_recon_results_request(job_id, message, handler);
                    return;
                case In::VEHICLE_MAINTENANCE_NOTIFICATION_REQ:
                    handle_vmn_request(message, handler, refusal);
                    return;
                case In::VEHICLE_MAINTENANCE_NOTIFICATION2_REQ:
                    handle_vmn2_request(message, handler, refusal);
                    return;
                default:
                    break;
            }
        }
        // Any other message type, and any null message, is taken as the reply to job_id.
        deliver_reply(job_id, message, handler);
    } catch (const std::exception& e) {
        // The logging has its own try block, so a failure while building the line still lets
        // end_job run.
        try {
            std::ostringstream line;
            line << "Exception caught in KPXClient::process_message()"
                 << ", exception type : " << exception_type(e) << ", details: " << e.what()
                 << ", HANDLER: " << handler;
            append_dump(line, message.get(), ", ");
            ONX_LOG_WRN(m_log_handle, 0, this, line.str());
        } catch (...) {
        }
        end_job(job_id, false);
    } catch (...) {
        try {
            std::ostringstream line;
            line << "Exception caught in KPXClient::process_message()"
                 << ", unexpected exception, might need to restart the application to avoid "
                    "unexpected behaviour!!!"
                 << "HANDLER: " << handler;
            append_dump(line, message.get(), "");
            ONX_LOG_CRI(m_log_handle, 0, this, line.str());
        } catch (...) {
        }
        end_job(job_id, false);
        // Unknown exceptions propagate after the critical line is written and the job is ended.
        throw;
    }
}

void KPXClient::append_dump(std::ostringstream& line, KPXAPI::KPXClientIn::Message* message,
                            const char* separator) {
    // A call-back has no message, so nothing is appended.
    if (message == nullptr) {
        return;
    }
    bool failed = false;
    const std::string text = dump_text(*message, failed);
    if (failed) {
        line << separator << "DESERIALISED MSG: failed to serialise for logging";
    } else {
        line << separator << "DESERIALISED LEN:" << text.size() << " MSG:" << text;
    }
}

void KPXClient::deliver_reply(std::uint32_t job_id,
                              const std::shared_ptr<KPXAPI::KPXClientIn::Message>& message,
                              const std::string& handler) {
    // Job ids with no registered job, such as an ended job or 0, are ignored without logging.
    KPXClientJob* job = find_job(job_id);
    if (job == nullptr) {
        return;
    }
    // Only the handler the job asked may answer it: a correlation id is
    // easily guessed or reused by another connection.
    const std::string* addressed = job->addressed_handler();
    // A null message (a job call-back) skips the handler check. A job that addresses no handler
    // accepts a reply from any handler.
    if (message && addressed != nullptr && *addressed != handler) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "Reply for job id:" << job_id << " from handler " << handler
                                        << " dropped: the job addressed handler " << *addressed);
        return;
    }
    bool close_session = false;
    bool restart = false;
    // Only a reply that finishes the job ends it. When close_session is set, the job's session is
    // dropped first, and restart is passed on to end_job.
    if (job->process_reply(close_session, restart, message, handler)) {
        if (close_session && job->get_session() != nullptr) {
            drop_session(job->get_session());
        }
        end_job(job_id, restart);
    }
}

void KPXClient::handle_iffm_request(const InMessagePtr& message, const std::string& handler) {
    const auto* request = dynamic_cast<const In::IFFMRequest*>(message.get());
    if (request == nullptr) {
        return;
    }
    // IFFM notifications are posted whatever the pump's refusal, and they are not cached.
    KPXMSG::IFFM_msg notice(*this, get_server_name(), handler, request->m_details);
    notice.send_logged(get_web_service_session(true), handler);
}

void KPXClient::handle_otfc_request(const InMessagePtr& message, const std::string& handler,
                                    const char* refusal) {
    const auto* request = dynamic_cast<const In::OTFCRequest*>(message.get());
    if (request == nullptr) {
        return;
    }
    // A refused OTFC notification is only logged: it is not posted, not answered and not cached.
    if (refusal != nullptr) {
        KPXMSG::KPX_msg::log_not_posted(m_log_handle, this, "OTFC", handler, refusal);
        return;
    }
    KPXMSG::OTFC_msg notice(*this, "OTFC", get_server_name(), handler, request->m_details);
    notice.send_logged(get_web_service_session(true), handler);
}

// Vehicle-maintenance notifications are posted, answered when asked and then
// cached, whatever the post's outcome, for a later "SENDNOTIFICATIONS"; a
// refused one is answered "failed" and cached without a post.
void KPXClient::handle_vmn_request(const InMessagePtr& message, const std::string& handler,
                                   const char* refusal) {
    // Kept as a shared pointer because the same message goes to the notice and then to the cache.
    auto request = std::dynamic_pointer_cast<In::VehicleMaintenanceNotificationRequest>(message);
    if (!request) {
        return;
    }
    {
        KPXMSG::Vehicle_Maintenance_Notification_msg notice(*this, handler, request);
        if (refusal != nullptr) {
            notice.refuse(*this, request->m_reply_expected, refusal);
        } else {
            notice.process(*this, request->m_reply_expected);
        }
    }
    KPXMSG::VMN_Cache::add(handler, message);
}

void KPXClient::handle_vmn2_request(const InMessagePtr& message, const std::string& handler,
                                    const char* refusal) {
    auto request = std::dynamic_pointer_cast<In::VehicleMaintenanceNotification2Request>(message);
    if (!request) {
        return;
    }
    {
        KPXMSG::Vehicle_Maintenance_Notification2_msg notice(*this, handler, request);
        if (refusal != nullptr) {
            // Cached as received: a re-send converts it when it is posted.
            notice.refuse(*this, request->m_reply_expected, refusal);
        } else {
            // The fields are converted in the request itself, so a posted notification is cached
            // already converted.
            KPXAPI::convert_qavin_fields(request->s_fields, true, nullptr);
            notice.process(*this, request->m_reply_expected);
        }
    }
    KPXMSG::VMN_Cache::add(handler, message);
}

void KPXClient::handle_surplus_records_request(
    std::uint32_t job_id, const std::shared_ptr<KPXAPI::KPXClientIn::Message>& message,
    const std::string& handler) {
    const auto* request = dynamic_cast<const In::SurplusRecordsRequest*>(message.get());
    // A wrong type or a missing upload component produces a warning only; no reply is sent to the
    // handler.
    if (request == nullptr || !m_uploads) {
        not_served(job_id, *message, handler);
        return;
    }
    m_uploads->handle_surplus_records_request(*request, handler, handler_is_live(handler));
}

void KPXClient::handle_recon_results_request(
    std::uint32_t job_id, const std::shared_ptr<KPXAPI::KPXClientIn::Message>& message,
    const std::string& handler) {
    const auto* request = dynamic_cast<const In::ReconResultsRequest*>(message.get());
    if (request == nullptr || !m_uploads) {
        not_served(job_id, *message, handler);
        return;
    }
    m_uploads->handle_recon_results_request(*request, handler, handler_is_live(handler));
}

void KPXClient::not_served(std::uint32_t job_id, const KPXAPI::KPXClientIn::Message& message,
                           const std::string& handler) {
    ONX_LOG_WRN(m_log_handle, 0, this,
                "Message of type " << message.m_msgtype << " (id " << job_id << ") from handler "
                                   << handler << " is not served");
}

// The text tells a failed send from an absent handler; for example, job 42 with no handler gives
// "Handler not connected for jobid:42" followed by a newline. The text is logged and becomes the
// failed reply's result string.
std::shared_ptr<KPXAPI::KPXClientIn::Message> KPXClient::failed_reply(std::int32_t job_id,
                                                                      bool connected) {
    const std::string text = std::string(connected ? "sendMessage failed for jobid:"
                                                   : "Handler not connected for jobid:") +
                             std::to_string(job_id) + "\n";
    if (connected) {
        ONX_LOG_WRN(m_log_handle, 90218, this, text);
    } else {
        ONX_LOG_WRN(m_log_handle, 90223, this, text);
    }
    auto reply = std::make_shared<In::Reply>(job_id, 0);
    reply->m_result = KPXAPI::RESULT_FAILED;
    reply->m_resultString = text;
    return reply;
}

void KPXClient::fail_jobs_of(const std::string& handler, std::uint64_t disconnected_us) {
    // Ids are collected first because failing a job runs the reply path, which may end jobs and
    // change m_jobs.
    std::vector<std::uint32_t> lost;
    for (const auto& entry : m_jobs) {
        const KPXClientJob* job = entry.second;
        const std::uint64_t sent = job != nullptr ? job->get_request_sent() : 0;
        const std::string* addressed = job != nullptr ? job->addressed_handler() : nullptr;
        // A job is failed only if its request was sent (stamp not 0), was sent at or before the
        // disconnect, and was addressed to this handler.
        if (sent != 0 && sent <= disconnected_us && addressed != nullptr && *addressed == handler) {
            lost.push_back(entry.first);
        }
    }
    // Each through the reply path, which may end other jobs: looked up again.
    for (const std::uint32_t job_id : lost) {
        KPXClientJob* job = find_job(job_id);
        if (job == nullptr || job->get_request_sent() == 0) {
            continue;
        }
        // Zeroed before the failed reply, so a second disconnect entry for the same handler skips
        // this job at the check above.
        job->set_request_sent(0);
        // Fed through process_message, the failed reply takes the same path as a real one. It
        // passes the handler check because it names the job's own handler.
        process_message(job_id, failed_reply(static_cast<std::int32_t>(job_id), false), handler);
    }
}

void KPXClient::call_back(std::uint32_t job_id) {
    if (m_processor_interface) {
        // A call-back posts the job id with no message at priority; process_message then hands it
        // to deliver_reply.
        m_processor_interface->process_message(job_id, nullptr, "", true);
    }
}

// ---- Sending (client thread).

void KPXClient::sendMessage(const std::string& handler,
                            std::shared_ptr<KPXAPI::KPXClientOut::Message> message) {
    if (!message) {
        return;
    }
    // Taken before the handler is looked up: a disconnect noticed after this
    // instant finds the request sent, one noticed before finds no handler.
    const std::uint64_t sent_at = ONX::current_time_us();
    // With no API server, or with the handler not connected, nothing is sent and the failed reply
    // says the handler is not connected.
    const bool connected = m_api_server != nullptr && m_api_server->is_handler_connected(handler);
    const bool sent = connected && m_api_server->send_message(handler, message);
    // Only requests that expect a reply stamp their job, found by the correlation id cut to 32
    // bits. If no job is found, no stamp is kept.
    if (sent && message->m_reply_expected) {
        KPXClientJob* job = find_job(static_cast<std::uint32_t>(message->m_correlation_id));
        if (job != nullptr) {
            job->set_request_sent(sent_at);
        }
    }
    if (!sent) {
        // failed_reply logs the failure in every case, but the reply reaches the job, through the
        // processor at priority, only when one is expected.
        auto reply = failed_reply(message->m_correlation_id, connected);
        if (message->m_reply_expected && m_processor_interface) {
            m_processor_interface->process_message(
                static_cast<std::uint32_t>(message->m_correlation_id), reply, handler, true);
        }
    }
    // The dump is written whether or not the send succeeded.
    const ONX::LogManager* manager = m_log_handle.manager();
    if (log_dump_enabled(manager, single_bit_mask(kSentBit)) ||
        log_dump_enabled(manager, single_bit_mask(kBothBit)) ||
        log_dump_enabled(manager, single_bit_mask(kAllBit))) {
        bool failed = false;
        const std::string text = dump_text(*message, failed);
        ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                     "=== Sent KPXAPI message (" << text.size() << " bytes) ===\n\n"
                                                 << text);
    }
}

}  // namespace PLUV
