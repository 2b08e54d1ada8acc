// The session base: read limits, write batching, flow control, fill level,
// timer calls and the end of an accepted session whose peer closes.

#include <string>

#include "framework/Timer.h"
#include "tests/KPXClient/support/SessionFixture.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using httptest::ProbeSession;
using httptest::SessionFixture;
using httptest::TestClient;
using PLUV::KPXSession;

class SessionTest : public SessionFixture {};

// A pattern in which every position differs from its neighbours' so that a
// reordered or repeated piece shows.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // Each character is 'a' plus (7i + i/26) mod 26. So i = 0, 1, 2 give "aho", and i = 25, 26
        // give 't' then 'b'; the i/26 term moves each new run of 26 one step along.
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return s;
}

TEST_F(SessionTest, FullReadBufferDropsTheSession) {
    const struct {
        std::uint32_t bytes;
        bool dropped;
    } cases[] = {{KPXSession::kBufferSize - 1, false}, {KPXSession::kBufferSize, true}};
    start();
    const std::uint16_t port = listen_with_probes(KPXSession::MODE_UNKNOWN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The factory is replaced before each connect, so each case's connection gets a fresh
        // ProbeSession that leaves its bytes unread. The sent bytes then pile up in the read
        // buffer.
        ASSERT_TRUE(m_client->call([](TestClient& t) {
            t.factory = [](TestClient&, ONX::TCPConnection* a) {
                auto* s = new ProbeSession(a, KPXSession::MODE_UNKNOWN, false);
                s->hold = true;  // nothing is consumed
                return s;
            };
        }));
        tcptest::Peer peer;
        ASSERT_TRUE(peer.connect(port));
        peer.send(pattern(c.bytes));
        if (c.dropped) {
            int error = -1;
            // receive_to_end reads until the connection ends. An error of 0 means the program
            // closed the connection; the read did not fail.
            peer.receive_to_end(&error);
            EXPECT_EQ(error, 0) << "the session closes the connection";
            // The log count covers the whole loop. It is checked only in the dropping case, which
            // runs second, so 1 also shows that the kBufferSize - 1 case logged no overflow.
            EXPECT_EQ(log_lines({"WRN_90207", "Read buffer has overflowed, dropping session id: "}),
                      1);
        } else {
            // The wait succeeds once every byte is counted as plain input. The manual drop then
            // leaves no session open for the next case.
            EXPECT_TRUE(wait_until([&](TestClient& t) {
                return probe(t) != nullptr && probe(t)->plain_count() == c.bytes;
            }));
            ASSERT_TRUE(m_client->call([](TestClient& t) { t.drop_session(t.only_session()); }));
        }
    }
}

// One read per notification: input is processed at most once per read
// event, and everything still arrives.
TEST_F(SessionTest, ReadsPerNotificationLimitsEachEvent) {
    start();
    const std::uint16_t port = listen_with_probes(KPXSession::MODE_PLAIN, 1);
    tcptest::Peer peer;
    ASSERT_TRUE(peer.connect(port));
    // Waiting for the session first keeps probe(t) non-null in the later wait, which dereferences
    // it unchecked.
    ASSERT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 1; }));
    // Three whole buffers behind the request line cannot be taken in one input if a read stops at
    // kBufferSize. That is why at least three inputs are expected below.
    const std::string data = "GET / HTTP/1.1\r\n\r\n" + pattern(3 * KPXSession::kBufferSize);
    peer.send(data);
    ASSERT_TRUE(
        wait_until([&](TestClient& t) { return probe(t)->received.size() == data.size(); }));
    int inputs = 0;
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        inputs = probe(t)->inputs;
        EXPECT_TRUE(probe(t)->received == data);
    }));
    // At most one input per journalled read event, so inputs can never outnumber reads.
    EXPECT_LE(inputs, m_journal->count("read"));
    EXPECT_GE(inputs, 3) << "640 KB at most per read";
}

