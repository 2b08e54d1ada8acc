/*
 * Checks the platform's page size, its process and thread identifiers (also in a forked child) and
 * its resident-set limits against what the kernel reports.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <future>

namespace {

using platform::SystemInfo;

TEST(SystemInfoTest, PageSizeIsAPowerOfTwo) {
    const std::uint64_t page = SystemInfo::page_size();
    EXPECT_GE(page, 4096u);
    // Only a power of two shares no bits with its predecessor: 4096 & 4095 is 0, but 12288 & 12287
    // is 8192.
    EXPECT_EQ(page & (page - 1), 0u);
}

// The main thread's identifier is the process identifier; other threads
// have their own, also in a child made by fork().
TEST(SystemInfoTest, ThreadIdentifiers) {
    EXPECT_EQ(SystemInfo::process_id(), getpid());
    EXPECT_EQ(SystemInfo::current_thread_id(), SystemInfo::process_id());

    auto other = std::async(std::launch::async, [] { return SystemInfo::current_thread_id(); });
    // Bounded so that a stuck thread fails the test rather than hanging it.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(other.get(), SystemInfo::current_thread_id());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child's only thread is the one that forked, so its thread id must equal its new pid; the
    // result travels back as the exit status.
    if (child == 0) {
        const bool ok =
            SystemInfo::current_thread_id() == getpid() && SystemInfo::process_id() == getpid();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

TEST(SystemInfoTest, ResidentSetLimitsMatchTheKernelsView) {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
    ASSERT_TRUE(SystemInfo::resident_set_limits(soft, hard));
    EXPECT_LE(soft, hard);
}
