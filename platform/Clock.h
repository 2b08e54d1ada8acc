#pragma once

#include <cstdint>

namespace platform {

// Calendar fields of one instant. month is 1..12, weekday 0 (Sunday)..6.
struct CalendarTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4;
    bool daylight_saving = false;
};

// The system clocks. Every value is 64-bit, so nothing overflows in 2038.
class Clock {
public:
    // Microseconds since 1970-01-01 00:00:00 UTC (the system's real-time clock).
    static int64_t wall_us() noexcept;

    // Microseconds of a clock that never goes backwards and ignores changes of
    // the system time; its origin is unspecified.
    static int64_t monotonic_us() noexcept;

    // The calendar fields of `seconds` since 1970 in UTC, and in the local time
    // zone. Negative values are before 1970.
    static CalendarTime utc(int64_t seconds) noexcept;
    static CalendarTime local(int64_t seconds) noexcept;

    // Minutes west of UTC of the local time zone at `seconds` since 1970
    // (negative east of Greenwich), daylight saving included.
    static int minutes_west(int64_t seconds) noexcept;
};

}  // namespace platform
