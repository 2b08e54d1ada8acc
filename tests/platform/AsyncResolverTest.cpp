/*
 * Tests platform::AsyncResolver against local DnsPeer name servers whose answer for each name the
 * test scripts: an address, NXDOMAIN, or an answer held until release(). Names left unset go
 * unanswered, and the time-out tests rely on that. Each look-up's callback runs on the resolver
 * thread and lands in its own Outcome slot of an Outcomes. The test thread waits on those slots
 * through a condition variable and reads them by copy. The fixture starts the resolver on its peer
 * in SetUp, and the time-out tests check timings against AsyncResolver's kTryMs, kTries and
 * kBoundMs.
 */
#include "platform/AsyncResolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DnsPeer.h"

namespace {

using platform::AsyncResolver;
using testsupport::DnsPeer;
using Clock = std::chrono::steady_clock;

// What came back for one look-up.
struct Outcome {
    // Number of times this look-up's callback ran. The tests expect exactly 1, so a duplicate or
    // lost answer shows up here.
    int calls = 0;
    int error = -1;
    std::uint32_t address = 0;
    std::string text;
    // Steady-clock time at which the callback ran. It is compared with a time taken before
    // lookup() to measure how long the answer took.
    Clock::time_point at;
};

// Collects the callbacks of a test's look-ups, which run on the resolver
// thread.
class Outcomes {
public:
    // One slot per look-up. The count is fixed up front and the vector never grows, so every index
    // given to callback() must be below it.
    explicit Outcomes(std::size_t count) : m_outcomes(count) {}

    AsyncResolver::Callback callback(std::size_t index) {
        // The lambda holds this, so the Outcomes must still exist whenever the resolver runs it.
        return [this, index](int error, std::uint32_t address, const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            Outcome& o = m_outcomes[index];
            ++o.calls;
            o.error = error;
            o.address = address;
            o.text = text;
            o.at = Clock::now();
            // m_calls counts every callback of this Outcomes, whatever its slot, and it is what
            // wait() compares against. Notifying under the lock wakes a test thread that is
            // waiting.
            ++m_calls;
            m_changed.notify_all();
        };
    }
    // Waits (bounded) until count callbacks have come.
    bool wait(int count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns false when the bound passes first. The count is a total, so a duplicate callback
        // for one look-up could satisfy it early; that is why the tests also check each slot's
        // calls.
        return m_changed.wait_for(lock, bound, [&] { return m_calls >= count; });
    }
    Outcome get(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy taken under the lock, so the test reads one consistent Outcome even while
        // the resolver thread may still write to it.
        return m_outcomes[index];
    }
    int calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Outcome> m_outcomes;
    int m_calls = 0;
};

class AsyncResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A zero port stops the test before the resolver is pointed at the peer.
        ASSERT_NE(m_peer.port(), 0);
        std::string error;
        // The error text from start() is printed only when start() fails.
        ASSERT_EQ(m_resolver.start(m_peer.servers(), &error), AsyncResolver::OK) << error;
    }

    DnsPeer m_peer;
    AsyncResolver m_resolver;
};

TEST_F(AsyncResolverTest, AnswersWithTheServersAddressOrItsRefusal) {
    m_peer.set("host.test", DnsPeer::Mode::ADDRESS, 0x7F010203);
    m_peer.set("gone.test", DnsPeer::Mode::NXDOMAIN);
    Outcomes outcomes(2);
    ASSERT_TRUE(m_resolver.lookup("host.test", outcomes.callback(0)));
    ASSERT_TRUE(m_resolver.lookup("gone.test", outcomes.callback(1)));
    ASSERT_TRUE(outcomes.wait(2));

    // A served address comes back with an empty text. NXDOMAIN becomes NOT_FOUND with address 0
    // and a non-empty message.
    const Outcome found = outcomes.get(0);
    EXPECT_EQ(found.calls, 1);
    EXPECT_EQ(found.error, AsyncResolver::OK);
    EXPECT_EQ(found.address, 0x7F010203u);
    EXPECT_EQ(found.text, "");
    const Outcome gone = outcomes.get(1);
    EXPECT_EQ(gone.calls, 1);
    EXPECT_EQ(gone.error, AsyncResolver::NOT_FOUND);
    EXPECT_EQ(gone.address, 0u);
    EXPECT_FALSE(gone.text.empty());
    // Refused is an answer: not asked again.
    EXPECT_EQ(m_peer.queries("host.test"), 1);
    EXPECT_EQ(m_peer.queries("gone.test"), 1);
}

