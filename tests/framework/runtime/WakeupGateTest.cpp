/*
 * Checks a gate that tells notifiers whether to post a semaphore to wake a loop, and tells the
 * loop whether it may block. The first test replays fixed call sequences on fresh gates and checks
 * each answer. The second runs producers against a loop that follows the real protocol: take,
 * drain, enter_sleep, block on the semaphore only when allowed, then leave_sleep. The cases show
 * that only the first notify after enter_sleep returns true, that a pending notification makes
 * enter_sleep return false, and that take returns true once per notification.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/WakeupGate.h"
#include "platform/Semaphore.h"

namespace {

using ONX::WakeupGate;

// What each call answers, in order, on one gate.
TEST(WakeupGateTest, PostsOnlyForTheFirstNotificationOfASleepingLoop) {
    // LEAVE returns nothing, so its expected answer is always false.
    enum Step { NOTIFY, ENTER, LEAVE, TAKE };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, bool>> steps;
    };
    const Case cases[] = {
        {"awake loop: no post, the loop takes it",
         {{NOTIFY, false}, {NOTIFY, false}, {TAKE, true}, {TAKE, false}}},
        {"sleeping loop: one post, then none until taken",
         {{ENTER, true}, {NOTIFY, true}, {NOTIFY, false}, {LEAVE, false}, {TAKE, true}}},
        {"notified before the sleep: the loop must not block",
         {{NOTIFY, false}, {ENTER, false}, {LEAVE, false}, {TAKE, true}, {ENTER, true}}},
        {"taken: the next sleep posts again",
         {{ENTER, true},
          {NOTIFY, true},
          {LEAVE, false},
          {TAKE, true},
          {ENTER, true},
          {NOTIFY, true}}},
        {"woken loop: a later notification does not post",
         {{ENTER, true}, {LEAVE, false}, {NOTIFY, false}, {TAKE, true}}},
    };
    for (const Case& c : cases) {
        // Each case starts on a fresh gate, so no case sees another's notification.
        WakeupGate gate;
        int index = 0;
        for (const auto& step : c.steps) {
            bool answer = false;
            switch (step.first) {
                case NOTIFY:
                    answer = gate.notify();
                    break;
                case ENTER:
                    answer = gate.enter_sleep();
                    break;
                case LEAVE:
                    gate.leave_sleep();
                    break;
                case TAKE:
                    answer = gate.take();
                    break;
            }
            // The step index locates the failing call, for example step 1 (ENTER) in "notified
            // before the sleep", where enter_sleep must return false.
            EXPECT_EQ(step.second, answer) << c.name << ", step " << index;
            ++index;
        }
    }
}

// Producers hand work to a loop that blocks without a time limit whenever the
// gate lets it, so a lost wake-up leaves work waiting while the loop sleeps.
// Each producer waits for its item before the next, so the loop goes to sleep
// between most items and the race between sleeping and notifying is run
// through many times. The loop's wait is bounded only to end the test.
TEST(WakeupGateTest, NoWakeUpIsLostBetweenSleepingAndNotifying) {
    constexpr int kProducers = 4;
    constexpr int kItems = 20000;
    constexpr std::uint32_t kStuckMs = 5000;
    WakeupGate gate;
    platform::Semaphore wakeup;
    // queued holds items not yet seen by the loop; done holds items it consumed, which each
    // producer waits on.
    std::atomic<int> queued[kProducers] = {};
    std::atomic<int> done[kProducers] = {};
    std::atomic<bool> stuck{false};
    std::atomic<bool> quit{false};

    std::thread loop([&] {
        int total = 0;
        while (total < kProducers * kItems && !quit.load()) {
            // take comes before the drain, so a notify that lands after the drain stays pending
            // and makes enter_sleep return false, as in the table's third case.
            gate.take();
            bool took = false;
            for (int p = 0; p < kProducers; ++p) {
                const int n = queued[p].exchange(0);
                if (n != 0) {
                    done[p].fetch_add(n);
                    total += n;
                    took = true;
                }
            }
            // After draining work the loop goes round again without blocking; a false enter_sleep
            // means a notification arrived since take, so blocking could miss it.
            if (took || !gate.enter_sleep()) {
                gate.leave_sleep();
                continue;
            }
            // A time-out while items are still queued means a notification never posted, so the
            // run is flagged stuck and every thread stops.
            if (!wakeup.wait(kStuckMs)) {
                bool waiting = false;
                for (int p = 0; p < kProducers; ++p) {
                    waiting = waiting || queued[p].load() != 0;
                }
                if (waiting) {
                    stuck = true;
                    quit = true;
                }
            }
            gate.leave_sleep();
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kItems && !quit.load(); ++i) {
                queued[p].fetch_add(1);
                // A second notify before take returns false, so a sleeping loop gets one post, not
                // one per item.
                if (gate.notify()) {
                    wakeup.post();
                }
                // Waiting for each item keeps the loop going idle between items, which repeats the
                // sleep and notify race thousands of times.
                while (done[p].load() < i && !quit.load()) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (std::thread& t : producers) {
        t.join();
    }
    quit = true;
    // Producers may have finished while the loop sleeps; this post wakes it so it sees quit and
    // join returns.
    wakeup.post();
    loop.join();
    EXPECT_FALSE(stuck.load()) << "work waited while the loop slept";
    for (int p = 0; p < kProducers; ++p) {
        EXPECT_EQ(kItems, done[p].load()) << "producer " << p;
    }
}

}  // namespace
