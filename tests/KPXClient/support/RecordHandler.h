#pragma once

// A handler on the program's API port that serves record retrievals from a
// script on a thread of its own: lookups and retrievals by key, and first and
// next walks over an ordered record list (result 3, "NextInvalid", past its
// end). It keeps every request it got, and can hold its next answer until
// the test releases it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kpxapi/OutMessage.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "tests/KPXClient/support/HandlerConnect.h"
#include "tools/apihandler/FakeHandler.h"

namespace clienttest {

class RecordHandler {
public:
    using Record = apihandler::HandlerScript::Record;

    // What a retrieval asked for.
    struct Seen {
        std::int32_t correlation_id = 0;
        std::int32_t job_id = 0;
        char key_field = 0;
        std::string key;
        std::uint16_t domain = 0;
        std::int32_t accmode = 0;
        std::uint32_t iterator_id = 0;
        bool underlying = false;
        std::vector<std::uint16_t> ret_constituents;
        std::uint32_t row_start = 0;
        std::uint32_t row_count = 0;
        std::int32_t expected_state = 0;
    };

    explicit RecordHandler(const std::string& name) : m_handler(name) {}
    ~RecordHandler() { stop(); }

    // Connects (retrying, bounded: the API port opens a moment after LIVE)
    // and heartbeats; true when the handler is known to the server.
    bool connect(std::uint16_t port, std::chrono::milliseconds wait) {
        return connect_handler(m_handler, port, wait);
    }

    // By key (PUX or SIC text), and the walk of first/next requests.
    void add(const std::string& key, Record record) {
        m_handler.script().add(key, std::move(record));
    }
    void add_to_walk(Record record) { m_handler.script().add_to_walk(std::move(record)); }

    void start() {
        m_thread = std::thread([this] { run(); });
    }
    void stop() {
        m_stop = true;
        release();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // The next retrieval is received but not answered until release().
    void hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }

    // Waits (bounded) until n requests have arrived; a copy of them.
    std::vector<Seen> wait_requests(std::size_t n, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return m_requests.size() >= n; });
        return m_requests;
    }

    apihandler::FakeHandler& fake() { return m_handler; }

private:
    void run() {
        while (!m_stop) {
            std::shared_ptr<KPXAPI::KPXClientOut::Message> message;
            if (m_handler.receive(&message, 100) != apihandler::FrameLink::MESSAGE) {
                continue;
            }
            if (message->m_msgtype != KPXAPI::KPXClientOut::RECORD_REQUEST_REQ) {
                continue;
            }
            const auto& request =
                static_cast<const KPXAPI::KPXClientOut::RecordRetrieveRequest&>(*message);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                Seen seen;
                seen.correlation_id = request.m_correlation_id;
                seen.job_id = request.m_KPX_job_id;
                seen.key_field = request.c_rrq_key_field;
                seen.key = request.s_rrq_key_value;
                seen.domain = request.u_rrq_key_domain;
                seen.accmode = request.e_rrq_accmode;
                seen.iterator_id = request.u_rrq_request_id;
                seen.underlying = request.b_inc_underlying;
                seen.ret_constituents = request.s_ret_constituents;
                seen.row_start = request.u_row_start;
                seen.row_count = request.u_row_count;
                seen.expected_state = request.m_expected_state;
                m_requests.push_back(seen);
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_hold || m_stop; });
            }
            m_handler.answer(request);
        }
    }

    apihandler::FakeHandler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    std::vector<Seen> m_requests;
};

}  // namespace clienttest
