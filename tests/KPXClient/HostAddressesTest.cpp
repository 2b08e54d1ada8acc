/*
 * Tests HostAddresses, a cache of host-name look-ups whose answers come from a resolver thread
 * asking a local DnsPeer, with a fake clock driving every lifetime. `find` answers PENDING for a
 * name not yet known and READY or FAILED once an answer is kept; each arrival calls the wake
 * function, after which `take_answered` returns the names answered since the last take. The tests
 * then step the clock across the refresh, negative and positive lifetimes to check when a name is
 * asked again, and check that `stop` ends pending look-ups.
 */
#include "src/KPXClient/HostAddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/framework/runtime/RuntimeTestSupport.h"
#include "tests/support/DnsPeer.h"

namespace {

using PLUV::HostAddresses;
using State = HostAddresses::State;
using testsupport::DnsPeer;

// Counts the wake-ups that come from the resolver thread.
class Wakes {
public:
    // The returned function captures `this`, so a Wakes must outlive the HostAddresses that calls
    // it; the fixture declares `m_wakes` before `m_addresses` for that reason.
    std::function<void()> function() {
        return [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
        };
    }
    // Waits until at least `count` wake-ups have happened, or the bound passes, and returns
    // whether the count was reached; a wake-up that came before the call still counts.
    bool wait(int count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_count >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The total number of wake-ups, guarded by `m_mutex`.
    int m_count = 0;
};

class HostAddressesTest : public ::testing::Test {
protected:
    // The peer, wake counter and clock are declared before `m_addresses`, so they are built before
    // it is and destroyed after it.
    HostAddressesTest() : m_addresses(m_wakes.function(), m_peer.servers(), m_clock) {}
    // A port of 0 means the DNS peer could not bind.
    void SetUp() override { ASSERT_NE(m_peer.port(), 0); }

    // The client's turns until answers come: takes them, else waits for the
    // next wake-up (bounded).
    std::vector<std::string> next_answers(
        std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        // Takes the answered names; if there are none, waits for one wake-up more than those
        // already seen, then marks them seen and tries again. This returns an empty list and fails
        // the test after one bound with no wake-up.
        for (;;) {
            std::vector<std::string> answered = m_addresses.take_answered();
            if (!answered.empty()) {
                return answered;
            }
            if (!m_wakes.wait(m_seen_wakes + 1, bound)) {
                ADD_FAILURE() << "no answer arrived";
                return {};
            }
            m_seen_wakes = m_wakes.count();
        }
    }
    // The fake clock counts microseconds.
    void advance_ms(std::int64_t ms) { m_clock.advance_us(static_cast<std::uint64_t>(ms) * 1000); }

