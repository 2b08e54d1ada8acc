#pragma once

// A recording callback for the API server and a server listening on a free
// loopback port, with bounded waits on what the callback saw.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/InMessage.h"
#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/ServerCallBack.h"
#include "platform/Socket.h"
#include "tools/apihandler/FakeHandler.h"

namespace apitest {

constexpr int kWaitMs = 20000;
constexpr std::chrono::milliseconds kWait(kWaitMs);
const char kLoopback[] = "127.0.0.1";

class Callback : public KPXAPI::ServerCallBack {
public:
    struct Received {
        std::string handler;
        std::shared_ptr<KPXAPI::KPXClientIn::Message> message;
    };

    std::atomic<int> receiving_alive{0};
    std::atomic<int> sending_alive{0};

    void message_received(const std::string& handler,
                          std::shared_ptr<KPXAPI::KPXClientIn::Message> message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(Received{handler, std::move(message)});
        m_changed.notify_all();
    }
    void log(const std::string& text, int level) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logs.push_back(std::to_string(level) + " " + text);
        m_changed.notify_all();
    }
    void receiving_thread_alive() override {
        ++receiving_alive;
        m_changed.notify_all();
    }
    void sending_thread_alive() override {
        ++sending_alive;
        m_changed.notify_all();
    }
    void handler_disconnected(const std::string& handler) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disconnected.push_back(handler);
        m_changed.notify_all();
    }

    std::vector<Received> received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<std::string> logs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logs;
    }
    // The handlers reported gone, in order.
    std::vector<std::string> disconnected() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnected;
    }
    // Waits for a log line "<level> <text>" exactly.
    bool wait_log(const std::string& line, int count = 1) {
        return wait([&] { return count_locked(line) >= count; });
    }
    // The log lines that begin with "<level> <prefix>".
    std::vector<std::string> logs_starting(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> found;
        for (const std::string& l : m_logs) {
            if (l.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(l);
            }
        }
        return found;
    }
    bool wait_received(std::size_t count) {
        return wait([&] { return m_received.size() >= count; });
    }
    // Waits for a condition on the server's state. Not every change is
    // reported to the callback, so the condition is also looked at every few
    // milliseconds; the wait stays bounded.
    bool wait_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            lock.unlock();
            const bool done = condition();
            lock.lock();
            if (done) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

private:
    bool wait(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWait, condition);
    }
    int count_locked(const std::string& line) const {
        int n = 0;
        for (const std::string& l : m_logs) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
    std::vector<std::string> m_logs;
    std::vector<std::string> m_disconnected;
};

// An API server on a free loopback port, listening once constructed.
struct Served {
    Callback callback;
    std::unique_ptr<KPXAPI::KPXAPIServer> server;
    std::uint16_t port = 0;

    explicit Served(const KPXAPI::KPXAPIServer::Settings& settings = {}) {
        server.reset(new KPXAPI::KPXAPIServer(&callback, 0, 3, 10, kLoopback, settings));
        EXPECT_TRUE(server->listen());
        EXPECT_TRUE(callback.wait_until([&] { return server->get_port() != 0; }));
        port = server->get_port();
    }

    // " (127.0.0.1:<port>)" and " (<name>,127.0.0.1:<port>)" for a
    // handler's connection.
    static std::string peer(apihandler::FakeHandler& handler) {
        std::uint16_t local = 0;
        platform::Socket::local_port(handler.link().fd(), &local);
        return std::string(" (") + kLoopback + ":" + std::to_string(local) + ")";
    }
    static std::string suffix(apihandler::FakeHandler& handler) {
        return " (" + handler.name() + "," + peer(handler).substr(2);
    }

    std::unique_ptr<apihandler::FakeHandler> connected(
        const std::string& name, const KPXAPI::MsgVer& version = KPXAPI::CURRENT_MSG_VER) {
        std::unique_ptr<apihandler::FakeHandler> handler(
            new apihandler::FakeHandler(name, version));
        EXPECT_EQ(handler->connect(kLoopback, port), 0);
        return handler;
    }

    // A handler connected and registered by its first heartbeat, whose reply
    // it has read.
    std::unique_ptr<apihandler::FakeHandler> registered(
        const std::string& name, const KPXAPI::MsgVer& version = KPXAPI::CURRENT_MSG_VER) {
        auto handler = connected(name, version);
        EXPECT_TRUE(handler->heartbeat());
        std::shared_ptr<KPXAPI::KPXClientOut::Message> reply;
        EXPECT_EQ(handler->wait_for(KPXAPI::KPXClientOut::HEARTBEAT_REP, &reply),
                  apihandler::FrameLink::MESSAGE);
        return handler;
    }
};

}  // namespace apitest
