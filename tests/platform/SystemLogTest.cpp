/*
 * Runs SystemLog::information in a child whose /dev/log is a SyslogCapture socket, and checks the
 * tag, pid, text and priority received. It also checks that errno survives a call both with and
 * without a listener.
 */
#include "platform/SystemLog.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/platform/SyslogCapture.h"

namespace {

TEST(SystemLogTest, WritesInformationRecordTaggedWithIdentAndPid) {
    kpxtest::SyslogCapture capture;
    if (!capture.available())
        GTEST_SKIP() << "no mount namespace to redirect /dev/log";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!capture.redirect_in_child())
            _exit(2);
        // An arbitrary errno value; exit status 3 reports that the call changed it.
        errno = 42;
        platform::SystemLog::information("FIRST_ID", "one record");
        int kept = errno;
        // The % and quotes check that the text arrives verbatim rather than being treated as a
        // format string.
        platform::SystemLog::information("SECOND-ID", "line with % and \"quotes\"");
        _exit(kept == 42 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: redirect failed, 3: errno not kept";

    // The child has already been reaped, so both datagrams are queued and drain only collects
    // them.
    capture.drain();
    const std::string pid = std::to_string(child);
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0], "FIRST_ID[" + pid + "]: one record");
    EXPECT_EQ(capture.records()[1], "SECOND-ID[" + pid + "]: line with % and \"quotes\"");
    // Facility daemon (3), level info (6).
    EXPECT_EQ(capture.priorities()[0], 3 * 8 + 6);
}

TEST(SystemLogTest, MissingSyslogDaemonIsNotAnError) {
    // Outside the capture namespace there may be no /dev/log at all; the
    // record is lost and the caller goes on with errno unchanged.
    errno = 7;
    platform::SystemLog::information("NO_IDENT", "nobody listens");
    EXPECT_EQ(errno, 7);
}

}  // namespace