TEST_F(AsyncResolverTest, SilentServerEndsInTimeOutWithinTheBound) {
    Outcomes outcomes(1);
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(m_resolver.lookup("silent.test", outcomes.callback(0)));
    ASSERT_TRUE(outcomes.wait(1));
    const Outcome o = outcomes.get(0);
    // took runs from just before lookup() to the callback's own time stamp, so the time the test
    // thread needs to wake adds nothing to it.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(o.at - started).count();
    std::printf("silent name server: time-out after %lld ms, %d queries\n",
                static_cast<long long>(took), m_peer.queries("silent.test"));
    EXPECT_EQ(o.error, AsyncResolver::TIMED_OUT);
    EXPECT_FALSE(o.text.empty());
    // A second of slack above kBoundMs covers scheduling delays; the printf above is for
    // information only.
    EXPECT_LE(took, AsyncResolver::kBoundMs + 1000);
    // It did wait for the server, and asked it again before giving up.
    EXPECT_GE(took, AsyncResolver::kTryMs);
    EXPECT_EQ(m_peer.queries("silent.test"), AsyncResolver::kTries);
}

// With several servers (or search domains) c-ares alone would go on for
// tries x servers; the bound ends the look-up all the same.
TEST(AsyncResolverBoundTest, SeveralSilentServersEndAtTheBound) {
    // None of the three peers has a name set, so all stay silent. Their server strings are joined
    // with commas into one list for start().
    DnsPeer peers[3];
    std::string servers;
    for (const DnsPeer& peer : peers) {
        ASSERT_NE(peer.port(), 0);
        servers += (servers.empty() ? "" : ",") + peer.servers();
    }
    AsyncResolver resolver;
    ASSERT_EQ(resolver.start(servers), AsyncResolver::OK);
    Outcomes outcomes(1);
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(resolver.lookup("silent.test", outcomes.callback(0)));
    ASSERT_TRUE(outcomes.wait(1));
    const Outcome o = outcomes.get(0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(o.at - started).count();
    std::printf("three silent name servers: time-out after %lld ms\n",
                static_cast<long long>(took));
    EXPECT_EQ(o.error, AsyncResolver::TIMED_OUT);
    // The look-up may end up to 50 ms before kBoundMs but no earlier, and no more than a second
    // after it.
    EXPECT_GE(took, AsyncResolver::kBoundMs - 50);
    EXPECT_LE(took, AsyncResolver::kBoundMs + 1000);
    // Still prompt to stop with c-ares' own queries going on.
    const Clock::time_point stopping = Clock::now();
    resolver.stop();
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(500));
    // stop() must not call back a look-up that has already ended, so the count stays 1.
    EXPECT_EQ(outcomes.get(0).calls, 1);
}

TEST_F(AsyncResolverTest, StopEndsPendingLookUpsPromptlyAsCancelled) {
    // held.test is answered only after release(); silent.test is never answered.
    m_peer.set("held.test", DnsPeer::Mode::HOLD);
    Outcomes outcomes(3);
    ASSERT_TRUE(m_resolver.lookup("silent.test", outcomes.callback(0)));
    ASSERT_TRUE(m_resolver.lookup("held.test", outcomes.callback(1)));
    // Waiting until the peer has seen both queries means stop() cancels look-ups that are really
    // in flight, not ones still unsent.
    ASSERT_TRUE(m_peer.wait_queries("silent.test", 1));
    ASSERT_TRUE(m_peer.wait_queries("held.test", 1));

    const Clock::time_point stopping = Clock::now();
    m_resolver.stop();
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(500));
    // Called back before stop() returned, once each.
    ASSERT_EQ(outcomes.calls(), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(outcomes.get(i).calls, 1);
        EXPECT_EQ(outcomes.get(i).error, AsyncResolver::CANCELLED);
    }
    // Answers after stop go nowhere; new look-ups are refused.
    m_peer.release();
    // After stop, lookup() returns false and must not run the callback. The count still reads 2
    // after release() and a second stop(), which shows that stop() may also be called twice.
    EXPECT_FALSE(m_resolver.lookup("host.test", outcomes.callback(2)));
    m_resolver.stop();
    EXPECT_EQ(outcomes.calls(), 2);
}

TEST(AsyncResolverStopTest, LookUpsBeforeStartAreRefused) {
    // A resolver that was never started refuses look-ups without calling back, and stop() on it
    // returns without calling back either.
    AsyncResolver resolver;
    bool called = false;
    EXPECT_FALSE(resolver.lookup("localhost",
                                 [&](int, std::uint32_t, const std::string&) { called = true; }));
    resolver.stop();
    EXPECT_FALSE(called);
}

