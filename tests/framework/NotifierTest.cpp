/*
 * Tests ONX::Notifier, an event whose handle can be polled: post makes the handle readable, clear
 * makes it unreadable again, and polling leaves the state unchanged. Readiness is seen only
 * through poll on get_handle. The death test checks the exception and its text when the event
 * cannot be created.
 */
#include "framework/Notifier.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <cerrno>
#include <cstdio>
#include <future>
#include <sstream>

#include "framework/LockExceptions.h"

namespace {

using ONX::Notifier;

// Whether the notifier's handle is ready within timeout_ms.
bool ready(const Notifier& n, int timeout_ms = 0) {
    pollfd p{n.get_handle(), POLLIN, 0};
    // The default timeout of 0 makes poll return at once, so the state is sampled without waiting.
    const int rc = poll(&p, 1, timeout_ms);
    return rc == 1 && (p.revents & POLLIN) != 0;
}

TEST(NotifierTest, ManualReset) {
    Notifier n;
    EXPECT_FALSE(ready(n));
    n.post();
    EXPECT_TRUE(ready(n));
    EXPECT_TRUE(ready(n)) << "a wait does not reset the event";
    n.post();
    n.clear();
    EXPECT_FALSE(ready(n)) << "posted twice, cleared once";
    n.clear();
    EXPECT_FALSE(ready(n));
}

TEST(NotifierTest, UnnamedNotifiersAreIndependent) {
    Notifier a(nullptr);
    Notifier b;
    // The two constructions give distinct handles, and posting one leaves the other not ready.
    EXPECT_NE(a.get_handle(), b.get_handle());
    a.post();
    EXPECT_TRUE(ready(a));
    EXPECT_FALSE(ready(b));
    b.post();
    a.clear();
    EXPECT_FALSE(ready(a));
    EXPECT_TRUE(ready(b));
}

TEST(NotifierTest, PostFromAnotherThreadWakesAPoll) {
    Notifier n;
    auto waiter = std::async(std::launch::async, [&n] { return ready(n, 30000); });
    auto poster = std::async(std::launch::async, [&n] { n.post(); });
    poster.get();
    // The 40-second bound is longer than the waiter's 30-second poll, so a waiter that is never
    // woken still finishes, and the failure shows in the check below.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(40)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(NotifierDeathTest, CreationFailureCarriesTheSystemError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The sanitizers' type checks need a descriptor of their own the
            // first time they meet a type; let them meet it now.
            std::ostringstream warm;
            warm << ONX::CreateEventException("x", 1, 1);
            // No descriptor left for the event.
            rlimit none = {};
            setrlimit(RLIMIT_NOFILE, &none);
            try {
                Notifier n;
            } catch (const ONX::CreateEventException& e) {
                std::ostringstream text;
                text << e;
                std::fputs(text.str().c_str(), stderr);
                // The exit status separates outcomes: 0 for the expected EMFILE code, 1 for any
                // other code, and 2 below if construction did not throw.
                std::_Exit(e.get_code() == EMFILE ? 0 : 1);
            }
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(0),
        "CreateEventException : A call to CreateEvent has failed FILE: framework/Notifier.cpp "
        "LINE: [0-9]+ CODE: 24");
}

}  // namespace
