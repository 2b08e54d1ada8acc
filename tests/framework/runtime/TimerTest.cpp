#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "framework/SchedulerExceptions.h"
#include "framework/TimerExceptions.h"
#include "tests/framework/runtime/TestComponent.h"

namespace {

using runtime_test::count_log_lines;
using runtime_test::FakeClock;
using runtime_test::Journal;
using runtime_test::test_interface;
using runtime_test::TestComponent;
using runtime_test::TestInterface;

constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kSecond = 1000000;
constexpr std::int64_t kDay = 86400;
// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kWallStart = 1700000000;

// A component on a scheduler whose clocks the test moves.
class TimerTest : public ::testing::Test {
protected:
    TimerTest() {
        runtime_test::ensure_log_manager();
        m_clock.set_wall_s(kWallStart);
    }
    ~TimerTest() override {
        if (m_iface.get() != nullptr) {
            m_iface->stop();
            EXPECT_TRUE(m_journal.wait_until_destroyed());
        }
    }

    void start(std::uint32_t timers = 1000) {
        m_component = new TestComponent("Timed", m_journal);
        m_component->set_time_source(m_clock);
        m_component->on_timeout = [this](ONX::Timer* timer, std::uint32_t missed) {
            m_component->record("timeout " + std::to_string(missed) +
                                (timer->running() ? " running" : " stopped"));
        };
        m_iface = test_interface(m_component->start(1, timers, 1, true));
        ASSERT_TRUE(m_journal.wait_for_event("startup"));
    }

    // Runs work on the component's thread and waits for it. Every pass checks
    // the timers before it runs commands, so the expiries due at the current
    // fake time have been handled once this returns.
    void on_thread(const std::function<void(TestComponent&)>& work) {
        const std::string mark = "mark " + std::to_string(m_marks++);
        m_iface->run([work, mark](TestComponent& c) {
            work(c);
            c.record(mark);
        });
        ASSERT_TRUE(m_journal.wait_for_event(mark));
    }

    // The timeouts recorded since the last call.
    std::vector<std::string> timeouts() {
        std::vector<std::string> found;
        const std::vector<std::string> events = m_journal.snapshot();
        for (std::size_t i = m_seen; i < events.size(); ++i) {
            if (events[i].rfind("timeout", 0) == 0) {
                found.push_back(events[i]);
            }
        }
        m_seen = events.size();
        return found;
    }

    // Moves both clocks and lets a pass see the new time.
    std::vector<std::string> advance(std::uint64_t us) {
        m_clock.advance_us(us);
        on_thread([](TestComponent&) {});
        return timeouts();
    }

