#pragma once

// A stand-in for the client core: a component on a real scheduler thread
// (1,000 timers, 100 connections) that owns HTTP sessions and jobs the way
// the client core does (see src/KPXClient/ClientCore.h): it builds a session
// for each accepted connection and for each outgoing address, feeds it read
// and write events, flushes every session on a 1 ms timer, drops sessions
// whose calls answer false or whose timer expires, keeps the job map with
// job timers and the job-rate state, and records what happens in a journal
// the test waits on.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/CommandConsumer.h"
#include "framework/TimeSource.h"
#include "kpxapi/RegistrationRequestBase.h"
#include "platform/Thread.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/JobThrottle.h"
#include "src/KPXClient/KPXServerSession.h"
#include "src/KPXClient/ORR.h"
#include "tests/framework/tcp/TcpTestSupport.h"

namespace httptest {

class TestClient;
using Work = std::function<void(TestClient&)>;
// Builds the session of an accepted connection.
using SessionFactory = std::function<PLUV::KPXSession*(TestClient&, ONX::TCPConnection*)>;

class TestClient : public ONX::CommandConsumer, public PLUV::ClientCore {
public:
    explicit TestClient(tcptest::Journal& journal,
                        const ONX::TimeSource& clock = ONX::TimeSource::system());

    void run();
    void post(Work work);
    // Runs work on the client thread and waits (bounded) until it ran.
    bool call(Work work);
    void record(const std::string& event) { m_journal.add(event); }
    // Stops the component and waits for its thread; the client is gone after.
    static void finish(TestClient* client);

    // Settings, read on the client thread.
    bool compression = false;
    std::uint32_t inactivity_timeout = 3000;
    std::uint32_t start_timeout = 3000;
    std::uint32_t processing_timeout = 3000;
    std::uint32_t reads_per_notification = 0;
    bool flush = true;
    SessionFactory factory;
    std::map<std::string, PLUV::ServiceHandler*> handlers;

    // Client thread. Listens on a free loopback port for accepted sessions.
    std::uint16_t listen();
    // The outgoing session kept for the address, connecting a new one when
    // needed (null when the connect fails at once).
    PLUV::KPXServerSession* get_server_connection(const std::string& host, std::uint16_t port);
    using PLUV::ClientCore::get_server_connection;
    // The session of a connection (accepted or outgoing), or null.
    PLUV::KPXSession* session_of(ONX::TCPConnection* connection);
    PLUV::KPXSession* only_session();
    std::size_t session_count() const { return m_sessions.size(); }
    void drop_session(PLUV::KPXSession* session);

    // Hands a job its reply the way the client core does with an API reply
    // of that correlation id: process_reply, drop the session on close,
    // end_job. False when no job has the id.
    bool deliver_reply(std::uint32_t job_id);

    std::size_t job_count() const { return m_jobs.size(); }
    std::uint64_t inbound_calls() const { return m_inbound_calls; }
    std::uint64_t heartbeats() const { return m_heartbeats; }

