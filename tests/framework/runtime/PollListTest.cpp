/*
 * Exercises PollList, a table of at most a fixed number of waited-on descriptors: a socket entry
 * is keyed by its socket number, and a plain entry (NO_SOCKET) by its handle. Each entry keeps
 * requested event flags, the consumer from its first registration, pending results, and the
 * read/write interest derived for the wait. A second interest on a listed socket merges into its
 * entry. Removing the last interest drops the entry, and the last entry moves into the gap.
 * Overflow or NO_HANDLE throws and logs, and wait() reports ready entries. The file also checks
 * that current_time_us never decreases.
 */
#include "framework/PollList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "framework/SchedulerExceptions.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using ONX::PollList;
using platform::Poller;

// Members are built in declaration order, so m_log_ready sets up the log manager before m_list
// exists and can log.
class PollListTest : public ::testing::Test {
protected:
    // What the wait asks of the entry's descriptor.
    short asked(int index) { return m_list.wait_events(index); }

    runtime_test::LogReady m_log_ready;
    // Used only as an identity that consumer() and delete_consumer() compare against.
    ONX::CommandConsumer* const m_owner = reinterpret_cast<ONX::CommandConsumer*>(0x1000);
    // A capacity of 4, which the full-list test fills exactly.
    PollList m_list{4};
};

// Index 0 holds the notifier and index 1 holds socket 7, so the second add of socket 7 must reuse
// index 1 rather than take index 2.
TEST_F(PollListTest, InterestsOfOneSocketShareItsEntry) {
    m_list.add_event(PollList::NO_SOCKET, 50, PollList::POLL_READ, nullptr);  // a notifier
    m_list.add_event(7, 7, PollList::POLL_READ, nullptr);
    m_list.add_event(7, 7, PollList::POLL_WRITE, m_owner);
    ASSERT_EQ(m_list.get_no_fds(), 2);
    EXPECT_EQ(m_list.entry(1).events, PollList::FLAG_RDNORM | PollList::FLAG_WRNORM);
    EXPECT_EQ(m_list.consumer(1), nullptr);  // the first registration's consumer stays
    EXPECT_EQ(asked(0), Poller::READABLE);
    EXPECT_EQ(asked(1), Poller::READABLE | Poller::WRITABLE);

    // Dropping READ from the merged entry leaves only WRITE asked of the wait.
    m_list.delete_event(7, PollList::POLL_READ, PollList::NO_HANDLE);
    EXPECT_EQ(asked(1), Poller::WRITABLE);
    // An interest that is not requested changes nothing.
    m_list.delete_event(7, PollList::POLL_CONNECT, PollList::NO_HANDLE);
    EXPECT_EQ(m_list.entry(1).events, PollList::FLAG_WRNORM);
    // Removing the last remaining interest removes the whole entry, so only the notifier remains.
    m_list.delete_event(7, PollList::POLL_WRITE, PollList::NO_HANDLE);
    EXPECT_EQ(m_list.get_no_fds(), 1);
}

// Each case adds and then removes one interest, so every round starts from an empty list at index
// 0.
TEST_F(PollListTest, WaitInterestFollowsTheRequestedFlags) {
    struct Case {
        PollList::POLL_TYPES type;
        short expected;
    };
    const Case cases[] = {
        {PollList::POLL_READ, Poller::READABLE},
        {PollList::POLL_WRITE, Poller::WRITABLE},
        {PollList::POLL_ERROR, 0},  // errors are reported whatever is asked
        // An accept; the end of a connect comes through the write interest.
        {PollList::POLL_CONNECT, Poller::READABLE},
    };
    for (const Case& c : cases) {
        m_list.add_event(9, 9, c.type, nullptr);
        EXPECT_EQ(asked(0), c.expected) << c.type;
        // The stored flags are exactly the table row for the type, whatever the wait is asked.
        EXPECT_EQ(m_list.entry(0).events, PollList::m_poll_type[c.type]);
        m_list.delete_event(9, c.type, PollList::NO_HANDLE);
        EXPECT_EQ(m_list.get_no_fds(), 0);
    }
}

// Traced: entries [50, 11, 12] become [50, 12] when 11 at index 1 is removed. The moved entry must
// bring its handle, consumer, pending revents and wait interest along.
TEST_F(PollListTest, RemovingAMiddleEntryMovesTheLastIntoItsPlace) {
    m_list.add_event(PollList::NO_SOCKET, 50, PollList::POLL_READ, nullptr);
    m_list.add_event(11, 11, PollList::POLL_READ, nullptr);
    m_list.add_event(12, 12, PollList::POLL_WRITE, m_owner);
    // A pending result is set beforehand so the move is seen to carry it.
    m_list.entry(2).revents = PollList::FLAG_WRNORM;
    m_list.delete_event(11, PollList::POLL_READ, PollList::NO_HANDLE);
    ASSERT_EQ(m_list.get_no_fds(), 2);
    EXPECT_EQ(m_list.entry(1).socket, 12);
    EXPECT_EQ(m_list.handle(1), 12);
    EXPECT_EQ(m_list.consumer(1), m_owner);
    EXPECT_EQ(m_list.entry(1).revents, PollList::FLAG_WRNORM);
    EXPECT_EQ(asked(1), Poller::WRITABLE);

    // Removing the last entry leaves the others where they are.
    m_list.delete_event(12, PollList::POLL_WRITE, PollList::NO_HANDLE);
    EXPECT_EQ(m_list.get_no_fds(), 1);
    EXPECT_EQ(m_list.handle(0), 50);
    // An unknown socket or handle is ignored.
    m_list.delete_event(99, PollList::POLL_READ, PollList::NO_HANDLE);
    // A plain handle that is not listed is ignored just like an unknown socket.
    m_list.delete_event(PollList::NO_SOCKET, PollList::POLL_READ, 98);
    EXPECT_EQ(m_list.get_no_fds(), 1);
}

