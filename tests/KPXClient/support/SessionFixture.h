#pragma once

// The log manager of one test, a TestClient on its scheduler thread, and
// bounded waits on what happens there.

#include <functional>
#include <memory>
#include <string>

#include "tests/KPXClient/support/ProbeSession.h"
#include "tests/KPXClient/support/TestClient.h"
#include "tests/framework/tcp/TcpTestSupport.h"

namespace httptest {

class SessionFixture : public logtest::LogFixture {
protected:
    TestClient* start(const ONX::TimeSource& clock = ONX::TimeSource::system()) {
        // A fresh journal per client: its call marks count from 1 again.
        m_journal.reset(new tcptest::Journal);
        m_client = new TestClient(*m_journal, clock);
        return launch();
    }
    // Start with settings made before the client runs.
    TestClient* launch() {
        m_client->run();
        EXPECT_TRUE(m_journal->wait_for("startup"));
        return m_client;
    }
    void finish() {
        if (m_client != nullptr) {
            TestClient::finish(m_client);
            m_client = nullptr;
        }
    }
    void TearDown() override {
        finish();
        logtest::LogFixture::TearDown();
    }

    // Accepted connections become probe sessions with the send mode.
    std::uint16_t listen_with_probes(int send_mode, std::uint32_t reads_per_notification = 0,
                                     const ONX::TimeSource* clock = nullptr) {
        std::uint16_t port = 0;
        EXPECT_TRUE(m_client->call([&](TestClient& c) {
            c.factory = [send_mode, reads_per_notification, clock](TestClient&,
                                                                   ONX::TCPConnection* a) {
                auto* s = new ProbeSession(a, send_mode, false, reads_per_notification);
                if (clock != nullptr) {
                    s->set_time_source(*clock);
                }
                return s;
            };
            port = c.listen();
        }));
        return port;
    }

    // A client with probe sessions and a peer connected to it.
    std::unique_ptr<tcptest::Peer> open_probe(int send_mode,
                                              const ONX::TimeSource* clock = nullptr) {
        start();
        const std::uint16_t port = listen_with_probes(send_mode, 0, clock);
        std::unique_ptr<tcptest::Peer> peer(new tcptest::Peer);
        EXPECT_TRUE(peer->connect(port));
        EXPECT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 1; }));
        return peer;
    }

    // The only session, as a probe, for work on the client thread.
    static ProbeSession* probe(TestClient& c) {
        return static_cast<ProbeSession*>(c.only_session());
    }

    // Re-checks the condition on the client thread whenever something has
    // happened there (bounded).
    bool wait_until(const std::function<bool(TestClient&)>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + tcptest::kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t seen = m_journal->size();
            bool met = false;
            if (!m_client->call([&](TestClient& c) { met = condition(c); })) {
                return false;
            }
            if (met) {
                return true;
            }
            // The call itself added an event; wait for one more.
            if (!m_journal->wait_beyond(seen + 1)) {
                return false;
            }
        }
        return false;
    }

    // Waits until count events begin with prefix (bounded).
    bool wait_for_prefix(const std::string& prefix, std::size_t count) {
        for (;;) {
            const std::size_t seen = m_journal->size();
            if (m_journal->starting(prefix).size() >= count) {
                return true;
            }
            if (!m_journal->wait_beyond(seen)) {
                return false;
            }
        }
    }

    int log_lines(std::initializer_list<std::string> texts) {
        int n = 0;
        for (const std::string& line : log_records()) {
            bool all = true;
            for (const std::string& t : texts) {
                all = all && line.find(t) != std::string::npos;
            }
            n += all ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<tcptest::Journal> m_journal;
    TestClient* m_client = nullptr;
};

}  // namespace httptest