    DnsPeer m_peer;
    Wakes m_wakes;
    runtime_test::FakeClock m_clock;
    HostAddresses m_addresses;
    int m_seen_wakes = 0;
};

using Names = std::vector<std::string>;

TEST_F(HostAddressesTest, NameIsPendingUntilItsAnswerThenReady) {
    m_peer.set("ws.test", DnsPeer::Mode::ADDRESS, 0x7F010203);
    EXPECT_EQ(m_addresses.find("ws.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"ws.test"});
    const HostAddresses::Answer answer = m_addresses.find("ws.test");
    EXPECT_EQ(answer.state, State::READY);
    EXPECT_EQ(answer.address, "127.1.2.3");
    EXPECT_EQ(answer.error, "");
    // A take empties the answered list, so a second take is empty.
    EXPECT_EQ(m_addresses.take_answered(), Names{});
    EXPECT_EQ(m_peer.queries("ws.test"), 1);
}

// Answered on the client thread at once, no one asked (the peer would
// never answer), no wake-up.
TEST_F(HostAddressesTest, NumericAddressIsReadyAtOnceAndAsksNoOne) {
    struct Case {
        const char* host;
        const char* address;
    };
    const Case cases[] = {
        {"10.9.8.7", "10.9.8.7"}, {"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}};
    for (const Case& c : cases) {
        const HostAddresses::Answer answer = m_addresses.find(c.host);
        EXPECT_EQ(answer.state, State::READY) << c.host;
        EXPECT_EQ(answer.address, c.address) << c.host;
    }
    // The probe goes after anything the others could have sent.
    m_peer.set("probe.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    // A named probe is sent last; a single query in total and a single wake-up show that the
    // numeric finds asked nothing and woke nothing.
    EXPECT_EQ(m_addresses.find("probe.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"probe.test"});
    EXPECT_EQ(m_peer.all_queries(), 1);
    EXPECT_EQ(m_wakes.count(), 1);
}

// Names the hosts file knows, and names no query can carry, end without a
// query, well before the silent server's time-out.
TEST_F(HostAddressesTest, LocalAnswersAskNoServer) {
    // Both start PENDING although no server is asked; the 300 ms bound below is shorter than the
    // silent server's time-out.
    EXPECT_EQ(m_addresses.find("localhost").state, State::PENDING);
    EXPECT_EQ(m_addresses.find("unresolvable..invalid").state, State::PENDING);
    Names answered;
    while (answered.size() < 2) {
        const Names more = next_answers(std::chrono::milliseconds(300));
        ASSERT_FALSE(more.empty());
        answered.insert(answered.end(), more.begin(), more.end());
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (Names{"localhost", "unresolvable..invalid"}));
    const HostAddresses::Answer local = m_addresses.find("localhost");
    EXPECT_EQ(local.state, State::READY);
    EXPECT_EQ(local.address, "127.0.0.1");
    const HostAddresses::Answer bad = m_addresses.find("unresolvable..invalid");
    // The empty label between the two dots makes this name fail without a query.
    EXPECT_EQ(bad.state, State::FAILED);
    EXPECT_FALSE(bad.error.empty());
    m_peer.set("probe.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    EXPECT_EQ(m_addresses.find("probe.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"probe.test"});
    // The probe's query is the only one the server ever saw.
    EXPECT_EQ(m_peer.all_queries(), 1);
}

TEST_F(HostAddressesTest, FailureIsKeptForItsLifetimeThenAskedAgain) {
    m_peer.set("gone.test", DnsPeer::Mode::NXDOMAIN);
    EXPECT_EQ(m_addresses.find("gone.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"gone.test"});
    HostAddresses::Answer answer = m_addresses.find("gone.test");
    EXPECT_EQ(answer.state, State::FAILED);
    EXPECT_FALSE(answer.error.empty());

    // One millisecond before the failure's lifetime ends, the failure is still served and nothing
    // is asked.
    advance_ms(HostAddresses::kNegativeMs - 1);
    EXPECT_EQ(m_addresses.find("gone.test").state, State::FAILED);
    EXPECT_EQ(m_peer.queries("gone.test"), 1);

    // Its time is up: asked again, and this time the name exists.
    advance_ms(1);
    m_peer.set("gone.test", DnsPeer::Mode::ADDRESS, 0x7F000005);
    // With the lifetime reached, the name is PENDING again and a second query goes out.
    EXPECT_EQ(m_addresses.find("gone.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"gone.test"});
    answer = m_addresses.find("gone.test");
    EXPECT_EQ(answer.state, State::READY);
    EXPECT_EQ(answer.address, "127.0.0.5");
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(m_peer.queries("gone.test"), 2);
}

TEST_F(HostAddressesTest, SilentServerEndsFailedWithTheResolversText) {
    EXPECT_EQ(m_addresses.find("silent.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"silent.test"});
    const HostAddresses::Answer answer = m_addresses.find("silent.test");
    EXPECT_EQ(answer.state, State::FAILED);
    // "imeout" matches both "Timeout" and "timeout" in the resolver's text.
    EXPECT_NE(answer.error.find("imeout"), std::string::npos) << answer.error;
}

TEST_F(HostAddressesTest, StaleAddressIsServedWhileItIsRenewed) {
    m_peer.set("ws.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    m_addresses.find("ws.test");
    next_answers();
    // HOLD makes the peer take the query and keep its answer until `release()`.
    m_peer.set("ws.test", DnsPeer::Mode::HOLD, 0x7F000002);

    advance_ms(HostAddresses::kRefreshMs - 1);
    // Before `kRefreshMs`, the old address is served and no renewal is asked.
    EXPECT_EQ(m_addresses.find("ws.test").address, "127.0.0.1");
    EXPECT_EQ(m_peer.queries("ws.test"), 1);

    // Past half its life: still served, renewed once however often asked.
    advance_ms(1);
    for (int i = 0; i < 10; ++i) {
        const HostAddresses::Answer answer = m_addresses.find("ws.test");
        EXPECT_EQ(answer.state, State::READY);
        EXPECT_EQ(answer.address, "127.0.0.1");
    }
    // Ten finds past the refresh point send exactly one renewal query.
    ASSERT_TRUE(m_peer.wait_queries("ws.test", 2));
    m_peer.release();
    EXPECT_EQ(next_answers(), Names{"ws.test"});
    EXPECT_EQ(m_addresses.find("ws.test").address, "127.0.0.2");
    EXPECT_EQ(m_peer.queries("ws.test"), 2);

    // The renewed answer lives its full time from its arrival.
    advance_ms(HostAddresses::kRefreshMs - 1);
    // The refresh time counts from the renewal's arrival, so `kRefreshMs - 1` later nothing new is
    // asked.
    EXPECT_EQ(m_addresses.find("ws.test").state, State::READY);
    EXPECT_EQ(m_peer.queries("ws.test"), 2);
}

TEST_F(HostAddressesTest, FailedRenewalKeepsTheAddressToTheEndOfItsLife) {
    m_peer.set("ws.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    m_addresses.find("ws.test");
    next_answers();
    m_peer.set("ws.test", DnsPeer::Mode::NXDOMAIN);

    // Renewal starts at `kRefreshMs` and fails, yet the name stays READY with the old address.
    advance_ms(HostAddresses::kRefreshMs);
    EXPECT_EQ(m_addresses.find("ws.test").state, State::READY);
    // The failed renewal still reports the name as answered.
    EXPECT_EQ(next_answers(), Names{"ws.test"});
    // Not asked again at every message, but after the failure's lifetime.
    EXPECT_EQ(m_addresses.find("ws.test").address, "127.0.0.1");
    advance_ms(HostAddresses::kNegativeMs - 1);
    EXPECT_EQ(m_addresses.find("ws.test").address, "127.0.0.1");
    EXPECT_EQ(m_peer.queries("ws.test"), 2);
    advance_ms(1);
    EXPECT_EQ(m_addresses.find("ws.test").state, State::READY);
    EXPECT_EQ(next_answers(), Names{"ws.test"});
    EXPECT_EQ(m_peer.queries("ws.test"), 3);

    // At the end of its life the address is gone: the failure is served.
    advance_ms(HostAddresses::kPositiveMs - HostAddresses::kRefreshMs - HostAddresses::kNegativeMs);
    EXPECT_EQ(m_addresses.find("ws.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"ws.test"});
    EXPECT_EQ(m_addresses.find("ws.test").state, State::FAILED);
}

TEST_F(HostAddressesTest, AnswerPastItsLifeIsAskedForAgain) {
    m_peer.set("ws.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    m_addresses.find("ws.test");
    next_answers();
    // A whole `kPositiveMs` after its arrival, the address is no longer served.
    advance_ms(HostAddresses::kPositiveMs);
    m_peer.set("ws.test", DnsPeer::Mode::ADDRESS, 0x7F000003);
    EXPECT_EQ(m_addresses.find("ws.test").state, State::PENDING);
    EXPECT_EQ(next_answers(), Names{"ws.test"});
    EXPECT_EQ(m_addresses.find("ws.test").address, "127.0.0.3");
}

TEST_F(HostAddressesTest, ManyFindsOfOneNameAskOnce) {
    const Names names = {"a.test", "b.test", "c.test"};
    for (const std::string& name : names) {
        // HOLD keeps all three pending through the 150 finds.
        m_peer.set(name, DnsPeer::Mode::HOLD, 0x7F000009);
    }
    for (int i = 0; i < 50; ++i) {
        for (const std::string& name : names) {
            EXPECT_EQ(m_addresses.find(name).state, State::PENDING);
        }
    }
    for (const std::string& name : names) {
        // Each name was asked once before the answers are released.
        ASSERT_TRUE(m_peer.wait_queries(name, 1));
    }
    m_peer.release();
    Names answered;
    // The answers may arrive in more than one batch.
    while (answered.size() < names.size()) {
        const Names more = next_answers();
        ASSERT_FALSE(more.empty());
        answered.insert(answered.end(), more.begin(), more.end());
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, names);
    for (const std::string& name : names) {
        EXPECT_EQ(m_addresses.find(name).address, "127.0.0.9");
        EXPECT_EQ(m_peer.queries(name), 1) << name;
    }
}

TEST_F(HostAddressesTest, StopEndsPendingLookUpsFailedAndRefusesNewOnes) {
    m_peer.set("ws.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    m_addresses.find("ws.test");
    next_answers();
    // The peer never answers "silent.test", so its look-up is still pending when `stop` is called.
    EXPECT_EQ(m_addresses.find("silent.test").state, State::PENDING);
    ASSERT_TRUE(m_peer.wait_queries("silent.test", 1));

    // `stop` must cancel the pending look-up rather than wait for the resolver's time-out.
    const auto stopping = std::chrono::steady_clock::now();
    m_addresses.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(500));
    // Two wake-ups: the answer for "ws.test" and the cancelled look-up's.
    EXPECT_EQ(m_wakes.count(), 2);  // the cancelled look-up's, during stop()
    EXPECT_EQ(m_addresses.take_answered(), Names{"silent.test"});
    EXPECT_EQ(m_addresses.find("silent.test").state, State::FAILED);
    // After `stop`, a new name fails at once, with an error text and no query.
    const HostAddresses::Answer fresh = m_addresses.find("new.test");
    EXPECT_EQ(fresh.state, State::FAILED);
    EXPECT_FALSE(fresh.error.empty());
    // What lives is still served; numbers need no resolver.
    EXPECT_EQ(m_addresses.find("ws.test").address, "127.0.0.1");
    EXPECT_EQ(m_addresses.find("10.1.1.1").state, State::READY);
    EXPECT_EQ(m_peer.queries("new.test"), 0);
}

}  // namespace
