/*
 * Implements every ClientCore call on plain containers, so a message object can run without a
 * scheduler or sockets. Calls that need no effect do nothing, and lookups read public maps that
 * the test fills. Outgoing work (sent API messages, call-backs, ORRs, handler states, notification
 * requests) is kept in public fields for the test to inspect. run drives one message's
 * process_message and returns what it sent.
 */
#pragma once

// A client core that owns nothing: enough for message objects that are
// built, written and inspected on the test's own thread.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/JobThrottle.h"
#include "src/KPXClient/ORR.h"

namespace httptest {

class StubCore final : public PLUV::ClientCore {
public:
    StubCore() = default;
    virtual ~StubCore() = default;
    bool is_compression_enabled() const override { return false; }
    void process_inbound_queues(bool) override {}
    void process_ORR(std::uint64_t, const std::string&, bool) override {}
    PLUV::ServiceHandler* find_service_handler(const std::string& path) override {
        const auto found = service_handlers.find(path);
        return found == service_handlers.end() ? nullptr : found->second;
    }
    void cif_heartbeat() override {}
    PLUV::KPXClientJob* find_job(std::uint32_t) override { return nullptr; }
    void add_job(std::uint32_t, PLUV::KPXClientJob*) override {}
    void queue_job(PLUV::KPXClientJob*, std::uint64_t) override {}
    void end_job(std::uint32_t, bool) override {}
    void release_job(std::uint32_t) override {}
    void call_back(std::uint32_t job_id) override { call_backs.push_back(job_id); }
    void sendMessage(const std::string& handler,
                     std::shared_ptr<KPXAPI::KPXClientOut::Message> message) override {
        sent.emplace_back(handler, std::move(message));
    }
    int get_client_state() const override { return client_state; }
    std::string get_client_state_name() const override {
        static const char* const kNames[] = {
            "NOT_STARTED", "STARTED", "CONFIGURING", "CONFIGURED",    "DISCOVERING_INTERFACES",
            "READY",       "LIVE",    "STANDBY",     "SHUTTING_DOWN", "FAILED"};
        // Indexed by client_state. The default 6 gives "LIVE"; a value below 0 or from 10 up, such
        // as -1 or 10, gives "UNKNOWN".
        return client_state >= 0 && client_state < 10 ? kNames[client_state] : "UNKNOWN";
    }
    bool has_write_access(const std::string& host) const override {
        return write_hosts.count(host) != 0;
    }
    PLUV::JobThrottle& job_throttle() override { return m_throttle; }
    const std::string& get_server_name() const override { return server_name; }
    // Answers with server_name, the same string that get_server_name returns.
    const std::string& get_server_ip() const override { return server_name; }
    std::uint16_t get_server_port() const override { return 0; }
    PLUV::KPXServerSession* get_web_service_session(bool) override { return nullptr; }
    bool has_dr_web_service() const override { return false; }
    // Takes ownership, keyed by the record's ORR id. A second record with an id already held
    // replaces the first, which the unique_ptr then deletes.
    void queue_ORR(PLUV::ORR* record) override { orrs[record->get_orr_id()].reset(record); }
    void set_handler_state(const std::string& handler, std::int32_t state) override {
        states[handler] = state;
    }
    void update_headend_table(const KPXAPI::KPXClientIn::RegistrationRequestBase&) override {}
    // Logs which handler was asked for and answers false every time.
    bool send_notifications(const std::string& handler) override {
        notification_requests.push_back(handler);
        return false;
    }

    // Hands the body to the message: the API request it sent, or null when
    // it was answered at once (its reply then holds the answer).
    std::shared_ptr<KPXAPI::KPXClientOut::Message> run(PLUV::GenericSOAPMessage& message,
                                                       const std::string& body) {
        // Cleared first, so that only messages sent by this process_message call count.
        sent.clear();
        const bool complete =
            message.process_message(body.data(), static_cast<std::uint32_t>(body.size()));
        // A message that completes at once yields null even if it sent something. Otherwise the
        // last message sent wins: of two requests sent, the second is returned.
        if (complete || sent.empty()) {
            return nullptr;
        }
        return sent.back().second;
    }

    std::string server_name = "kpxhost";
    // Routes by path; the handlers are the caller's.
    std::map<std::string, PLUV::ServiceHandler*> service_handlers;
    std::map<std::uint64_t, std::unique_ptr<PLUV::ORR>> orrs;
    std::map<std::string, std::int32_t> states;
    std::vector<std::pair<std::string, std::shared_ptr<KPXAPI::KPXClientOut::Message>>> sent;
    // 6 is the index of "LIVE" in get_client_state_name's table.
    int client_state = 6;
    std::vector<std::uint32_t> call_backs;
    std::vector<std::string> notification_requests;
    std::set<std::string> write_hosts;

private:
    PLUV::JobThrottle m_throttle;
};

}  // namespace httptest
