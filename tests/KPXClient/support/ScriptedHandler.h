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

#include "kpxapi/ActionReply.h"
#include "kpxapi/OutMessage.h"
#include "kpxapi/StateEnquiryReply.h"
#include "kpxapi/UtilityReply.h"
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

    // The UtilityReply fields the answers carry.
    struct UtilityFields {
        std::int32_t created = 0;
        std::int32_t deleted = 0;
        std::int32_t chg_pux = 0;
        std::string old_pux;
    };

    // What the next answers carry.
    void set_utility_reply(const UtilityFields& fields) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_utility = fields;
    }
    void set_result(std::int32_t result, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_result_text = text;
    }
    void set_state(std::int32_t state) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
    }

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
    template <class R>
    void answer(R& reply) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reply.m_result = m_result;
            reply.m_resultString = m_result_text;
        }
        m_handler.send(reply);
    }

    void run() {
        namespace Out = KPXAPI::KPXClientOut;
        namespace In = KPXAPI::KPXClientIn;
        while (!m_stop) {
            std::shared_ptr<Out::Message> message;
            if (m_handler.receive(&message, 100) != apihandler::FrameLink::MESSAGE) {
                continue;
            }
            const std::int32_t id = message->m_correlation_id;
            const std::int32_t type = message->m_msgtype;
            if (type == Out::STATE_ENQUIRY_REQ || (type >= Out::CREATE_MODIFY_REQ && type <= 6) ||
                (type >= Out::CREATE_REORG_MSG && type <= Out::CLOSING_RUN_REQ)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(message);
                m_changed.notify_all();
            }
            switch (type) {
                case Out::STATE_ENQUIRY_REQ: {
                    In::StateEnquiryReply reply(id);
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        reply.m_state = m_state;
                    }
                    answer(reply);
                    break;
                }
                case 4:
                case 5:
                case 6: {
                    In::UtilityReply reply(id, type);
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        reply.s_dri_created = m_utility.created;
                        reply.s_dri_deleted = m_utility.deleted;
                        reply.s_dri_chg_pux = m_utility.chg_pux;
                        reply.s_dri_old_pux = m_utility.old_pux;
                    }
                    answer(reply);
                    break;
                }
                case Out::CREATE_REORG_MSG: {
                    In::CreateReorgReply reply(id);
                    answer(reply);
                    break;
                }
                case Out::REBUILD_DB_REQ: {
                    In::RebuildDBReply reply(id);
                    answer(reply);
                    break;
                }
                case Out::CLOSING_RUN_REQ: {
                    In::ClosingRunReply reply(id);
                    answer(reply);
                    break;
                }
                default:
                    break;
            }
        }
    }

    apihandler::FakeHandler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<KPXAPI::KPXClientOut::Message>> m_requests;
    UtilityFields m_utility;
    std::int32_t m_result = 0;
    std::string m_result_text;
    std::int32_t m_state = 1;
};

}  // namespace clienttest
