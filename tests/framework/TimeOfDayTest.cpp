#include "framework/TimeOfDay.h"

#include <stdlib.h>

#include <chrono>

#include <gtest/gtest.h>

namespace {

// The fine clock gettimeofday reads: time() reads a coarse one that can
// still show the last second when the fine one has passed into the next.
int64_t utc_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(TimeOfDay, GivesUtcSecondsMicrosecondsAndTheLocalZone) {
    // Read once per process: set before the first call.
    setenv("TZ", "EST+5", 1);
    const int64_t before = utc_seconds();
    ONX::TimeValue tv{-1, -1};
    ONX::TimeZone tz{-1, -1};
    EXPECT_EQ(ONX::gettimeofday(&tv, &tz), 0);
    const int64_t after = utc_seconds();
    EXPECT_GE(tv.tv_sec, before);
    EXPECT_LE(tv.tv_sec, after);
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LT(tv.tv_usec, 1000000);
    EXPECT_EQ(tz.tz_minuteswest, 300);
    EXPECT_EQ(tz.tz_dsttime, 0);
    EXPECT_EQ(ONX::gettimeofday(nullptr, nullptr), 0);
}

}  // namespace