TEST_F(SessionTest, AcceptedSessionWhosePeerClosesIsDropped) {
    start();
    const std::uint16_t port = listen_with_probes(KPXSession::MODE_UNKNOWN);
    tcptest::Peer peer;
    ASSERT_TRUE(peer.connect(port));
    peer.send("GET / HTTP/1.1\r\n\r\n");
    // The wait puts the close after the accept and the first input, so the drop comes from the
    // peer's close on a live accepted session.
    ASSERT_TRUE(wait_until(
        [](TestClient& t) { return probe(t) != nullptr && !probe(t)->received.empty(); }));
    peer.close();
    ASSERT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 0; }));
    EXPECT_EQ(m_journal->count("connected"), 0) << "no resend without the resend flag";
}

TEST_F(SessionTest, SendBufferFillLevel) {
    // Rising fill levels, all queued in one command: the flush tick cannot
    // write in between.
    const struct {
        // Percentages are of the 640 KB buffer (655360 bytes): 50% is 327680 and 90% is 589824.
        // Each pair has one case at the limit (false) and one a byte past it (true), as at 0 and 1
        // for 0%, so the test is strictly "greater than".
        std::uint32_t queued;
        unsigned percent;
        bool above;
    } cases[] = {{0, 0, false},      {1, 0, true},        {327680, 50, false},
                 {327681, 50, true}, {589824, 90, false}, {589825, 90, true}};
    const auto peer = open_probe(KPXSession::MODE_PLAIN);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        ProbeSession* s = probe(t);
        for (const auto& c : cases) {
            // Only the difference to the case's total is queued. Example: after the 327680 case,
            // 327681 - 327680 adds one byte.
            s->queue(std::string(c.queued - s->unwritten(), 'x'));
            EXPECT_EQ(s->send_buffer_above(c.percent), c.above) << c.queued << " " << c.percent;
        }
        t.drop_session(s);
    }));
}

TEST_F(SessionTest, SmallWritesWaitForTheBatchTimeUnlessForced) {
    // The fake clock is the only time the batching sees, so advance_us decides how long a write
    // has waited.
    runtime_test::FakeClock clock;
    const auto peer = open_probe(KPXSession::MODE_PLAIN, &clock);
    const struct {
        const char* step;
        std::uint32_t add;
        std::uint64_t advance_us;
        bool force;
        // Trace: 16383 bytes stay below a 16384-byte batch. One more byte reaches 16384 and
        // everything goes. 10 bytes 1 ms after that write wait. A forced call with nothing added
        // sends them. 10 bytes 15 ms later go unforced.
        std::uint32_t unwritten_after;
    } steps[] = {
        {"16,383 bytes after 5 ms wait", 16383, 5000, false, 16383},
        {"one more byte reaches the batch size", 1, 0, false, 0},
        {"a small write right after a write waits", 10, 1000, false, 10},
        {"forced, it goes at once", 0, 0, true, 0},
        {"small, 15 ms after the last write attempt", 10, 15000, false, 0},
    };
    std::string sent;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        ASSERT_TRUE(m_client->call([&](TestClient& t) {
            ProbeSession* p = probe(t);
            p->queue(pattern(s.add));
            clock.advance_us(s.advance_us);
            // on_tcp_write returns true at every step. An unwritten count of 0 means all queued
            // bytes were handed to the connection.
            EXPECT_TRUE(p->on_tcp_write(s.force));
            EXPECT_EQ(p->unwritten(), s.unwritten_after);
        }));
        // Each piece restarts at 'a', so the final comparison also shows that every piece arrived
        // once and in queue order.
        sent += pattern(s.add);
    }
    EXPECT_EQ(peer->receive(sent.size()), sent);
}

