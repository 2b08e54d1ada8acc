#include "platform/Thread.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

// The calling thread's scheduler entry, shown only by kernels built with
// scheduler debugging.
const char kOwnSched[] = "/proc/thread-self/sched";

// A value of the calling thread's scheduler entry ("se.slice", "prio"), or
// -1 when the kernel shows none.
long long own_sched_value(const std::string& name) {
    std::ifstream in(kOwnSched);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::string colon;
        long long value = -1;
        if (fields >> key >> colon >> value && key == name && colon == ":") {
            return value;
        }
    }
    return -1;
}

// Whether the running kernel takes a fair thread's turn length from
// sched_setattr (6.12 and later); older ones accept and ignore it.
bool kernel_takes_turn_lengths() {
    utsname name{};
    int major = 0;
    int minor = 0;
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 12));
}

// The probe thread sets its turn, reports, waits while the test reads its
// niceness from outside, then gives the default back and reports again.
struct SliceProbe {
    platform::Semaphore go;
    platform::Semaphore set_done;
    platform::Semaphore reset_go;
    bool sched_shown = false;
    int set_rc = -1;
    long long slice_ns = -1;
    long long prio = -1;
    int reset_rc = -1;
    long long reset_slice_ns = -1;
};

void set_slice(void* arg) {
    SliceProbe& probe = *static_cast<SliceProbe*>(arg);
    probe.go.wait();
    probe.sched_shown = std::ifstream(kOwnSched).is_open();
    probe.set_rc = platform::Thread::set_current_slice_us(100);
    probe.slice_ns = own_sched_value("se.slice");
    probe.prio = own_sched_value("prio");
    probe.set_done.post();
    probe.reset_go.wait();
    probe.reset_rc = platform::Thread::set_current_slice_us(0);
    probe.reset_slice_ns = own_sched_value("se.slice");
}

// The turn asked for applies to the calling thread and leaves its niceness
// as it was; 0 gives the default back. The niceness is read through the
// thread's handle on every kernel; the turn length itself only where the
// kernel shows the thread's scheduler entry and takes turn lengths.
TEST(PlatformThread, ShortTurnsKeepTheThreadsNiceness) {
    SliceProbe probe;
    platform::Thread thread;
    ASSERT_EQ(0, thread.start(set_slice, &probe));
    ASSERT_EQ(0, thread.set_nice(5));
    probe.go.post();
    ASSERT_TRUE(probe.set_done.wait(60000));
    int nice = 0;
    EXPECT_EQ(0, thread.get_nice(&nice));
    EXPECT_EQ(5, nice) << "niceness kept by the short turn";
    probe.reset_go.post();
    ASSERT_EQ(0, thread.join());
    EXPECT_EQ(0, probe.set_rc);
    EXPECT_EQ(0, probe.reset_rc);
    if (!probe.sched_shown) {
        GTEST_SKIP() << kOwnSched << " is absent (kernel without scheduler debugging)";
    }
    EXPECT_EQ(125, probe.prio) << "niceness 5 kept";
    if (probe.slice_ns == -1 || !kernel_takes_turn_lengths()) {
        GTEST_SKIP() << "the kernel knows no turn length of its own per thread";
    }
    EXPECT_EQ(100000, probe.slice_ns);
    EXPECT_NE(100000, probe.reset_slice_ns);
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
