/*
 * Runs the TestClient on its own scheduler thread, which tests reach only through the poster. call
 * tags each piece of work with a numbered journal mark and then waits for it. Sessions are kept by
 * connection and by timer, outgoing ones also by address, and jobs by id and by pending timer.
 * Every removal of a session goes through drop_session, which clears all these entries, its timer
 * and its connection. The fixture waits on the journal entries that each notable event adds.
 */
#include "tests/KPXClient/support/TestClient.h"

#include <vector>

#include "framework/ArgCommand.h"
#include "framework/TCPConnection.h"
#include "framework/Timer.h"
#include "src/KPXClient/KPXClientJob.h"
#include "src/KPXClient/KPXClientSession.h"

namespace httptest {

TestClient::TestClient(tcptest::Journal& journal, const ONX::TimeSource& clock)
    : ONX::CommandConsumer("TestClient", false, 0), m_journal(journal), m_throttle(clock) {}

void TestClient::run() {
    // A thread that fails to start ends the test here, since ASSERT_EQ returns from run.
    ASSERT_EQ(m_thread->start(&TestClient::loop, this), 0);
}

void TestClient::loop(void* self) {
    static_cast<TestClient*>(self)->start(1, 1000, 100, false);
}

void TestClient::post(Work work) {
    m_poster->post(std::move(work));
}

bool TestClient::call(Work work) {
    // Marks count per client from 1, so the first call waits for "call 1". The mark is recorded
    // after work returns, so true means work has finished; false means the bounded wait ran out.
    const std::string mark = "call " + std::to_string(++m_calls);
    post([work, mark](TestClient& c) {
        work(c);
        c.record(mark);
    });
    return m_journal.wait_for(mark);
}

void TestClient::finish(TestClient* client) {
    // The thread and a poster reference are taken out of the client before stop is posted, so
    // neither is read through the client once stop may have run.
    platform::Thread* thread = client->m_thread.release();
    const ONX::SmartPointer<tcptest::Poster<TestClient>> poster = client->m_poster;
    poster->post([](TestClient& c) { c.stop(); });
    EXPECT_EQ(thread->join(), 0);
    delete thread;
}

void TestClient::process_startup() {
    // A repeating 1 ms timer that drives the flush in process_timeout. "startup" is the entry that
    // launch waits for.
    m_flush_timer = timer_create();
    m_flush_timer->start_ms(1, true);
    record("startup");
}

void TestClient::process_shutdown() {
    // Sessions first: a session that goes away ends the job it owes.
    while (!m_sessions.empty()) {
        drop_session(m_sessions.begin()->second);
    }
    end_all_jobs();
    if (m_listener != nullptr) {
        tcp_connection_delete(m_listener);
        m_listener = nullptr;
    }
}

void TestClient::end_all_jobs() {
    while (!m_jobs.empty()) {
        end_job(m_jobs.begin()->first, false);
    }
}

std::uint16_t TestClient::listen() {
    m_listener = tcp_connection_create();
    // Port 0 lets the system pick a free port, and get_port reports the port chosen.
    m_listener->listen("127.0.0.1", 0, 16);
    return m_listener->get_port();
}

void TestClient::adopt(PLUV::KPXSession* session, std::uint32_t timeout) {
    ONX::Timer* timer = timer_create();
    // Each session gets its own timer. The two maps let an I/O event find the session by
    // connection and an expiry find it by timer.
    session->set_timer(timer);
    session->start_timer(timeout);
    m_sessions[session->get_connection()] = session;
    m_session_timers[timer] = session;
}

PLUV::KPXServerSession* TestClient::get_server_connection(const std::string& host,
                                                          std::uint16_t port) {
    const auto key = std::make_pair(host, port);
    auto it = m_servers.find(key);
    if (it != m_servers.end()) {
        ONX::TCPConnection* c = it->second->get_connection();
        // A kept session whose connection dropped is reconnected in place. If that connect fails
        // at once, the result is null and the session stays kept.
        if (c->get_state() == ONX::DISCONNECTED && !c->connect(host, port)) {
            return nullptr;
        }
        return it->second;
    }
    ONX::TCPConnection* connection = tcp_connection_create();
    if (!connection->connect(host, port)) {
        tcp_connection_delete(connection);
        return nullptr;
    }
    auto* session = new PLUV::KPXServerSession(connection, this, host, port, inactivity_timeout,
                                               reads_per_notification);
    adopt(session, inactivity_timeout);
    m_servers[key] = session;
    return session;
}

PLUV::KPXSession* TestClient::session_of(ONX::TCPConnection* connection) {
    auto it = m_sessions.find(connection);
    return it == m_sessions.end() ? nullptr : it->second;
}

PLUV::KPXSession* TestClient::only_session() {
    return m_sessions.size() == 1 ? m_sessions.begin()->second : nullptr;
}

void TestClient::drop_session(PLUV::KPXSession* session) {
    // The id is read first because the session is deleted before the journal entry is made.
    const std::uint64_t id = session->get_id();
    m_sessions.erase(session->get_connection());
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        // Removing the address entry makes the next get_server_connection for that address build a
        // fresh session.
        if (it->second == session) {
            m_servers.erase(it);
            break;
        }
    }
    ONX::Timer* timer = session->get_timer();
    if (timer != nullptr) {
        session->stop_timer();
        m_session_timers.erase(timer);
        timer_delete(timer);
    }
    tcp_connection_delete(session->get_connection());
    delete session;
    record("dropped " + std::to_string(id));
}

