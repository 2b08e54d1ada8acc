/*
 * Tests Poller registration, level- and edge-triggered reporting, refusals returned as error
 * numbers and the unit of the wait timeout, using a pipe or an eventfd. The fixture builds one
 * Poller per test, asserts it was created without error, opens a pipe, and closes whichever pipe
 * ends are still open afterwards. Its wait() asks for at most four ready entries in m_ready and
 * keeps only the count.
 */
#include "platform/Poller.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

using platform::Poller;

class PollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_poller.creation_error(), 0);
        ASSERT_EQ(::pipe(m_pipe), 0);
    }
    void TearDown() override {
        // A test that closes an end itself sets it to -1, so it is not closed a second time here.
        for (int fd : m_pipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    int wait(std::int64_t timeout_us) {
        int error = 0;
        // The error filled in by wait is dropped; tests look only at the count and m_ready.
        m_count = m_poller.wait(m_ready, 4, timeout_us, &error);
        return m_count;
    }

    Poller m_poller;
    int m_pipe[2] = {-1, -1};
    Poller::Ready m_ready[4] = {};
    int m_count = 0;
};

TEST_F(PollerTest, LevelTriggeredDescriptorsAreReportedWhileReady) {
    ASSERT_EQ(m_poller.add(m_pipe[0], Poller::READABLE, false), 0);
    // Registered with no events, the write end is never reported until modify asks for WRITABLE.
    ASSERT_EQ(m_poller.add(m_pipe[1], 0, false), 0);  // nothing asked
    EXPECT_EQ(wait(0), 0);
    ASSERT_EQ(::write(m_pipe[1], "x", 1), 1);
    // Level-triggered: the byte is never read, so the read end is reported again on the second
    // round.
    for (int round = 0; round < 2; ++round) {  // still unread: reported again
        ASSERT_EQ(wait(-1), 1);
        EXPECT_EQ(m_ready[0].fd, m_pipe[0]);
        EXPECT_EQ(m_ready[0].revents, Poller::READABLE);
    }
    ASSERT_EQ(m_poller.modify(m_pipe[1], Poller::WRITABLE, false), 0);
    // Two entries now: the read end still holds the byte and the write end is writable.
    EXPECT_EQ(wait(0), 2);
    ASSERT_EQ(m_poller.remove(m_pipe[0]), 0);
    ASSERT_EQ(wait(0), 1);
    EXPECT_EQ(m_ready[0].fd, m_pipe[1]);
    EXPECT_EQ(m_ready[0].revents, Poller::WRITABLE);
}

TEST_F(PollerTest, HangUpIsReportedWithoutBeingAsked) {
    ASSERT_EQ(m_poller.add(m_pipe[0], 0, false), 0);
    ::close(m_pipe[1]);
    m_pipe[1] = -1;
    ASSERT_EQ(wait(0), 1);
    // Only the HANGUP bit is checked, so other bits reported with it do not matter.
    EXPECT_NE(m_ready[0].revents & Poller::HANGUP, 0);
}

TEST_F(PollerTest, EdgeTriggeredEventIsReportedOncePerPost) {
    const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(event, 0);
    ASSERT_EQ(m_poller.add(event, Poller::READABLE, true), 0);
    const std::uint64_t one = 1;
    for (int post = 0; post < 3; ++post) {
        ASSERT_EQ(::write(event, &one, sizeof one), 8);
        // Edge-triggered: the eventfd counter is never read and stays readable, yet each post is
        // reported once and the next wait(0) finds nothing.
        ASSERT_EQ(wait(-1), 1);  // never read, yet every post is seen
        EXPECT_EQ(m_ready[0].fd, event);
        EXPECT_EQ(wait(0), 0);  // and only once
    }
    ::close(event);
}

TEST_F(PollerTest, RefusalsAreReportedAsErrorNumbers) {
    EXPECT_EQ(m_poller.remove(m_pipe[0]), ENOENT);  // never added
    // A negative descriptor is refused with EBADF, and a second add of the same one with EEXIST.
    EXPECT_EQ(m_poller.add(-1, Poller::READABLE, false), EBADF);
    ASSERT_EQ(m_poller.add(m_pipe[0], Poller::READABLE, false), 0);
    EXPECT_EQ(m_poller.add(m_pipe[0], Poller::READABLE, false), EEXIST);
}

TEST_F(PollerTest, TimeOutHasMicrosecondResolution) {
    ASSERT_EQ(m_poller.add(m_pipe[0], Poller::READABLE, false), 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(wait(1500), 0);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::microseconds(1500));
    // Taken as milliseconds, the wait would last 1.5 s.
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

}  // namespace