    using Events = std::vector<std::string>;
    FakeClock m_clock;
    Journal m_journal;
    TestComponent* m_component = nullptr;
    ONX::SmartPointer<TestInterface> m_iface;
    ONX::Timer* m_timer = nullptr;
    int m_marks = 0;
    std::size_t m_seen = 0;
};

TEST_F(TimerTest, OneShotTimersExpireOnceAlreadyStopped) {
    start();
    on_thread([&](TestComponent& c) {
        m_timer = c.timer_create();
        m_timer->start(10, false);  // 100 ms
    });
    timeouts();
    EXPECT_EQ(advance(99 * kMs), Events{});
    EXPECT_EQ(advance(1 * kMs), Events{"timeout 0 stopped"});
    EXPECT_EQ(advance(500 * kMs), Events{});

    // restart without argument keeps a millisecond time-out.
    on_thread([&](TestComponent&) {
        m_timer->start_ms(15, false);
        m_timer->restart();
        EXPECT_EQ(m_timer->timeout_ms(), 15u);
    });
    EXPECT_EQ(advance(15 * kMs), Events{"timeout 0 stopped"});
}

TEST_F(TimerTest, ContinuousTimersReportMissedPeriods) {
    start();
    on_thread([&](TestComponent& c) {
        m_timer = c.timer_create();
        m_timer->start(1, true);  // 10 ms
    });
    timeouts();
    // Noticed 25 ms after its expiry: one call, two periods missed, and the
    // next expiry 30 ms after the missed one.
    EXPECT_EQ(advance(35 * kMs), Events{"timeout 2 running"});
    EXPECT_EQ(advance(4 * kMs), Events{});
    EXPECT_EQ(advance(1 * kMs), Events{"timeout 0 running"});
    EXPECT_EQ(advance(10 * kMs), Events{"timeout 0 running"});

    // Given back while running, it never fires again.
    on_thread([&](TestComponent& c) {
        c.timer_delete(m_timer);
        EXPECT_FALSE(m_timer->assigned());
        EXPECT_FALSE(m_timer->running());
    });
    EXPECT_EQ(advance(100 * kMs), Events{});
}

TEST_F(TimerTest, TimeOfDayTimersFollowTheLocalClock) {
    start();
    ONX::Timer* once = nullptr;
    ONX::Timer* past = nullptr;
    ONX::Timer* now = nullptr;
    on_thread([&](TestComponent& c) {
        once = c.timer_create();
        past = c.timer_create();
        now = c.timer_create();
        once->start(22, 13, 30, false);  // ten seconds from now
        past->start(22, 13, 10, false);  // passed today: tomorrow
        now->start(22, 13, 20, false);   // this very second: at the next pass
    });
    EXPECT_EQ(advance(0), Events{"timeout 0 stopped"});
    EXPECT_EQ(advance(9 * kSecond), Events{});
    EXPECT_EQ(advance(1 * kSecond), Events{"timeout 0 stopped"});
    EXPECT_EQ(advance((kDay - 21) * kSecond), Events{});
    EXPECT_EQ(advance(1 * kSecond), Events{"timeout 0 stopped"});
}

// The system time set forward (the monotonic clock does not move) brings a
// time-of-day timer's expiry to the next pass; a relative timer keeps its
// monotonic expiry.
TEST_F(TimerTest, SettingTheWallClockForwardFiresTimeOfDayTimersOnly) {
    start();
    ONX::Timer* relative = nullptr;
    on_thread([&](TestComponent& c) {
        m_timer = c.timer_create();
        m_timer->start(22, 13, 30, false);  // ten seconds from now
        relative = c.timer_create();
        relative->start(2000, false);  // 20 s
    });
    EXPECT_EQ(advance(0), Events{});
    m_clock.set_wall_s(kWallStart + 60);
    EXPECT_EQ(advance(0), Events{"timeout 0 stopped"});
    on_thread([&](TestComponent&) { EXPECT_TRUE(relative->running()); });
    EXPECT_EQ(advance(20 * kSecond), Events{"timeout 0 stopped"});
}

TEST_F(TimerTest, DailyTimersKeepTheirLocalTimeAcrossAnOffsetChange) {
    start();
    // Local time is UTC until 2023-11-15 00:00 UTC, one hour ahead from then on.
    m_clock.set_offsets(0, kWallStart + 6400, 3600);
    on_thread([&](TestComponent& c) {
        m_timer = c.timer_create();
        m_timer->start(23, 0, 0, true);  // 46 min 40 s from now
    });
    EXPECT_EQ(advance(2800 * kSecond), Events{"timeout 0 running"});
    // 23:00 local on the next day is 22:00 UTC, 23 hours later.
    EXPECT_EQ(advance((23 * 3600 - 1) * kSecond), Events{});
    EXPECT_EQ(advance(1 * kSecond), Events{"timeout 0 running"});
    // Three days and an hour after the last call: the expiry due two days ago
    // is reported with the two after it as missed.
    EXPECT_EQ(advance((3 * kDay + 3600) * kSecond), Events{"timeout 2 running"});
    EXPECT_EQ(advance((kDay - 3600 - 1) * kSecond), Events{});
    EXPECT_EQ(advance(1 * kSecond), Events{"timeout 0 running"});

    // restart without argument leaves it as it is; with hundredths it becomes
    // a continuous relative timer.
    on_thread([&](TestComponent&) {
        m_timer->restart();
        EXPECT_EQ(m_timer->timeout_ms(), 86400000u);
        m_timer->restart(500);
        EXPECT_EQ(m_timer->timeout_ms(), 5000u);
    });
    EXPECT_EQ(advance(5 * kSecond), Events{"timeout 0 running"});
    EXPECT_EQ(advance(5 * kSecond), Events{"timeout 0 running"});
}

TEST_F(TimerTest, MisuseIsLoggedAndThrown) {
    start();
    on_thread([&](TestComponent& c) {
        ONX::Timer* t = c.timer_create();
        EXPECT_THROW(t->start(0, false), ONX::InvalidTimeoutException);
        EXPECT_THROW(t->start_ms(0, true), ONX::InvalidTimeoutException);
        // Too large to count in microseconds.
        EXPECT_THROW(t->start(~0ULL / 2, false), ONX::InvalidTimeoutException);
        EXPECT_FALSE(t->running());

        t->stop();  // logged only
        EXPECT_THROW(t->restart(), ONX::TimerNotStartedException);
        EXPECT_THROW(t->restart(10), ONX::TimerNotStartedException);

        t->start(100, false);
        EXPECT_THROW(t->start(5, false), ONX::TimerStartedException);
        EXPECT_THROW(t->start_ms(5, false), ONX::TimerStartedException);
        EXPECT_THROW(t->start(1, 2, 3, false), ONX::TimerStartedException);
        EXPECT_THROW(t->restart(0), ONX::InvalidTimeoutException);
        EXPECT_EQ(t->timeout_ms(), 1000u);  // the running timer is untouched
        t->stop();

        EXPECT_THROW(t->start(24, 0, 0, false), ONX::InvalidTimeException);
        EXPECT_THROW(t->start(0, 60, 0, false), ONX::InvalidTimeException);
        t->start(23, 59, 59, false);
        t->stop();

        c.timer_delete(t);
        EXPECT_THROW(t->start(1, false), ONX::TimerNotInUseException);
        EXPECT_THROW(t->stop(), ONX::TimerNotInUseException);
        EXPECT_FALSE(t->assigned());
    });
    EXPECT_EQ(count_log_lines({"10547", "A timeout of zero is not permitted"}), 4);
    EXPECT_EQ(count_log_lines({"10546", "This timer has been stopped or was never started"}), 3);
    EXPECT_EQ(count_log_lines({"10549", "This timer has already been started"}), 3);
    EXPECT_EQ(count_log_lines({"10550", "Time of day error in 24:0:0"}), 1);
    EXPECT_EQ(count_log_lines({"10550", "Time of day error in 0:60:0"}), 1);
    EXPECT_EQ(count_log_lines({"10544", "not currently assigned to a CommandConsumer"}), 2);
}

TEST_F(TimerTest, ThePoolLendsReturnedTimersFirstAndRefusesWhenEmpty) {
    start(3);
    on_thread([&](TestComponent& c) {
        ONX::Timer* t0 = c.timer_create();
        ONX::Timer* t1 = c.timer_create();
        ONX::Timer* t2 = c.timer_create();
        EXPECT_TRUE(t0 != t1 && t1 != t2 && t0 != t2);
        c.timer_delete(t1);
        EXPECT_EQ(c.timer_create(), t1);
        EXPECT_THROW(c.timer_create(), TimerListFullException);
    });
    EXPECT_EQ(count_log_lines({"10527", "This scheduler can only handle [3] timers"}), 1);
}

TEST_F(TimerTest, ExceptionOfATimeoutLeavesTheTimerRunning) {
    start();
    m_component->on_timeout = [this](ONX::Timer*, std::uint32_t) {
        m_component->record("timeout thrown");
        throw ONX::Exception("TimerFault: from the handler", "Handler.cpp", 7);
    };
    on_thread([&](TestComponent& c) {
        m_timer = c.timer_create();
        m_timer->start_ms(10, true);
    });
    EXPECT_EQ(advance(10 * kMs), Events{"timeout thrown"});
    EXPECT_EQ(advance(10 * kMs), Events{"timeout thrown"});
    EXPECT_EQ(count_log_lines({"10532", "TimerFault: from the handler FILE: Handler.cpp LINE: 7"}),
              2);
    std::lock_guard<std::mutex> lock(m_journal.signal.mutex());
    EXPECT_EQ(m_journal.exceptions.size(), 2u);
}

// On the system's clocks: a 1 ms timer really fires every millisecond, and
// the loop sleeps in between.
// Timers are started and stopped on their scheduler's thread only; builds
// with the check stop a program that does either from another thread before
// it touches the scheduler's nearest expiry or the timer.
using TimerDeathTest = TimerTest;

TEST_F(TimerDeathTest, StartOrStopFromAnotherThreadIsCaught) {
#if defined(NDEBUG) && !defined(KPX_TSAN)
    GTEST_SKIP() << "the check is built into debug and ThreadSanitizer builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            start();
            on_thread([&](TestComponent& c) { m_timer = c.timer_create(); });
            m_timer->start(10, false);
        },
        "a timer armed off the scheduler's thread");
    EXPECT_DEATH(
        {
            start();
            on_thread([&](TestComponent& c) {
                m_timer = c.timer_create();
                m_timer->start(10, false);
            });
            m_timer->stop();
        },
        "a timer stopped off the scheduler's thread");
    // On its own thread both pass.
    start();
    on_thread([&](TestComponent& c) {
        m_timer = c.timer_create();
        m_timer->start(10, false);
        m_timer->stop();
    });