// The connection takes part of the bytes; write events carry on from the
// first unwritten byte, and bytes queued meanwhile follow behind. Several
// megabytes pass through the overflow area behind the 640 KB buffer.
TEST_F(SessionTest, PartialWritesContinueInOrderThroughFlowControl) {
    start();
    const std::uint16_t port = listen_with_probes(KPXSession::MODE_PLAIN);
    tcptest::Peer peer;
    const int small = 4096;
    // The receive buffer is shrunk before connecting, so the peer's window stays small and the
    // program's writes back up almost at once.
    setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(peer.connect(port));
    ASSERT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 1; }));
    // Twelve megabytes is many times the 640 KB buffer, so most of it waits in the overflow area.
    const std::string first = pattern(12 * 1024 * 1024);
    const std::string tail = "-- appended while flow controlled --";
    std::uint64_t flow_controlled = 0;
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        ProbeSession* p = probe(t);
        p->queue(first);
        // A forced write hands over only what the connection takes now. The rest stays queued for
        // later write events.
        EXPECT_TRUE(p->on_tcp_write(true));
        EXPECT_GT(p->unwritten(), 0u) << "the peer reads nothing yet";
        flow_controlled = p->get_connection()->get_flow_controlled_count();
        // Queued after flow control began, the tail must still come behind every remaining byte of
        // first.
        p->queue(tail);
    }));
    EXPECT_GT(flow_controlled, 0u);
    // The peer reads while the program's write events carry on from the first unwritten byte, so
    // this read drains everything.
    const std::string got = peer.receive(first.size() + tail.size());
    ASSERT_EQ(got.size(), first.size() + tail.size());
    EXPECT_TRUE(got == first + tail);
}

TEST_F(SessionTest, TimerCallsActOnlyOnAnAssignedTimer) {
    const auto peer = open_probe(KPXSession::MODE_PLAIN);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        ProbeSession* p = probe(t);
        // The session's own timer is kept aside so the calls can run with no timer at all, and it
        // is then given back.
        ONX::Timer* lent = p->get_timer();
        p->set_timer(nullptr);
        EXPECT_NO_THROW(p->start_timer(100));
        EXPECT_NO_THROW(p->restart_timer(0));
        EXPECT_NO_THROW(p->stop_timer());
        p->set_timer(lent);
        p->restart_timer(500);
        // 500 gives 5000 and 200 gives 2000, so the value passed is scaled by ten.
        EXPECT_EQ(lent->timeout_ms(), 5000u);
        p->restart_timer(0);
        EXPECT_EQ(lent->timeout_ms(), 5000u) << "0 keeps the interval";
        p->stop_timer();
        EXPECT_FALSE(lent->running());
        p->stop_timer();  // stopping a stopped timer is quiet
        p->restart_timer(0);
        EXPECT_FALSE(lent->running()) << "nothing to restart with";
        p->restart_timer(200);
        EXPECT_EQ(lent->timeout_ms(), 2000u);
    }));
    // None of these calls, not even those with no timer, logs ERR_10546.
    EXPECT_EQ(log_lines({"ERR_10546"}), 0);
}

TEST_F(SessionTest, SessionIdsCountUp) {
    start();
    const std::uint16_t port = listen_with_probes(KPXSession::MODE_PLAIN);
    tcptest::Peer a;
    tcptest::Peer b;
    ASSERT_TRUE(a.connect(port));
    ASSERT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 1; }));
    ASSERT_TRUE(b.connect(port));
    ASSERT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 2; }));
    std::vector<std::uint64_t> ids;
    const std::vector<std::string> events = m_journal->events();
    // rfind at position 0 is a prefix test, and 9 is the length of "accepted ", so substr(9) is
    // the id text.
    for (const std::string& e : events) {
        if (e.rfind("accepted ", 0) == 0) {
            ids.push_back(std::stoull(e.substr(9)));
        }
    }
    ASSERT_EQ(ids.size(), 2u);
    // Two accepts in a row get consecutive ids.
    EXPECT_EQ(ids[1], ids[0] + 1);
}

}  // namespace
