// The thread monitor's status lines and recovery alarms, on a clock the test
// moves by hand.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/KPXClient/LogDumpWindow.h"
#include "src/KPXClient/ThreadMonitor.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::ThreadMonitor;

// Fake clock in seconds, handed to ThreadMonitor through test_clock. Tests move time by adding to
// it, and SetUp puts it back because each test changes it.
std::int64_t g_seconds = 1000000;
std::int64_t test_clock() {
    return g_seconds;
}

class ClientThreadMonitorTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        g_seconds = 1000000;
    }
    // The numbered and status lines written since the last call, one string
    // each (a record's continuation lines joined with "|").
    std::vector<std::string> lines() {
        // Records must be flushed to disk before new_lines() can see them.
        manager_->disk_flush();
        std::vector<std::string> out;
        for (const std::string& line : new_lines()) {
            out.push_back(line);
        }
        return out;
    }
    // Searches the whole log, not just the lines written since the last call, so a match can come
    // from an earlier check.
    bool logged(const std::string& text) {
        manager_->disk_flush();
        return log_text().find(text) != std::string::npos;
    }
};

TEST_F(ClientThreadMonitorTest, FailedFromNinetySecondsWithAGrowingCount) {
    ThreadMonitor monitor(&test_clock);
    struct Cycle {
        std::int64_t advance;
        const char* expected;
    };
    // Elapsed times since the monitor was built are 0, 89, 90 and 200 seconds. A thread is still
    // "Good" at 89 and "Failed" from 90.
    const Cycle cycles[] = {
        {0, "Good: CIF Thread"},
        {89, "Good: API Receiving Thread"},
        {1, "Failed: CIF Thread, Failure Count: 1"},
        {110, "Failed: API Sending Thread, Failure Count: 2"},
    };
    for (const Cycle& c : cycles) {
        g_seconds += c.advance;
        monitor.check_once();
        EXPECT_TRUE(logged(c.expected)) << c.expected;
    }
    // The critical alarm is logged once any thread has been reported failed.
    EXPECT_TRUE(logged("CRI_90508"));
}

TEST_F(ClientThreadMonitorTest, HeartbeatAfterMoreThanNinetySecondsRaisesTheClear) {
    ThreadMonitor monitor(&test_clock);
    // A heartbeat exactly 90 seconds after the last one raises no clear. The next heartbeat, 181
    // seconds in, does raise one for its own thread only.
    g_seconds += 90;
    monitor.heartbeat(ThreadMonitor::CIF_THREAD);
    EXPECT_FALSE(logged("CLR_90508"));
    EXPECT_EQ(monitor.last_heartbeat(ThreadMonitor::CIF_THREAD), g_seconds);

    g_seconds += 91;
    monitor.heartbeat(ThreadMonitor::API_SENDING_THREAD);
    EXPECT_TRUE(logged("Recovered on: API Sending Thread"));
    EXPECT_FALSE(logged("Recovered on: CIF Thread"));
    // At 181 seconds, CIF has gone 91 seconds without a heartbeat and API Receiving 181, so both
    // are reported failed.
    monitor.check_once();
    EXPECT_TRUE(logged("Good: API Sending Thread"));
    EXPECT_TRUE(logged("Failed: CIF Thread, Failure Count: 1"));
    EXPECT_TRUE(logged("Failed: API Receiving Thread, Failure Count: 2"));
}

TEST_F(ClientThreadMonitorTest, TraceLinePerHeartbeatOnlyWithBit76) {
    PLUV::LogDumpWindow::reset();
    ThreadMonitor monitor(&test_clock);
    monitor.heartbeat(ThreadMonitor::CIF_THREAD);
    EXPECT_FALSE(logged("Thread Monitor Time:"));
    // Trace lines per heartbeat appear only once mask bit 76 is set.
    manager_->mask_set(PLUV::single_bit_mask(76));
    monitor.heartbeat(ThreadMonitor::API_RECEIVING_THREAD);
    EXPECT_TRUE(logged("Thread Monitor Time:"));
    EXPECT_TRUE(logged("API Receiving Thread"));
}

TEST_F(ClientThreadMonitorTest, StopEndsTheThreadAtOnce) {
    // With no clock argument the monitor runs on its own thread. stop() must return well within 5
    // seconds and still leave one status line.
    ThreadMonitor monitor;
    monitor.start();
    EXPECT_TRUE(monitor.running());
    const auto begin = std::chrono::steady_clock::now();
    monitor.stop();
    EXPECT_FALSE(monitor.running());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_TRUE(logged("Good: CIF Thread"));
    // An index with no thread name maps to "Unknown Thread".
    EXPECT_EQ(ThreadMonitor::thread_name(7), std::string("Unknown Thread"));
}

}  // namespace
