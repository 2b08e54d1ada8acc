// KPXClient: sessions, outgoing connects, jobs and service handlers.
#include <exception>
#include <sstream>
#include <vector>

#include "framework/LogManager.h"
#include "framework/MutexGuard.h"
#include "framework/TCPConnection.h"
#include "framework/TimeSource.h"
#include "framework/Timer.h"
#include "kpxapi/InMessage.h"
#include "src/KPXClient/HandlerReplyChannel.h"
#include "src/KPXClient/HostAddresses.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientJob.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/KPXServerSession.h"
#include "src/KPXClient/KPXSession.h"
#include "src/KPXClient/NEWUtilitySOAPMessage.h"
#include "src/KPXClient/NOOPSOAPMessage.h"
#include "src/KPXClient/QDTSOAPServiceHandler.h"
#include "src/KPXClient/RPCSOAPMessage.h"
#include "src/KPXClient/RecordSOAPMessage.h"
#include "src/KPXClient/RegistrationInfoSOAPMessage.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/ServiceHandler.h"
#include "src/KPXClient/SnapSOAPMessage.h"
#include "src/KPXClient/StateEnquirySOAPMessage.h"

namespace PLUV {

namespace {

// The clock of the jobs' registration times.
std::int64_t seconds_now() {
    // Wall-clock microseconds are truncated to whole seconds, so job ages are measured to the
    // second.
    return static_cast<std::int64_t>(ONX::TimeSource::system().wall_us() / 1000000);
}

}  // namespace

// ---- Service handlers.

void KPXClient::register_service_handlers() {
    // Runs once: later calls find the handler already made and change nothing, so an
    // add_soap_message after the first call never reaches the handler.
    if (!m_soap_handler) {
        m_soap_handler = std::make_unique<QDTSOAPServiceHandler>(*this);
        m_soap_handler->register_message(
            "RecordRequest",
            [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new RecordSOAPMessage(client, handler);
            });
        m_soap_handler->register_message(
            "UtilityMessage",
            [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new NEWUtilitySOAPMessage(client, handler);
            });
        m_soap_handler->register_message(
            "NoOperationRequest",
            [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new NOOPSOAPMessage(client, handler);
            });
        m_soap_handler->register_message(
            "RPCInvoke", [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new RPCSOAPMessage(client, handler);
            });
        m_soap_handler->register_message(
            "StateEnquiry", [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new StateEnquirySOAPMessage(client, handler);
            });
        m_soap_handler->register_message(
            "RegistrationInfo",
            [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new RegistrationInfoSOAPMessage(client, handler);
            });
        m_soap_handler->register_message(
            "SnapRequest", [](ClientCore& client, ServiceHandler* handler) -> GenericSOAPMessage* {
                return new SnapSOAPMessage(client, handler);
            });
        // Added messages come last, so they may replace a built-in one.
        for (const auto& message : m_soap_messages) {
            m_soap_handler->register_message(message.first, message.second);
        }
        // The handler is reachable only at this exact path, because find_service_handler does an
        // exact map lookup with no normalising.
        m_service_handlers["/QDTSOAPService"] = m_soap_handler.get();
    }
}

void KPXClient::add_soap_message(const std::string& action, SoapMessageFactory factory) {
    // Kept in call order; register_service_handlers registers these after the built-in messages,
    // so a later entry for the same action wins.
    m_soap_messages.emplace_back(action, std::move(factory));
}

ServiceHandler* KPXClient::find_service_handler(const std::string& path) {
    // An exact match on the request URI; a null return makes the session answer 404.
    auto entry = m_service_handlers.find(path);
    return entry == m_service_handlers.end() ? nullptr : entry->second;
}

// ---- Outgoing sessions.

std::uint32_t KPXClient::connect_bound() const {
    // Works in hundredths of a second. Example: an inactivity timeout of 500 that is below
    // kConnectBound gives 500; an inactivity timeout of 0, or one at least kConnectBound, gives
    // kConnectBound.
    const std::uint32_t inactivity = m_settings.session_inactivity_timeout;
    return inactivity != 0 && inactivity < kConnectBound ? inactivity : kConnectBound;
}

KPXServerSession* KPXClient::get_server_connection(server_session_key_t key) {
    auto entry = m_server_sessions.find(key);
    // A known key returns its session while it is connected or still connecting. A disconnected
    // one is reconnected in place. When that fails, or the entry holds no usable session, the
    // session is dropped, the key is forgotten and null is returned.
    if (entry != m_server_sessions.end()) {
        KPXServerSession* session = entry->second;
        if (session != nullptr && session->get_connection() != nullptr) {
            if (session->get_connection()->get_state() != ONX::DISCONNECTED ||
                session->awaiting_connect()) {
                return session;
            }
            // Its connection ended without the session noticing: connect
            // again, bounded like a new one.
            session->await_connect(connect_bound());
            if (start_connect(*session)) {
                return session;
            }
        }
        // A session that cannot connect can deliver nothing it holds.
        if (session != nullptr) {
            drop_session(session);
        }
        m_server_sessions.erase(key);
        return nullptr;
    }

    ONX::TCPConnection* connection = nullptr;
    try {
        // Failures to create or size the connection, such as a full pool, are recorded as a
        // connection failure for the key, and no session is made.
        connection = tcp_connection_create();
        connection->set_receive_buffer_size(
            static_cast<int>(m_settings.cif_tcp_receive_buffer_size));
        connection->set_send_buffer_size(static_cast<int>(m_settings.cif_tcp_send_buffer_size));
    } catch (const std::exception& e) {
        // A full connection pool (or no scheduler): no session now.
        connection_failed(key, e.what());
        if (connection != nullptr) {
            tcp_connection_delete(connection);
        }
        return nullptr;
    }
    auto* session = new KPXServerSession(connection, this, key.host, key.port,
                                         m_settings.session_inactivity_timeout,
                                         m_settings.reads_per_notification);
    session->set_timer(timer_create());
    // The connect is bounded before it starts, so the session timer can end a connect that never
    // completes.
    session->await_connect(connect_bound());
    if (!start_connect(*session)) {
        // Failed at once: as failed as a connect that fails later, but the
        // session never held anything.
        ONX::Timer* timer = session->get_timer();
        session->stop_timer();
        timer_delete(timer);
        tcp_connection_delete(connection);
        delete session;
        return nullptr;
    }
    // The session enters both maps only once its connect has started; a host lookup still pending
    // also counts as started.
    m_server_sessions[key] = session;
    m_sessions[connection] = session;
    ONX_LOG_INFO(m_log_handle, kLogMask, this,
                 "Creating new server connection to " << key.host << ":" << key.port);
    return session;
}

bool KPXClient::start_connect(KPXServerSession& session) {
    const server_session_key_t key = key_of(session);
    // The host lookup may still be running. PENDING returns true and leaves the session awaiting
    // its connect; connect_resolved tries again once the answer is posted.
    const HostAddresses::Answer address = addresses().find(key.host);
    if (address.state == HostAddresses::State::PENDING) {
        return true;
    }
    if (address.state == HostAddresses::State::FAILED) {
        connection_failed(key, address.error);
        return false;
    }
    session.set_address(address.address);
    try {
        if (session.get_connection()->connect(address.address, key.port)) {
            return true;
        }
        // connect returning false without an exception is also a failure, recorded with no reason
        // text.
        connection_failed(key, std::string());
    } catch (const std::exception& e) {
        connection_failed(key, e.what());
    }
    return false;
}

void KPXClient::connect_resolved(const std::string& host) {
    // The sessions are collected first because a failed start_connect drops its session, which
    // erases from m_server_sessions while the map would still be iterated.
    std::vector<KPXServerSession*> waiting;
    for (const auto& entry : m_server_sessions) {
        KPXServerSession* session = entry.second;
        if (entry.first.host == host && session != nullptr && session->awaiting_connect() &&
            session->get_connection() != nullptr &&
            session->get_connection()->get_state() == ONX::DISCONNECTED) {
            waiting.push_back(session);
        }
    }
    for (KPXServerSession* session : waiting) {
        if (!start_connect(*session)) {
            drop_session(session);
        }
    }
}

HostAddresses& KPXClient::addresses() {
    if (!m_addresses) {
        // Created on first use. Its callback posts m_resolved, which process_notification picks up
        // on the client thread to connect the sessions waiting on answered hosts.
        m_addresses = std::make_unique<HostAddresses>([this] {
            try {
                m_resolved.post();
            } catch (...) {
                // The connect bound ends the wait all the same.
            }
        });
    }
    return *m_addresses;
}

void KPXClient::process_notification(ONX::WaitHandle handle) {
    if (handle == m_stopping.get_handle()) {
        // The process ends at once: what the client drops is accounted
        // for, the answers sent, before it does.
        m_stopping.clear();
        account_for_unsent();
        if (m_replies) {
            m_replies->detach();
        }
        release_handlers();
        mark_accounted();
        return;
    }
    if (handle != m_resolved.get_handle()) {
        return;
    }
    // The pump is armed before the handle is cleared and the answered hosts are taken.
    arm_pump();
    // Cleared first: an answer arriving from here on posts again.
    m_resolved.clear();
    if (m_addresses) {
        // take_answered hands over the hosts answered since the last call, and each of them gets
        // connect_resolved.
        for (const std::string& host : m_addresses->take_answered()) {
            connect_resolved(host);
        }
    }
}

void KPXClient::connect_timed_out(SessionMap::iterator position) {
    // Reached when a connect-pending session's timer fires, from session_timed_out.
    KPXSession* session = position->second;
    if (session->connected()) {
        // Connected in this very pass: its event follows.
        session->connect_done();
        return;
    }
    session_failed(position,
                   "not connected within " + std::to_string(connect_bound() * 10) + " ms");
}

void KPXClient::session_failed(SessionMap::iterator position, const std::string& why,
                               OutgoingConnects::Failure how) {
    // The failure is recorded against the session's host and port before the session, whose key it
    // needs, is deleted.
    connection_failed(key_of(*position->second), why, how);
    drop_session(position);
}

KPXServerSession* KPXClient::get_web_service_session(bool primary) {
    server_session_key_t key;
    // The primary and the DR web services share ws_port; only the host differs.
    key.host = primary ? m_settings.ws_pr_ip : m_settings.ws_dr_ip;
    key.port = m_settings.ws_port;
    return get_server_connection(key);
}

void KPXClient::drop_session(KPXSession* session) {
    if (session == nullptr) {
        return;
    }
    // The session is dropped only when the map entry for its connection is this very session;
    // otherwise nothing is dropped or deleted.
    auto entry = m_sessions.find(session->get_connection());
    if (entry != m_sessions.end() && entry->second == session) {
        drop_session(entry);
    }
}

void KPXClient::drop_session(SessionMap::iterator position) {
    if (position == m_sessions.end()) {
        return;
    }
    ONX::TCPConnection* connection = position->first;
    KPXSession* session = position->second;
    // The entry is erased before anything is deleted, so no later map lookup reaches the freed
    // session. A null session only loses its entry, and its connection is not deleted.
    m_sessions.erase(position);
    if (session == nullptr) {
        return;
    }
    ONX_LOG_INFO(m_log_handle, kLogMask, this, "Dropping session id:" << session->get_id());
    // Only this session's own entry: another session may have taken the
    // address since.
    auto outgoing = m_server_sessions.find(key_of(*session));
    if (outgoing != m_server_sessions.end() && outgoing->second == session) {
        m_server_sessions.erase(outgoing);
    }
    ONX::Timer* timer = session->get_timer();
    if (timer != nullptr && timer->assigned()) {
        session->stop_timer();
        timer_delete(timer);
    }
    session->set_timer(nullptr);
    if (connection != nullptr) {
        tcp_connection_delete(connection);
    }
    // Deleting a KPXClientSession that still owes a reply ends its job from the session's
    // destructor.
    delete session;
}

bool KPXClient::session_timed_out(ONX::Timer* timer) {
    // Finds the session that owns the timer by a linear scan; false means the timer belongs to no
    // session. A pending connect goes to connect_timed_out, an outgoing session with unanswered
    // requests fails as UNANSWERED, and any other session is dropped as idle.
    for (auto entry = m_sessions.begin(); entry != m_sessions.end(); ++entry) {
        if (entry->second != nullptr && entry->second->get_timer() == timer) {
            if (entry->second->awaiting_connect()) {
                connect_timed_out(entry);
                return true;
            }
            const auto* outgoing = dynamic_cast<const KPXServerSession*>(entry->second);
            if (outgoing != nullptr && outgoing->unanswered() != 0) {
                // Connected, and the peer took requests it never answered:
                // as failed as a connect that never completed.
                session_failed(
                    entry,
                    "nothing answered within " +
                        std::to_string(std::uint64_t{outgoing->get_inactivity_timeout()} * 10) +
                        " ms",
                    OutgoingConnects::Failure::UNANSWERED);
                return true;
            }
            ONX_LOG_INFO(m_log_handle, kLogMask, this,
                         "Session id:" << entry->second->get_id() << " has timedout");
            drop_session(entry);
            return true;
        }
    }
    return false;
}

// ---- Socket events.

void KPXClient::process_tcp_accepted(ONX::TCPConnection* listener, ONX::TCPConnection* connection) {
    arm_pump();
    // Only connections accepted on the SOAP listener become sessions. Each one starts on the start
    // timeout until its first complete header switches the timer.
    if (listener != m_soap_listener || connection == nullptr) {
        return;
    }
    auto* session = new KPXClientSession(
        connection, *this, connection->get_hostname(), connection->get_port(),
        m_settings.session_inactivity_timeout, m_settings.session_start_timeout,
        m_settings.message_processing_timeout, m_settings.reads_per_notification);
    m_sessions[connection] = session;
    session->set_timer(timer_create());
    session->start_timer(m_settings.session_start_timeout);
}

void KPXClient::process_tcp_read(ONX::TCPConnection* connection) {
    arm_pump();
    auto entry = m_sessions.find(connection);
    // A read the session cannot handle drops the session together with its connection and timer.
    if (entry != m_sessions.end() && !entry->second->on_tcp_read()) {
        drop_session(entry);
    }
}

void KPXClient::process_tcp_write(ONX::TCPConnection* connection) {
    arm_pump();
    auto entry = m_sessions.find(connection);
    if (entry != m_sessions.end() && !entry->second->send_pending()) {
        ONX_LOG_INFO(m_log_handle, kLogMask, this,
                     "Session id:" << entry->second->get_id() << " dropped");
        drop_session(entry);
    }
}

void KPXClient::process_tcp_connected(ONX::TCPConnection* connection, bool ok) {
    arm_pump();
    server_session_key_t key;
    const auto entry = m_sessions.find(connection);
    if (entry != m_sessions.end() && entry->second != nullptr) {
        key = key_of(*entry->second);
        if (ok) {
            entry->second->connect_done();
        }
    } else {
        // An unknown connection still has its outcome recorded, under the connection's own host
        // and port.
        key.host = connection->get_hostname();
        key.port = connection->get_port();
    }
    if (ok) {
        ONX_LOG_INFO(m_log_handle, kLogMask, this,
                     "Server connection to " << connection->get_hostname() << ":"
                                             << connection->get_port() << " established");
        connection_made(key);
        // Output queued before the connect completed is sent at once through the write path.
        process_tcp_write(connection);
        return;
    }
    // A failed connect is recorded first, then the session is dropped; an unknown connection finds
    // no entry, so the drop does nothing.
    connection_failed(key, std::string());
    drop_session(m_sessions.find(connection));
}

void KPXClient::connection_failed(const server_session_key_t& key, const std::string& why,
                                  OutgoingConnects::Failure how) {
    if (why.empty()) {
        ONX_LOG_ERR(m_log_handle, 90201, this, "Server connection failed");
    } else {
        ONX_LOG_ERR(m_log_handle, 90201, this,
                    "Server connection failed: " << key.host << ":" << key.port << ", " << why);
    }
    // The failure is filed with whether the key is the primary and with the time in milliseconds
    // taken from current_time_us.
    m_connects.failed(key, key == primary_key(), ONX::current_time_us() / 1000, how);
}

void KPXClient::connection_made(const server_session_key_t& key) {
    if (m_connects.made(key, key == primary_key())) {
        ONX_LOG_CLR(m_log_handle, 90201, this, "Server connection recovered");
    }
}

void KPXClient::server_answered(const KPXServerSession& session) {
    // Every answer passes here; almost none has an enquiry waiting on it.
    if (!m_connects.awaits_answer()) {
        return;
    }
    // Only when m_connects reports that the answer ends its alarm is the recovery logged.
    if (m_connects.answered(key_of(session) == primary_key())) {
        ONX_LOG_CLR(m_log_handle, 90201, this, "Server connection recovered");
    }
}

server_session_key_t KPXClient::key_of(const KPXSession& session) {
    server_session_key_t key;
    key.host = session.get_host();
    key.port = session.get_port();
    return key;
}

bool KPXClient::primary_reachable_again() {
    // Nothing is probed unless the connect alarm is raised. link keeps its defaults when no
    // primary session exists. CLEARED returns true, CONNECT opens the primary and leaves the
    // result to connection_made, and NONE returns false.
    if (!m_connects.alarm()) {
        return false;
    }
    OutgoingConnects::PrimaryLink link;
    const auto found = m_server_sessions.find(primary_key());
    if (found != m_server_sessions.end() && found->second != nullptr) {
        const KPXServerSession& session = *found->second;
        link.up = session.connected();
        link.awaited = session.unanswered() != 0;
        link.answered = session.has_answered();
    }
    switch (m_connects.enquiry(link)) {
        case OutgoingConnects::Verdict::CLEARED:
            return true;
        case OutgoingConnects::Verdict::CONNECT:
            // Its connect decides (connection_made); one that fails at once
            // is a failure of the primary, which ends the probe.
            get_web_service_session(true);
            return false;
        case OutgoingConnects::Verdict::NONE:
            break;
    }
    return false;
}

// ---- Jobs.

KPXClientJob* KPXClient::find_job(std::uint32_t job_id) {
    auto entry = m_jobs.find(job_id);
    return entry == m_jobs.end() ? nullptr : entry->second;
}

void KPXClient::add_job(std::uint32_t job_id, KPXClientJob* job) {
    // Overwrites any job already stored under job_id without deleting it.
    m_jobs[job_id] = job;
}

void KPXClient::queue_job(KPXClientJob* job, std::uint64_t delay_hundredths) {
    if (job == nullptr) {
        return;
    }
    // A job waits on at most one timer; queueing it again while it waits is refused and logged.
    if (m_job_timers.count(job) != 0) {
        ONX_LOG_WRN(m_log_handle, 90202, this,
                    "Can't queue job id:" << job->get_job_id() << ", already exists");
        return;
    }
    ONX::Timer* timer = timer_create();
    try {
        // waiting_jobs_due matches the fired timer back to this job by the timer pointer.
        timer->start(delay_hundredths, false);
    } catch (...) {
        // A refused delay (0) must not keep the timer.
        timer_delete(timer);
        throw;
    }
    m_job_timers[job] = timer;
}

std::map<KPXClientJob*, ONX::Timer*>::iterator KPXClient::remove_job_timer(KPXClientJob* job) {
    auto entry = m_job_timers.find(job);
    if (entry == m_job_timers.end()) {
        return entry;
    }
    ONX::Timer* timer = entry->second;
    if (timer != nullptr && timer->assigned()) {
        if (timer->running()) {
            timer->stop();
        }
        timer_delete(timer);
    }
    // Returns the entry after the removed one, so callers can go on iterating.
    return m_job_timers.erase(entry);
}

bool KPXClient::waiting_jobs_due(ONX::Timer* timer) {
    bool found = false;
    for (auto entry = m_job_timers.begin(); entry != m_job_timers.end();) {
        if (entry->second != timer) {
            ++entry;
            continue;
        }
        found = true;
        KPXClientJob* job = entry->first;
        entry = remove_job_timer(job);
        // The entry and its timer are removed before execute, so execute may queue the job again
        // on a new timer without being refused.
        job->execute();
        // execute may have queued the job again or ended it: start over.
        entry = m_job_timers.begin();
        while (entry != m_job_timers.end() && entry->second != timer) {
            ++entry;
        }
    }
    // True when the timer belonged to at least one job.
    return found;
}

void KPXClient::release_job(std::uint32_t job_id) {
    auto entry = m_jobs.find(job_id);
    if (entry != m_jobs.end()) {
        // Takes the job out of the map and removes its timer, but does not delete it; the job is
        // left to whoever holds it.
        remove_job_timer(entry->second);
        m_jobs.erase(entry);
    }
}

void KPXClient::end_job(std::uint32_t job_id, bool restart) {
    auto entry = m_jobs.find(job_id);
    if (entry == m_jobs.end()) {
        return;
    }
    KPXClientJob* job = entry->second;
    remove_job_timer(job);
    if (restart) {
        // Waiting for its restart, not for a handler.
        job->set_request_sent(0);
        ONX_LOG_INFO(m_log_handle, kLogMask, this, "Job id: " << job_id << " has been restarted");
        // A restart keeps the job in the map under the same id; execute runs again after
        // get_restart_interval hundredths.
        queue_job(job, job->get_restart_interval());
        return;
    }
    ONX_LOG_INFO(m_log_handle, kLogMask, this, "Job id: " << job_id << " has been terminated");
    m_jobs.erase(entry);
    // Only a terminated job is deleted here, because the map owned it.
    delete job;
}

void KPXClient::clean_outstanding_jobs() {
    const std::int64_t now = seconds_now();
    const auto limit = static_cast<std::int64_t>(m_settings.outstanding_jobs_timeout_in_seconds);
    for (auto entry = m_jobs.begin(); entry != m_jobs.end();) {
        KPXClientJob* job = entry->second;
        // A job is kept while it ends by itself or is no older than the limit. Example: with a
        // limit of 60 and a registration at 1000, the job is kept through 1060 and removed at
        // 1061. A null entry is erased with nothing else done.
        if (job != nullptr &&
            (job->ends_by_itself() || now - job->get_registration_time() <= limit)) {
            ++entry;
            continue;
        }
        entry = m_jobs.erase(entry);
        if (job != nullptr) {
            remove_job_timer(job);
            // A requester still waiting on the job gets a fault before the job is deleted.
            answer_timed_out_job(job);
            delete job;
        }
    }
}

void KPXClient::answer_timed_out_job(KPXClientJob* job) {
    KPXClientSession* session = job->get_session();
    // Only a session still waiting on this very job, and still the session in the map, is
    // answered; otherwise the fault could reach another request or a freed session.
    if (session == nullptr || !session->is_reply_pending() ||
        session->get_job_id() != job->get_job_id()) {
        return;
    }
    auto entry = m_sessions.find(session->get_connection());
    if (entry == m_sessions.end() || entry->second != session) {
        return;
    }
    // The requester would otherwise wait for an answer that never comes.
    std::ostringstream details;
    details << "Job id: " << job->get_job_id() << " got no reply within "
            << m_settings.outstanding_jobs_timeout_in_seconds << " seconds";
    const std::string fault =
        build_soap_fault("soap:Server.JobTimeout", "Request timed out", details.str(), "");
    ONX_LOG_WRN(m_log_handle, 90213, this, details.str() << ", answered with a fault");
    // Status 500 keeps the connection open; a false return, from a close or a failed write, drops
    // the session.
    if (!session->http_request_complete(500, fault.data(),
                                        static_cast<std::uint32_t>(fault.size()))) {
        drop_session(entry);
    }
}

}  // namespace PLUV
