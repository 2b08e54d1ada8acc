#include "framework/TimeOfDay.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

namespace {

TEST(TimeOfDay, GivesUtcSecondsMicrosecondsAndTheLocalZone) {
    // Read once per process: set before the first call.
    setenv("TZ", "EST+5", 1);
    const int64_t before = static_cast<int64_t>(time(nullptr));
    ONX::TimeValue tv{-1, -1};
    ONX::TimeZone tz{-1, -1};
    EXPECT_EQ(ONX::gettimeofday(&tv, &tz), 0);
    const int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(tv.tv_sec, before);
    EXPECT_LE(tv.tv_sec, after);
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LT(tv.tv_usec, 1000000);
    EXPECT_EQ(tz.tz_minuteswest, 300);
    EXPECT_EQ(tz.tz_dsttime, 0);
    EXPECT_EQ(ONX::gettimeofday(nullptr, nullptr), 0);
}

}  // namespace
