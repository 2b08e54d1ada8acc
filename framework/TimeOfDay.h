#pragma once

#include <cstdint>

namespace ONX {

// The framework's wall clock, as log stamps, time-of-day timers and the
// scheduler's time stamp read it. 64-bit throughout: no overflow in 2038.
struct TimeValue {
    int64_t tv_sec;   // seconds since 1970-01-01 00:00:00 UTC
    int64_t tv_usec;  // microseconds below one second, 0..999999
};

struct TimeZone {
    int tz_minuteswest;  // minutes west of UTC of the local zone, daylight saving included
    int tz_dsttime;      // 1 while daylight saving time is in force, else 0
};

// Fills whichever of the two is given; always returns 0.
int gettimeofday(TimeValue* time, TimeZone* zone);

}  // namespace ONX
