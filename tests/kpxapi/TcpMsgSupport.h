#pragma once

// A recording owner for a framed server, its loop on a thread of its own,
// and bounded waits on what it saw.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/tcpmsg/Connection.h"
#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/Server.h"
#include "kpxapi/tcpmsg/ServerEvents.h"

namespace tcpmsgtest {

constexpr int kWaitMs = 20000;
constexpr std::chrono::milliseconds kWait(kWaitMs);

// The frame of a payload, as a peer writes it.
inline std::string framed(const std::string& payload) {
    std::string out(TCPMSG::Frame::kHeaderSize, '\0');
    TCPMSG::Frame::write_header(TCPMSG::Frame::checksum(payload.data(), payload.size()),
                                static_cast<std::uint32_t>(payload.size()),
                                reinterpret_cast<unsigned char*>(&out[0]));
    return out + payload;
}

// One case of a table of refusals: act must throw the named exception with
// the text and (unless code is negative) the code.
struct Refusal {
    const char* name;
    std::function<void()> act;
    const char* type;
    const char* text;
    int code;
};

inline void expect_refusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.act();
            ADD_FAILURE() << "no exception";
        } catch (const TCPMSG::Exception& e) {
            EXPECT_STREQ(e.name(), c.type);
            EXPECT_STREQ(e.what(), c.text);
            if (c.code >= 0) {
                EXPECT_EQ(e.code(), c.code);
            }
        }
    }
}

// What the server reported, in order: "connect", "message:<text>",
// "disconnect:<reason>", "run returned", "run threw:<text>".
class Recorder : public TCPMSG::ServerEvents {
public:
    std::function<bool(TCPMSG::Server*, TCPMSG::Connection*, const std::string&)> message_hook;
    std::atomic<bool> quit{false};
    std::atomic<int> timeouts{0};

    bool on_connect(TCPMSG::Server*, TCPMSG::Connection* connection) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(connection);
        add_locked("connect");
        return false;
    }
    bool on_disconnect(TCPMSG::Server*, TCPMSG::Connection*, const std::string& reason) override {
        add("disconnect:" + reason);
        return false;
    }
    bool on_message(TCPMSG::Server* server, TCPMSG::Connection* connection,
                    const std::string& message) override {
        if (message_hook) {
            return message_hook(server, connection, message);
        }
        add("message:" + message);
        return false;
    }
    bool on_timeout(TCPMSG::Server*) override {
        ++timeouts;
        m_changed.notify_all();
        return quit;
    }

    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        add_locked(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<TCPMSG::Connection*> connections() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections;
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return count_locked(event);
    }
    // Waits until the event was seen count times.
    bool wait_for(const std::string& event, int count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWait, [&] { return count_locked(event) >= count; });
    }
    bool wait_until(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWait, [&] {
            lock.unlock();
            const bool done = condition();
            lock.lock();
            return done;
        });
    }
    // The first event that begins with prefix, or "".
    std::string find(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& e : m_events) {
            if (e.compare(0, prefix.size(), prefix) == 0) {
                return e;
            }
        }
        return std::string();
    }

private:
    void add_locked(const std::string& event) {
        m_events.push_back(event);
        m_changed.notify_all();
    }
    int count_locked(const std::string& event) const {
        int n = 0;
        for (const std::string& e : m_events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<TCPMSG::Connection*> m_connections;
};

// Runs the server's loop (again after each stop request) until the recorder
// is told to quit; the short wait time-out lets it notice.
class Loop {
public:
    Loop(TCPMSG::Server* server, Recorder* recorder) : m_recorder(recorder) {
        m_thread = std::thread([server, recorder] {
            while (!recorder->quit) {
                try {
                    server->run();
                    recorder->add("run returned");
                } catch (const TCPMSG::Exception& e) {
                    recorder->add(std::string("run threw:") + e.to_string());
                    return;
                }
            }
        });
    }
    ~Loop() { stop(); }
    void stop() {
        m_recorder->quit = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    Recorder* m_recorder;
    std::thread m_thread;
};

}  // namespace tcpmsgtest