// With no socket number, delete_event matches on the handle argument instead.
TEST_F(PollListTest, PlainHandlesAreFoundByHandle) {
    m_list.add_event(PollList::NO_SOCKET, 50, PollList::POLL_READ, nullptr);
    m_list.add_event(PollList::NO_SOCKET, 51, PollList::POLL_READ, m_owner);
    m_list.delete_event(PollList::NO_SOCKET, PollList::POLL_READ, 50);
    ASSERT_EQ(m_list.get_no_fds(), 1);
    EXPECT_EQ(m_list.handle(0), 51);
}

// Sockets 20 to 23 fill all four slots, so socket 24 would need a fifth.
TEST_F(PollListTest, FullListAndInvalidHandleAreRefused) {
    for (int fd = 20; fd < 24; ++fd) {
        m_list.add_event(fd, fd, PollList::POLL_READ, nullptr);
    }
    EXPECT_THROW(m_list.add_event(24, 24, PollList::POLL_READ, nullptr), ONX::PollListFDException);
    EXPECT_EQ(runtime_test::count_log_lines(
                  {"10539",
                   "Maximum number of File descriptors/handles added already: 4 "
                   "Cannot add more."}),
              1);
    // A further interest of a listed handle still fits.
    m_list.add_event(20, 20, PollList::POLL_WRITE, nullptr);
    EXPECT_EQ(m_list.get_no_fds(), 4);
    // The list is still full here, yet the handle exception is the one expected, so the handle is
    // checked before the capacity.
    EXPECT_THROW(m_list.add_event(5, PollList::NO_HANDLE, PollList::POLL_READ, nullptr),
                 ONX::PollListHandleException);
    EXPECT_EQ(
        runtime_test::count_log_lines({"10557", "Invalid handle when registering socket or link"}),
        1);
}

// Traced: [50, 30, 31, 32] loses 30 and 32, both owned by m_owner, one a socket and one a plain
// handle, leaving [50, 31] in that order.
TEST_F(PollListTest, DeleteConsumerRemovesOnlyItsEntries) {
    auto* other = reinterpret_cast<ONX::CommandConsumer*>(0x2000);
    m_list.add_event(PollList::NO_SOCKET, 50, PollList::POLL_READ, nullptr);
    m_list.add_event(30, 30, PollList::POLL_READ, m_owner);
    m_list.add_event(31, 31, PollList::POLL_READ, other);
    m_list.add_event(PollList::NO_SOCKET, 32, PollList::POLL_READ, m_owner);
    m_list.delete_consumer(m_owner);
    ASSERT_EQ(m_list.get_no_fds(), 2);
    EXPECT_EQ(m_list.handle(0), 50);
    EXPECT_EQ(m_list.handle(1), 31);
}

// The stale entry for the closed descriptor is never deleted, and the wait must still report the
// new pipe on the same number as readable.
TEST_F(PollListTest, ADescriptorReopenedUnderTheSameNumberIsWaitedOn) {
    int first[2];
    ASSERT_EQ(::pipe(first), 0);
    m_list.add_event(PollList::NO_SOCKET, first[0], PollList::POLL_READ, m_owner);
    // Closed without being removed; the next pipe takes the same numbers.
    ::close(first[0]);
    ::close(first[1]);
    int second[2];
    ASSERT_EQ(::pipe(second), 0);
    // The test only means something if the kernel reused the number.
    ASSERT_EQ(second[0], first[0]);
    m_list.add_event(PollList::NO_SOCKET, second[0], PollList::POLL_READ, m_owner);
    ASSERT_EQ(::write(second[1], "x", 1), 1);
    int error = 0;
    EXPECT_EQ(m_list.wait(1000000, &error), 1);
    EXPECT_EQ(m_list.wait_revents(0), Poller::READABLE);
    ::close(second[0]);
    ::close(second[1]);
}

// wait(0) returns at once. The empty read end is not ready and the write end is, so exactly one
// entry is reported.
TEST_F(PollListTest, WaitReportsTheReadyEntries) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    m_list.add_event(PollList::NO_SOCKET, pipe_fds[0], PollList::POLL_READ, m_owner);
    m_list.add_event(pipe_fds[1], pipe_fds[1], PollList::POLL_WRITE, m_owner);
    int error = 0;
    EXPECT_EQ(m_list.wait(0, &error), 1);
    EXPECT_EQ(m_list.wait_revents(0), 0);
    EXPECT_EQ(m_list.wait_revents(1), Poller::WRITABLE);
    m_list.delete_event(pipe_fds[1], PollList::POLL_WRITE, PollList::NO_HANDLE);
    EXPECT_EQ(m_list.wait(0, &error), 0);  // nothing asked of what was removed
    // clearall drops every entry, so the data written next is not reported.
    m_list.clearall();
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    EXPECT_EQ(m_list.wait(0, &error), 0);  // nor of a cleared list
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

// Ten thousand back-to-back reads must each be at least the previous one.
TEST(CurrentTimeTest, NeverGoesBackwards) {
    std::uint64_t last = ONX::current_time_us();
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t now = ONX::current_time_us();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
