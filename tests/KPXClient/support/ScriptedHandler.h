#pragma once

// A handler on the program's API port that keeps every request it receives
// and answers each with the reply of its kind: utility requests with the
// scripted UtilityReply fields, whole-database requests with the scripted
// result text, state enquiries with the scripted state. A scripted failure
// (result, text) answers the next request instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kpxapi/OutMessage.h"
#include "tests/KPXClient/support/HandlerConnect.h"
#include "tools/apihandler/FakeHandler.h"

namespace clienttest {

class ScriptedHandler {
public:
    explicit ScriptedHandler(const std::string& name,
                             const KPXAPI::MsgVer& version = KPXAPI::CURRENT_MSG_VER)
        : m_handler(name, version) {}
    ~ScriptedHandler() { stop(); }

    bool connect(std::uint16_t port, std::chrono::milliseconds wait) {
        return connect_handler(m_handler, port, wait);
    }
    void start() {
        m_thread = std::thread([this] { run(); });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    using UtilityFields = apihandler::HandlerScript::UtilityFields;

    // What the next answers carry.
    void set_utility_reply(const UtilityFields& fields) {
        m_handler.script().set_utility_reply(fields);
    }
    void set_result(std::int32_t result, const std::string& text) {
        m_handler.script().set_result(result, text);
    }
    void set_state(std::int32_t state) { m_handler.script().set_state(state); }

    // Waits (bounded) until n requests have arrived; a copy of them.
    std::vector<std::shared_ptr<KPXAPI::KPXClientOut::Message>> wait_requests(
        std::size_t n, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return m_requests.size() >= n; });
        return m_requests;
    }
    std::size_t request_count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.size();
    }

    apihandler::FakeHandler& fake() { return m_handler; }

private:
    void run() {
        namespace Out = KPXAPI::KPXClientOut;
        while (!m_stop) {
            std::shared_ptr<Out::Message> message;
            if (m_handler.receive(&message, 100) != apihandler::FrameLink::MESSAGE) {
                continue;
            }
            const std::int32_t type = message->m_msgtype;
            if (type == Out::STATE_ENQUIRY_REQ ||
                (type >= Out::CREATE_MODIFY_REQ && type <= Out::CHANGE_KEY_REQ) ||
                (type >= Out::CREATE_REORG_MSG && type <= Out::CLOSING_RUN_REQ)) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.push_back(message);
                    m_changed.notify_all();
                }
                m_handler.answer_any(*message);
            }
        }
    }

    apihandler::FakeHandler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<KPXAPI::KPXClientOut::Message>> m_requests;
};

}  // namespace clienttest
