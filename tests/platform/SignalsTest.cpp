#include "platform/Signals.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <thread>

#include "platform/EventFd.h"

namespace {

using platform::EventFd;
using platform::Signals;

// The wait ends on either descriptor and on nothing else; a SIGTERM is taken
// once. No thread exists before the Signals, so none takes the signal.
TEST(SignalsTest, WaitStopEndsOnTheSignalOrOnTheEnd) {
    Signals stop;
    ASSERT_EQ(stop.error(), 0);
    EventFd end;
    ASSERT_EQ(end.open(), 0);

    ASSERT_EQ(end.set(), 0);
    EXPECT_FALSE(stop.wait_stop(end));
    ASSERT_EQ(end.reset(), 0);

    // Blocked in this thread: pending until taken.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
    EXPECT_TRUE(stop.wait_stop(end));
    EXPECT_FALSE(stop.take_stop());

    // The end set while the wait blocks wakes it.
    std::thread setter([&end] { EXPECT_EQ(end.set(), 0); });
    EXPECT_FALSE(stop.wait_stop(end));
    setter.join();
}

// A SIGTERM sent to one waiting thread ends that thread's wait, taken there:
// nothing is left pending for the others.
TEST(SignalsTest, SendStopEndsTheWaitOfThatThread) {
    Signals stop;
    ASSERT_EQ(stop.error(), 0);
    EventFd end;
    ASSERT_EQ(end.open(), 0);
    bool taken = false;
    std::thread waiter([&] { taken = stop.wait_stop(end); });
    EXPECT_EQ(Signals::send_stop(waiter), 0);
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(stop.take_stop());
}

}  // namespace
