/*
 * Tests platform::Semaphore: counting up to a maximum, a timed wait, and the static wait_any and
 * wait_all over a set of three. In the last two tests a platform::Thread posts from another thread
 * to wake a wait blocked with kInfinite, and the thread is joined after the wait returns.
 */
#include "platform/Semaphore.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Thread.h"

namespace {

typedef std::chrono::steady_clock Clock;

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(PlatformSemaphore, CountsUpToItsMaximum) {
    // Starts at 0 with a maximum of 1, so a second post returns false and adds nothing.
    platform::Semaphore event(0, 1);
    EXPECT_TRUE(event.post());
    EXPECT_FALSE(event.post());  // still set, not counted twice
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));

    // The one-argument form starts at a count of 2, so only two waits of 0 ms succeed.
    platform::Semaphore counting(2);
    EXPECT_TRUE(counting.wait(0));
    EXPECT_TRUE(counting.wait(0));
    EXPECT_FALSE(counting.wait(0));
}

TEST(PlatformSemaphore, WaitTimesOutAfterItsTime) {
    platform::Semaphore sem;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(sem.wait(30));
    // Only a lower bound is checked, since a wait may return late but not early.
    EXPECT_GE(elapsed_ms(start), 30);
}

void post_arg(void* arg) {
    static_cast<platform::Semaphore*>(arg)->post();
}

TEST(PlatformSemaphore, WaitAnyTakesTheSignalledOne) {
    platform::Semaphore a, b, c;
    platform::Semaphore* set[] = {&a, &b, &c};
    EXPECT_EQ(-1, platform::Semaphore::wait_any(set, 3, 10));
    c.post();
    b.post();
    // Returns the lowest signalled index, taking one count: b at 1 before c at 2, then nothing is
    // left.
    EXPECT_EQ(1, platform::Semaphore::wait_any(set, 3, 0));
    EXPECT_EQ(2, platform::Semaphore::wait_any(set, 3, 0));
    EXPECT_EQ(-1, platform::Semaphore::wait_any(set, 3, 0));

    // A post from another thread wakes a waiting wait_any.
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(post_arg, &c));
    // c is the only one the thread posts, so the index is 2.
    EXPECT_EQ(2, platform::Semaphore::wait_any(set, 3, platform::Semaphore::kInfinite));
    EXPECT_EQ(0, thread.join());
}

struct AllPoster {
    platform::Semaphore* sems[3];
};

void post_each(void* arg) {
    for (platform::Semaphore* s : static_cast<AllPoster*>(arg)->sems) {
        s->post();
    }
}

TEST(PlatformSemaphore, WaitAllTakesOnlyWhenEveryOneIsSignalled) {
    platform::Semaphore a, b, c;
    platform::Semaphore* set[] = {&a, &b, &c};
    a.post();
    b.post();
    // c has no count, so wait_all times out after 10 ms and takes nothing from a or b.
    EXPECT_FALSE(platform::Semaphore::wait_all(set, 3, 10));
    EXPECT_EQ(1u, a.count());  // nothing taken
    EXPECT_EQ(1u, b.count());

    // c is posted first, so wait_all must wait until a and b are posted too.
    AllPoster poster{{&c, &a, &b}};
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(post_each, &poster));
    EXPECT_TRUE(platform::Semaphore::wait_all(set, 3, platform::Semaphore::kInfinite));
    EXPECT_EQ(0, thread.join());
    // Two of each were posted in total; one of each was taken.
    EXPECT_EQ(1u, a.count());
    EXPECT_EQ(1u, b.count());
    // After the wait a and b have 1 each (two posts, one taken) and c has 0.
    EXPECT_EQ(0u, c.count());
}

}  // namespace
