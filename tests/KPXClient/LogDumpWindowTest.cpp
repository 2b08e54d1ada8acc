// The time-of-day window of the message traces, on a clock set by hand.

#include <gtest/gtest.h>

#include "src/KPXClient/LogDumpWindow.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using PLUV::LogDumpWindow;

// The window runs from start through start + duration inclusive and is measured in local seconds
// of the day. It never continues past midnight, so 86000 + 1000 still excludes seconds 100 and 700
// of the day. A zero duration covers only its start second.
TEST(LogDumpWindowTest, LocalSecondOfTheDayDecides) {
    const struct {
        const char* name;
        std::uint32_t start;
        std::uint32_t duration;
        std::int64_t local_second;  // of the day
        std::int64_t offset_s;      // local time - UTC
        bool inside;
    } cases[] = {
        {"whole day (default)", 0, 86400, 50000, 0, true},
        {"at the start", 3600, 60, 3600, 0, true},
        {"the end second counts", 3600, 60, 3660, 0, true},
        {"one past the end", 3600, 60, 3661, 0, false},
        {"before the start", 3600, 60, 3599, 0, false},
        {"never past midnight", 86000, 1000, 100, 0, false},
        {"up to midnight", 86000, 1000, 86399, 0, true},
        {"across midnight, outside", 86000, 1000, 700, 0, false},
        {"local offset counts", 3600, 60, 3600, 7200, true},
        {"local offset moves the end", 3600, 60, 3661, 7200, false},
        {"zero duration is its start second", 3600, 0, 3600, 0, true},
        {"zero duration, a second later", 3600, 0, 3601, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_test::FakeClock clock;
        // A UTC day start, then the local second minus the offset.
        const std::int64_t utc = 1700006400 + c.local_second - c.offset_s;
        clock.set_wall_s(utc);
        clock.set_offsets(c.offset_s, 0, c.offset_s);
        LogDumpWindow::set(c.start, c.duration);
        EXPECT_EQ(LogDumpWindow::contains(clock), c.inside);
    }
    // The window is set through static members, so it is put back to the whole day for any later
    // test.
    LogDumpWindow::set(0, 86400);
    // Even with the whole-day window, a null first argument gives false.
    EXPECT_FALSE(PLUV::log_dump_enabled(nullptr, ONX::logmask_t(1)));
}

}  // namespace
