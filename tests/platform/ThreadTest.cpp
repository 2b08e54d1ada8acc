#include "platform/Thread.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Semaphore.h"

namespace {

void post_arg(void* arg) {
    static_cast<platform::Semaphore*>(arg)->post();
}

// Waits for a go signal, then returns.
void wait_for_go(void* arg) {
    static_cast<platform::Semaphore*>(arg)->wait();
}

TEST(PlatformThread, RunsFunctionWithArgumentAndJoins) {
    platform::Semaphore done;
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(post_arg, &done));
    EXPECT_TRUE(thread.joinable());
    EXPECT_EQ(0, thread.join());
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(1u, done.count());
    EXPECT_EQ(EINVAL, thread.join());
}

TEST(PlatformThread, TimedJoinReportsRunningThreadThenJoinsIt) {
    platform::Semaphore go;
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(wait_for_go, &go));
    EXPECT_EQ(ETIMEDOUT, thread.join(20));
    EXPECT_TRUE(thread.joinable());
    go.post();
    EXPECT_EQ(0, thread.join(60000));
    EXPECT_FALSE(thread.joinable());
}

TEST(PlatformThread, StartsOnceAndRefusesMissingFunction) {
    platform::Thread none;
    EXPECT_EQ(EINVAL, none.start(nullptr, nullptr));
    EXPECT_EQ(EINVAL, none.detach());
    EXPECT_EQ(EINVAL, none.set_nice(0));
    EXPECT_EQ(EINVAL, none.set_affinity(1));

    platform::Semaphore go;
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(wait_for_go, &go));
    EXPECT_EQ(EINVAL, thread.start(wait_for_go, &go));
    go.post();
    EXPECT_EQ(0, thread.join());
}

TEST(PlatformThread, NiceAndAffinityApplyToTheThread) {
    platform::Semaphore go;
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(wait_for_go, &go));
    // Lowering the priority is always allowed.
    ASSERT_EQ(0, thread.set_nice(5));
    int nice = 0;
    ASSERT_EQ(0, thread.get_nice(&nice));
    EXPECT_EQ(5, nice);
    EXPECT_EQ(0, thread.set_affinity(1));
    EXPECT_NE(0, thread.set_affinity(0));  // no processor at all
    go.post();
    EXPECT_EQ(0, thread.join());
}

TEST(PlatformThread, DetachedThreadRunsToTheEnd) {
    platform::Semaphore done;
    {
        platform::Thread thread;
        ASSERT_EQ(0, thread.start(post_arg, &done));
        // Leaving the scope detaches it.
    }
    EXPECT_TRUE(done.wait(60000));
}

}  // namespace