bool TestClient::deliver_reply(std::uint32_t job_id) {
    PLUV::KPXClientJob* job = find_job(job_id);
    if (job == nullptr) {
        return false;
    }
    bool close = false;
    bool restart = false;
    // The result is true whenever the job exists, whatever process_reply says. Only when
    // process_reply reports the reply handled is the job ended, and it is restarted if
    // process_reply asked for that.
    if (job->process_reply(close, restart, nullptr, "handler")) {
        if (close) {
            // The session may have gone already (dropped for another reason).
            for (const auto& entry : m_sessions) {
                // Compared as plain addresses. Only a session still kept is dropped, so a session
                // removed earlier is not deleted twice.
                if (static_cast<void*>(entry.second) == static_cast<void*>(job->get_session())) {
                    drop_session(entry.second);
                    break;
                }
            }
        }
        end_job(job_id, restart);
    }
    return true;
}

// ---- ClientCore ------------------------------------------------------------

void TestClient::process_inbound_queues(bool flush_sessions) {
    ++m_inbound_calls;
    if (!flush_sessions) {
        return;
    }
    std::vector<PLUV::KPXSession*> failed;
    for (const auto& entry : m_sessions) {
        if (!entry.second->send_pending()) {
            failed.push_back(entry.second);
        }
    }
    // Failures are dropped after the scan because drop_session erases from m_sessions, which would
    // invalidate the loop's iterator.
    for (PLUV::KPXSession* s : failed) {
        drop_session(s);
    }
}

void TestClient::process_ORR(std::uint64_t orr_id, const std::string& category, bool status) {
    record("orr " + std::to_string(orr_id) + " " + category + " " + (status ? "true" : "false"));
}

PLUV::ServiceHandler* TestClient::find_service_handler(const std::string& path) {
    auto it = handlers.find(path);
    return it == handlers.end() ? nullptr : it->second;
}

PLUV::KPXClientJob* TestClient::find_job(std::uint32_t job_id) {
    auto it = m_jobs.find(job_id);
    return it == m_jobs.end() ? nullptr : it->second;
}

void TestClient::add_job(std::uint32_t job_id, PLUV::KPXClientJob* job) {
    m_jobs[job_id] = job;
}

