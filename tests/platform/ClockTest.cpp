/*
 * Checks platform::Clock. utc() must split epoch seconds into calendar fields, including times
 * before 1970, past the signed 32-bit limit and on a leap day. wall_us() must match the system
 * clock in microseconds, monotonic_us() must never decrease, and local() and minutes_west() must
 * follow TZ.
 */
#include "platform/Clock.h"

#include <stdlib.h>
#include <time.h>
#include <chrono>

#include <gtest/gtest.h>

namespace {

TEST(Clock, UtcCalendarFieldsAcross2038AndLeapDays) {
    struct Case {
        int64_t seconds;
        int year, month, day, hour, minute, second, weekday;
    };
    // Weekdays count from Sunday as 0, so 1970-01-01, a Thursday, is 4. 2147483647 is the largest
    // signed 32-bit count and 2147483648 is one past it, so a 32-bit time would wrap between these
    // two cases.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},
        {951782400, 2000, 2, 29, 0, 0, 0, 2},
        {2147483647, 2038, 1, 19, 3, 14, 7, 2},
        {2147483648LL, 2038, 1, 19, 3, 14, 8, 2},
        {4102444799LL, 2099, 12, 31, 23, 59, 59, 4},
        {-1, 1969, 12, 31, 23, 59, 59, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        platform::CalendarTime t = platform::Clock::utc(c.seconds);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(t.weekday, c.weekday);
    }
}

// Read against the same fine clock: time() reads a coarse one that can
// still show the last second when the fine one has passed into the next.
TEST(Clock, WallClockIsMicrosecondsSince1970) {
    const auto since_1970_us = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const int64_t before = since_1970_us();
    const int64_t us = platform::Clock::wall_us();
    const int64_t after = since_1970_us();
    // wall_us() must fall between the two system-clock readings taken around it. A value in
    // seconds or milliseconds would fall far below before.
    EXPECT_GE(us, before);
    EXPECT_LE(us, after);
}

TEST(Clock, MonotonicClockNeverGoesBack) {
    int64_t last = platform::Clock::monotonic_us();
    // Equal readings pass, because back-to-back calls can fall within one microsecond.
    for (int i = 0; i < 10000; ++i) {
        int64_t now = platform::Clock::monotonic_us();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace

namespace {

TEST(Clock, LocalTimeFollowsTheZoneOfTheProcess) {
    // Read once per process: set before the first local-time call.
    setenv("TZ", "EST+5", 1);
    // EST+5 is five hours west of UTC with no daylight rule. Epoch 0 is therefore 19:00 on
    // 1969-12-31, and minutes_west is 5 x 60 = 300.
    platform::CalendarTime t = platform::Clock::local(0);
    EXPECT_EQ(t.year, 1969);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 19);
    EXPECT_EQ(platform::Clock::minutes_west(0), 300);
}

}  // namespace