#endif
}

TEST(TimerRealClockTest, OneMillisecondTimerFiresEveryMillisecond) {
    runtime_test::ensure_log_manager();
    Journal journal;
    auto* component = new TestComponent("Pump", journal);
    int calls = 0;
    std::uint64_t periods = 0;
    std::uint64_t polls_before = 0;
    std::chrono::steady_clock::time_point begin;
    component->on_timeout = [&](ONX::Timer* timer, std::uint32_t missed) {
        ++calls;
        periods += missed + 1;
        if (periods >= 300) {
            timer->stop();
            const auto elapsed = std::chrono::steady_clock::now() - begin;
            const std::uint64_t polls = component->get_scheduler_poll_count() - polls_before;
            component->record(
                "done " + std::to_string(calls) + " " + std::to_string(polls) + " " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        }
    };
    ONX::SmartPointer<TestInterface> iface = test_interface(component->start(true));
    ASSERT_TRUE(journal.wait_for_event("startup"));
    iface->run([&](TestComponent& c) {
        polls_before = c.get_scheduler_poll_count();
        begin = std::chrono::steady_clock::now();
        c.timer_create()->start_ms(1, true);
    });
    ASSERT_TRUE(journal.signal.wait_for([&] {
        for (const std::string& e : journal.events) {
            if (e.rfind("done", 0) == 0) {
                return true;
            }
        }
        return false;
    }));
    iface->stop();
    ASSERT_TRUE(journal.wait_until_destroyed());
    int polls = 0, elapsed_ms = 0;
    for (const std::string& e : journal.snapshot()) {
        if (e.rfind("done", 0) == 0) {
            ASSERT_EQ(std::sscanf(e.c_str(), "done %d %d %d", &calls, &polls, &elapsed_ms), 3);
        }
    }
    // Every period is accounted for, by a call or as missed.
    EXPECT_GE(elapsed_ms, 299);
    // Waking only every 5 ms would give at most about 60 calls.
    EXPECT_GE(calls, 100);
    // No busy loop: about one wake-up per call.
    EXPECT_LT(polls, 4 * 300);
}

}  // namespace