void TestClient::queue_job(PLUV::KPXClientJob* job, std::uint64_t delay_hundredths) {
    // A job whose timer is still pending is not queued a second time; only the "already queued"
    // entry shows the attempt.
    for (const auto& entry : m_job_timers) {
        if (entry.second == job) {
            record("already queued " + std::to_string(job->get_job_id()));
            return;
        }
    }
    ONX::Timer* timer = timer_create();
    // A delay of 0 starts a one-shot timer of 1 instead, while the journal keeps the delay asked
    // for: job 5 with delay 0 records "queued 5 0".
    timer->start(delay_hundredths == 0 ? 1 : delay_hundredths, false);
    m_job_timers[timer] = job;
    record("queued " + std::to_string(job->get_job_id()) + " " + std::to_string(delay_hundredths));
}

void TestClient::end_job(std::uint32_t job_id, bool restart) {
    auto it = m_jobs.find(job_id);
    if (it == m_jobs.end()) {
        return;
    }
    PLUV::KPXClientJob* job = it->second;
    // A pending timer is cancelled first. With restart, the job is queued anew for its restart
    // interval and stays in m_jobs. Otherwise it is erased, deleted and "ended <id>" is recorded.
    for (auto t = m_job_timers.begin(); t != m_job_timers.end(); ++t) {
        if (t->second == job) {
            timer_delete(t->first);
            m_job_timers.erase(t);
            break;
        }
    }
    if (restart) {
        queue_job(job, job->get_restart_interval());
        return;
    }
    m_jobs.erase(it);
    delete job;
    record("ended " + std::to_string(job_id));
}

// ---- Events ----------------------------------------------------------------

void TestClient::process_timeout(ONX::Timer* timer, std::uint32_t) {
    if (timer == m_flush_timer) {
        if (flush) {
            process_inbound_queues(true);
        }
        return;
    }
    auto s = m_session_timers.find(timer);
    if (s != m_session_timers.end()) {
        record("expired " + std::to_string(s->second->get_id()));
        drop_session(s->second);
        return;
    }
    auto j = m_job_timers.find(timer);
    if (j != m_job_timers.end()) {
        PLUV::KPXClientJob* job = j->second;
        // The timer entry and the timer are gone before execute runs, so a job that queues itself
        // again from execute is not seen as already queued.
        m_job_timers.erase(j);
        timer_delete(timer);
        job->execute();
    }
}

void TestClient::process_tcp_read(ONX::TCPConnection* connection) {
    PLUV::KPXSession* session = session_of(connection);
    if (session == nullptr) {
        return;
    }
    const bool keep = session->on_tcp_read();
    // "read" is recorded after the session has handled the data and before any drop, so it
    // precedes "dropped <id>".
    record("read");
    if (!keep) {
        drop_session(session);
    }
}

void TestClient::process_tcp_write(ONX::TCPConnection* connection) {
    PLUV::KPXSession* session = session_of(connection);
    if (session != nullptr && !session->send_pending()) {
        drop_session(session);
    }
}

void TestClient::process_tcp_error(ONX::TCPConnection*) {}

void TestClient::process_tcp_connected(ONX::TCPConnection* connection, bool ok) {
    PLUV::KPXSession* session = session_of(connection);
    record(ok ? "connected" : "connect failed");
    if (session == nullptr) {
        return;
    }
    if (!ok || !session->send_pending()) {
        drop_session(session);
    }
}

void TestClient::process_tcp_accepted(ONX::TCPConnection*, ONX::TCPConnection* accepted) {
    PLUV::KPXSession* session =
        factory
            ? factory(*this, accepted)
            : new PLUV::KPXClientSession(accepted, *this, accepted->get_hostname(),
                                         accepted->get_port(), inactivity_timeout, start_timeout,
                                         processing_timeout, reads_per_notification);
    adopt(session, start_timeout);
    record("accepted " + std::to_string(session->get_id()));
}

void TestClient::process_unhandled_exception(ONX::Exception& e) {
    record(std::string("exception ") + e.get_text());
}

}  // namespace httptest