// Answered without asking the (silent) server: names of the hosts file,
// numeric addresses, and names that cannot be put in a query.
TEST_F(AsyncResolverTest, LocalAnswersAskNoServer) {
    struct Case {
        const char* host;
        int error;
        std::uint32_t address;
    };
    // 300 characters, more than a DNS name may hold.
    const std::string too_long(300, 'a');
    const Case cases[] = {
        {"localhost", AsyncResolver::OK, 0x7F000001},
        {"127.20.30.40", AsyncResolver::OK, 0x7F141E28},
        {"unresolvable..invalid", AsyncResolver::BAD_NAME, 0},
        {".leading.dot", AsyncResolver::BAD_NAME, 0},
        {"", AsyncResolver::BAD_NAME, 0},
        {too_long.c_str(), AsyncResolver::BAD_NAME, 0},
    };
    const std::size_t count = sizeof cases / sizeof cases[0];
    Outcomes outcomes(count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(m_resolver.lookup(cases[i].host, outcomes.callback(i)));
    }
    // Far sooner than a server's first try would end.
    EXPECT_TRUE(outcomes.wait(static_cast<int>(count),
                              std::chrono::milliseconds(AsyncResolver::kTryMs / 2)));
    for (std::size_t i = 0; i < count; ++i) {
        const Outcome o = outcomes.get(i);
        EXPECT_EQ(o.calls, 1) << cases[i].host;
        EXPECT_EQ(o.error, cases[i].error) << cases[i].host << ": " << o.text;
        EXPECT_EQ(o.address, cases[i].address) << cases[i].host;
    }
    // A probe the server answers: any query sent before it on the channel's
    // socket would have reached the server first.
    m_peer.set("probe.test", DnsPeer::Mode::ADDRESS, 0x7F000001);
    Outcomes probe(1);
    ASSERT_TRUE(m_resolver.lookup("probe.test", probe.callback(0)));
    ASSERT_TRUE(probe.wait(1));
    EXPECT_EQ(probe.get(0).error, AsyncResolver::OK);
    // Only the probe reached the server, so none of the six local cases sent a query.
    EXPECT_EQ(m_peer.all_queries(), 1);
}

// Callers of every thread at once, each look-up answered once, to the right
// caller; a callback may ask again.
TEST_F(AsyncResolverTest, ManyCallersAtOnceEachAnsweredOnce) {
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Name nI.test gets address 0x7F000000 plus I, so an answer delivered to the wrong caller
    // fails the address check. For example, n37.test must give 0x7F000025.
    for (int i = 0; i < kThreads * kEach; ++i) {
        m_peer.set("n" + std::to_string(i) + ".test", DnsPeer::Mode::ADDRESS,
                   0x7F000000u + static_cast<std::uint32_t>(i));
    }
    // One slot more than the 100 look-ups, for the nested look-up at the end.
    Outcomes outcomes(kThreads * kEach + 1);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                const int i = t * kEach + k;
                // lookup()'s result is not checked here; a refused look-up would show as a slot
                // with no call.
                m_resolver.lookup("n" + std::to_string(i) + ".test",
                                  outcomes.callback(static_cast<std::size_t>(i)));
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    ASSERT_TRUE(outcomes.wait(kThreads * kEach));
    for (int i = 0; i < kThreads * kEach; ++i) {
        const Outcome o = outcomes.get(static_cast<std::size_t>(i));
        EXPECT_EQ(o.calls, 1) << i;
        EXPECT_EQ(o.error, AsyncResolver::OK) << i << ": " << o.text;
        EXPECT_EQ(o.address, 0x7F000000u + static_cast<std::uint32_t>(i));
    }

    // From inside a callback.
    const std::size_t last = kThreads * kEach;
    auto inner = outcomes.callback(last);
    Outcomes first(1);
    auto outer = first.callback(0);
    // The outer callback records into first. Then, still on the resolver thread, it starts a
    // look-up of n1.test whose answer goes to the spare slot, expected as 0x7F000001.
    ASSERT_TRUE(m_resolver.lookup("n0.test", [&](int e, std::uint32_t a, const std::string& t) {
        outer(e, a, t);
        m_resolver.lookup("n1.test", inner);
    }));
    ASSERT_TRUE(outcomes.wait(kThreads * kEach + 1));
    EXPECT_EQ(outcomes.get(last).address, 0x7F000001u);
}

}  // namespace
