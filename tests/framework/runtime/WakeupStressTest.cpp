#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "tests/framework/runtime/TestComponent.h"

namespace {

using runtime_test::FakeClock;
using runtime_test::Journal;
using runtime_test::test_interface;
using runtime_test::TestComponent;
using runtime_test::TestInterface;
using Clock = std::chrono::steady_clock;

// A token handed back and forth between two loops by command, and a third
// thread that queues its own commands to both, each hand-off timed. Pauses
// of random length before each hand-off put it at every point of the
// receiving loop's spin and of its way to sleep, and the longer ones let the
// loops fall asleep and give up spinning. The loops' clock is set back by
// 10 s once they run, so their waits have no time limit worth the name: a
// lost notification shows as a hand-off that waits for seconds rather than
// for the 5 ms wake-up.
class WakeupStressTest : public ::testing::Test {
protected:
    WakeupStressTest() { runtime_test::ensure_log_manager(); }

    static constexpr int kHandOffs = 20000;
    static constexpr int kOutsideCommands = 4000;

    struct Relay {
        TestInterface* loops[2] = {nullptr, nullptr};
        // Touched only by the loop holding the token.
        std::mt19937 random{12345};
        int left = kHandOffs;
        std::atomic<std::int64_t> worst_us{0};
        std::atomic<int> outside_done{0};
        runtime_test::Signal done;
        bool finished = false;

        void note(Clock::time_point sent) {
            const std::int64_t took =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
            std::int64_t seen = worst_us.load();
            while (took > seen && !worst_us.compare_exchange_weak(seen, took)) {
            }
        }
        void hand_to(int to) {
            const Clock::time_point sent = Clock::now();
            loops[to]->run([this, to, sent](TestComponent&) { take(to, sent); });
        }
        void take(int at, Clock::time_point sent) {
            note(sent);
            if (--left == 0) {
                done.change([&] { finished = true; });
                return;
            }
            pause(random);
            hand_to(1 - at);
        }
    };

    // Mostly within the loops' spin, sometimes well past it.
    static void pause(std::mt19937& random) {
        const std::uint32_t roll = random() % 100;
        if (roll < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        const auto until = Clock::now() + std::chrono::microseconds(roll < 50 ? roll : 2 * roll);
        while (Clock::now() < until) {
        }
    }
};

TEST_F(WakeupStressTest, NoHandOffWaitsForTheWakeUpTimer) {
    FakeClock clock;
    Journal journals[2];
    Relay relay;
    ONX::SmartPointer<TestInterface> interfaces[2];
    for (int i = 0; i < 2; ++i) {
        auto* component = new TestComponent(i == 0 ? "Left" : "Right", journals[i]);
        component->set_time_source(clock);
        interfaces[i] = test_interface(component->start(true));
        ASSERT_TRUE(journals[i].wait_for_event("startup"));
        relay.loops[i] = interfaces[i].get();
    }
    clock.rewind_us(10000000);

    std::thread outside([&] {
        std::mt19937 random(678);
        for (int i = 0; i < kOutsideCommands; ++i) {
            const Clock::time_point sent = Clock::now();
            relay.loops[i % 2]->run_low([&relay, sent](TestComponent&) {
                relay.note(sent);
                relay.done.change([&relay] { relay.outside_done.fetch_add(1); });
            });
            pause(random);
        }
    });
    relay.hand_to(0);
    // Some seconds under a heavy load; a few lost notifications are enough
    // to miss the limit.
    EXPECT_TRUE(relay.done.wait_for([&] { return relay.finished; }, std::chrono::seconds(60)));
    outside.join();
    EXPECT_TRUE(relay.done.wait_for([&] { return relay.outside_done.load() == kOutsideCommands; }));
    EXPECT_LT(relay.worst_us.load(), 2000000) << "a hand-off waited for the time-out";
    // The token, if still going, is deleted unrun with the components.
    for (int i = 0; i < 2; ++i) {
        interfaces[i]->stop();
        ASSERT_TRUE(journals[i].wait_until_destroyed());
    }
}

}  // namespace
