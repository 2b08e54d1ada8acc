#include "platform/Poller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace {

using platform::Poller;
using platform::PollRecord;

class PollerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(m_pipe), 0); }
    void TearDown() override {
        for (int fd : m_pipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    int m_pipe[2] = {-1, -1};
};

TEST_F(PollerTest, ReportsOnlyTheReadyDescriptors) {
    ASSERT_EQ(::write(m_pipe[1], "x", 1), 1);
    PollRecord records[] = {{m_pipe[0], Poller::READABLE, 0x7f},
                            {m_pipe[1], Poller::READABLE, 0x7f},
                            {-1, Poller::READABLE, 0x7f}};
    int error = 0;
    EXPECT_EQ(Poller::wait(records, 3, -1, &error), 1);
    EXPECT_EQ(records[0].revents, Poller::READABLE);
    EXPECT_EQ(records[1].revents, 0);  // the write end is never readable
    EXPECT_EQ(records[2].revents, 0);  // negative descriptors are skipped
}

TEST_F(PollerTest, WritableAndHangupAreReported) {
    PollRecord record{m_pipe[1], Poller::WRITABLE, 0};
    int error = 0;
    EXPECT_EQ(Poller::wait(&record, 1, 0, &error), 1);
    EXPECT_EQ(record.revents, Poller::WRITABLE);

    ::close(m_pipe[1]);
    m_pipe[1] = -1;
    PollRecord read_end{m_pipe[0], Poller::READABLE, 0};
    EXPECT_EQ(Poller::wait(&read_end, 1, 0, &error), 1);
    EXPECT_NE(read_end.revents & Poller::HANGUP, 0);
}

TEST_F(PollerTest, TimeOutHasMicrosecondResolution) {
    PollRecord record{m_pipe[0], Poller::READABLE, 0};
    int error = 0;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Poller::wait(&record, 1, 1500, &error), 0);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::microseconds(1500));
    // A wait that rounded to whole milliseconds would still be under 2 s; a
    // wait that took the value as milliseconds would take 1.5 s.
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(record.revents, 0);
}

}  // namespace