    // ClientCore
    bool is_compression_enabled() const override { return compression; }
    void process_inbound_queues(bool flush_sessions) override;
    void process_ORR(std::uint64_t orr_id, const std::string& category, bool status) override;
    PLUV::ServiceHandler* find_service_handler(const std::string& path) override;
    void cif_heartbeat() override { ++m_heartbeats; }
    PLUV::KPXClientJob* find_job(std::uint32_t job_id) override;
    void add_job(std::uint32_t job_id, PLUV::KPXClientJob* job) override;
    void queue_job(PLUV::KPXClientJob* job, std::uint64_t delay_hundredths) override;
    void end_job(std::uint32_t job_id, bool restart) override;
    void release_job(std::uint32_t job_id) override { m_jobs.erase(job_id); }
    void call_back(std::uint32_t) override {}
    void sendMessage(const std::string&, std::shared_ptr<KPXAPI::KPXClientOut::Message>) override {}
    int get_client_state() const override { return 6; }
    std::string get_client_state_name() const override { return "LIVE"; }
    bool has_write_access(const std::string&) const override { return false; }
    PLUV::JobThrottle& job_throttle() override { return m_throttle; }
    const std::string& get_server_name() const override { return server_name; }
    const std::string& get_server_ip() const override { return server_ip; }
    std::uint16_t get_server_port() const override { return server_port; }
    // The web services at ws_pr_ip:ws_pr_port and ws_dr_ip:ws_dr_port (a
    // port of 0: none).
    PLUV::KPXServerSession* get_web_service_session(bool primary) override {
        const std::uint16_t port = primary ? ws_pr_port : ws_dr_port;
        return port == 0 ? nullptr : get_server_connection(primary ? ws_pr_ip : ws_dr_ip, port);
    }
    bool has_dr_web_service() const override { return !ws_dr_ip.empty() && ws_dr_ip != "0.0.0.0"; }
    void queue_ORR(PLUV::ORR* record) override {
        orrs[record->get_orr_id()].reset(record);
        m_journal.add("queue_ORR");
    }
    void set_handler_state(const std::string& handler, std::int32_t state) override {
        handler_states[handler] = state;
    }
    void update_headend_table(
        const KPXAPI::KPXClientIn::RegistrationRequestBase& registration) override {
        headend_updates.push_back(registration.m_handler);
    }
    bool send_notifications(const std::string&) override { return false; }

    // Client settings, the web services and what was given to the client
    // core's tables (client thread).
    std::string server_name = "kpxhost";
    std::string server_ip = "127.0.0.1";
    std::uint16_t server_port = 8080;
    std::string ws_pr_ip = "127.0.0.1";
    std::uint16_t ws_pr_port = 0;
    std::string ws_dr_ip;
    std::uint16_t ws_dr_port = 0;
    std::map<std::uint64_t, std::unique_ptr<PLUV::ORR>> orrs;
    std::map<std::string, std::int32_t> handler_states;
    std::vector<std::string> headend_updates;

    using ONX::CommandConsumer::timer_create;
    using ONX::CommandConsumer::timer_delete;
    // Before run: the clock of the loop and its timers. Then, on the client
    // thread: the wall time the loop read last.
    using ONX::CommandConsumer::get_scheduler_timestamp;
    using ONX::CommandConsumer::set_time_source;

protected:
    void process_startup() override;
    void process_shutdown() override;
    void process_timeout(ONX::Timer* timer, std::uint32_t missed) override;
    void process_tcp_read(ONX::TCPConnection* connection) override;
    void process_tcp_write(ONX::TCPConnection* connection) override;
    void process_tcp_error(ONX::TCPConnection* connection) override;
    void process_tcp_connected(ONX::TCPConnection* connection, bool ok) override;
    void process_tcp_accepted(ONX::TCPConnection* listening, ONX::TCPConnection* accepted) override;
    void process_unhandled_exception(ONX::Exception& e) override;
    ONX::InterfaceMap create_interfaces() override { return {{"Poster", m_poster}}; }

private:
    friend class tcptest::Poster<TestClient>;
    static void loop(void* self);
    void work(Work w) { w(*this); }
    void adopt(PLUV::KPXSession* session, std::uint32_t timeout);
    void end_all_jobs();

    tcptest::Journal& m_journal;
    // Made before start, so that a test may post at once.
    const ONX::SmartPointer<tcptest::Poster<TestClient>> m_poster{
        new tcptest::Poster<TestClient>(this)};
    std::unique_ptr<platform::Thread> m_thread{new platform::Thread};
    int m_calls = 0;
    ONX::Timer* m_flush_timer = nullptr;
    ONX::TCPConnection* m_listener = nullptr;
    std::map<ONX::TCPConnection*, PLUV::KPXSession*> m_sessions;
    std::map<ONX::Timer*, PLUV::KPXSession*> m_session_timers;
    std::map<std::pair<std::string, std::uint16_t>, PLUV::KPXServerSession*> m_servers;
    std::map<std::uint32_t, PLUV::KPXClientJob*> m_jobs;
    std::map<ONX::Timer*, PLUV::KPXClientJob*> m_job_timers;
    PLUV::JobThrottle m_throttle;
    std::uint64_t m_inbound_calls = 0;
    std::uint64_t m_heartbeats = 0;
};

}  // namespace httptest
