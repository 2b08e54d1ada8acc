// The request hand-off between threads: no push is lost to a consumer that
// is about to sleep, a deferring thread's pushes wake it once at the
// release, and the consumer takes everything in push order.

#include "kpxapi/RequestHandOff.h"

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using KPXAPI::RequestHandOff;
using Clock = std::chrono::steady_clock;

// Every wait of these tests is bounded by this; a wake-up is lost when a take
// lasts it out.
constexpr int kWaitMs = 5000;

// Takes what is queued, woken before the bounded wait runs out.
bool woken_take(RequestHandOff<int>& queue, std::vector<int>* batch) {
    const auto began = Clock::now();
    const bool got = queue.take_all(batch, kWaitMs);
    return got && Clock::now() - began < std::chrono::milliseconds(kWaitMs);
}

void busy_wait_us(int us) {
    const auto until = Clock::now() + std::chrono::microseconds(us);
    while (Clock::now() < until) {
    }
}

bool wait_until_consumer_waits(RequestHandOff<int>& queue) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!queue.consumer_waiting()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Ping-pong through two hand-offs. The pauses before each push (none, within
// the consumer's look before sleeping, and past it) put pushes just before,
// during and after the consumer's decision to sleep.
TEST(RequestHandOffTest, PushToAConsumerAboutToSleepIsNeverLost) {
    RequestHandOff<int> there;
    RequestHandOff<int> back;
    constexpr int kRounds = 3000;
    static const int kPausesUs[] = {0, 0, 3, 0, 40, 0, 90, 0, 0, 130, 0, 300, 0, 20, 0, 700};
    constexpr int kPauses = sizeof(kPausesUs) / sizeof(kPausesUs[0]);
    std::thread echo([&] {
        std::vector<int> batch;
        for (int taken = 0; taken < kRounds;) {
            if (!woken_take(there, &batch)) {
                ADD_FAILURE() << "echo not woken after " << taken;
                back.push(-1, false);
                return;
            }
            for (int item : batch) {
                back.push(item, false);
                ++taken;
            }
        }
    });
    std::vector<int> batch;
    for (int round = 0; round < kRounds; ++round) {
        busy_wait_us(kPausesUs[round % kPauses]);
        there.push(round, false);
        if (!woken_take(back, &batch) || batch != std::vector<int>{round}) {
            ADD_FAILURE() << "round " << round << " not echoed alone";
            break;
        }
    }
    echo.join();
}

// Who pushes what, and whether that wakes a consumer waiting on the queue.
struct WakeCase {
    const char* name;
    bool deferrable;
    bool from_deferring_thread;
    bool wakes;
};

TEST(RequestHandOffTest, OnlyTheDeferringThreadsDeferrablePushesWaitForItsRelease) {
    static const WakeCase kCases[] = {
        {"deferrable from the deferring thread", true, true, false},
        {"not deferrable from the deferring thread", false, true, true},
        {"deferrable from another thread", true, false, true},
    };
    constexpr int kPushes = 50;
    for (const WakeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RequestHandOff<int> queue;
        std::promise<std::vector<int>> taken;
        std::future<std::vector<int>> first_batch = taken.get_future();
        // Waits longer than the test waits for it: a wake-up that never
        // comes is not covered up by the end of the wait.
        std::thread consumer([&] {
            std::vector<int> batch;
            queue.take_all(&batch, 2 * kWaitMs);
            taken.set_value(std::move(batch));
        });
        queue.defer_wakeups();
        EXPECT_TRUE(wait_until_consumer_waits(queue));
        auto push_all = [&] {
            for (int i = 0; i < kPushes; ++i) {
                queue.push(i, c.deferrable);
            }
        };
        if (c.from_deferring_thread) {
            push_all();
        } else {
            std::thread(push_all).join();
        }
        if (!c.wakes) {
            // A push that woke it would have cleared the mark.
            EXPECT_TRUE(queue.consumer_waiting());
            queue.release_wakeups();
        }
        const bool woken =
            first_batch.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
        EXPECT_TRUE(woken);
        if (woken && !c.wakes) {
            std::vector<int> all;
            for (int i = 0; i < kPushes; ++i) {
                all.push_back(i);
            }
            EXPECT_EQ(first_batch.get(), all) << "released once, taken at once";
        }
        consumer.join();
    }
}

// Several producers, one of them deferring and releasing now and then: the
// consumer gets every item once, each producer's in its order.
TEST(RequestHandOffTest, TakeAllGetsEveryItemInEachProducersOrder) {
    RequestHandOff<int> queue;
    constexpr int kProducers = 4;
    constexpr int kItems = 20000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            const bool deferring = p == 0;
            if (deferring) {
                queue.defer_wakeups();
            }
            for (int i = 0; i < kItems; ++i) {
                queue.push(p * kItems + i, true);
                if (deferring && i % 7 == 6) {
                    queue.release_wakeups();
                }
            }
            if (deferring) {
                queue.release_wakeups();
            }
        });
    }
    std::vector<int> next(kProducers, 0);
    std::vector<int> batch;
    int out_of_order = 0;
    for (int taken = 0; taken < kProducers * kItems;) {
        if (!woken_take(queue, &batch)) {
            ADD_FAILURE() << "not woken after " << taken;
            break;
        }
        for (int item : batch) {
            const int p = item / kItems;
            if (item % kItems != next[p]) {
                ++out_of_order;
            }
            next[p] = item % kItems + 1;
            ++taken;
        }
    }
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(next, std::vector<int>(kProducers, kItems));
    // The producers never wait.
    for (std::thread& producer : producers) {
        producer.join();
    }
}

// The event thread shows life after each wait, so a wait with nothing to take
// ends at its time, with nothing.
TEST(RequestHandOffTest, AWaitWithNothingQueuedEndsAtItsTimeEmpty) {
    RequestHandOff<int> queue;
    std::vector<int> batch{7};
    EXPECT_FALSE(queue.take_all(&batch, 20));
    EXPECT_TRUE(batch.empty());
    queue.push(1, false);
    EXPECT_TRUE(queue.take_all(&batch, 20));
    EXPECT_EQ(batch, std::vector<int>{1});
}

}  // namespace
