/*
 * Reads the real-time and monotonic system clocks as microsecond counts, and breaks a count of
 * seconds into calendar fields in UTC or in the local zone through the reentrant gmtime_r and
 * localtime_r. Local conversions run tzset once per process first. A failed conversion yields a
 * default CalendarTime, or an offset of 0.
 */
#include "platform/Clock.h"

#include <time.h>

#include <mutex>

namespace platform {

namespace {

CalendarTime from_tm(const struct tm& t) {
    CalendarTime c;
    c.year = t.tm_year + 1900;
    c.month = t.tm_mon + 1;
    c.day = t.tm_mday;
    c.hour = t.tm_hour;
    c.minute = t.tm_min;
    c.second = t.tm_sec;
    c.weekday = t.tm_wday;
    c.daylight_saving = t.tm_isdst > 0;
    return c;
}

// localtime_r need not read the TZ settings itself; do it once.
void init_zone() {
    static std::once_flag once;
    std::call_once(once, [] { tzset(); });
}

}  // namespace

int64_t Clock::wall_us() noexcept {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Seconds and nanoseconds are merged into microseconds; 3 s and 500000000 ns give 3500000.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t Clock::monotonic_us() noexcept {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

CalendarTime Clock::utc(int64_t seconds) noexcept {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts;
    if (gmtime_r(&t, &parts) == nullptr) {
        return CalendarTime();
    }
    return from_tm(parts);
}

namespace {

bool local_parts(int64_t seconds, struct tm* parts) {
    init_zone();
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, parts) != nullptr;
}

}  // namespace

CalendarTime Clock::local(int64_t seconds) noexcept {
    struct tm parts;
    return local_parts(seconds, &parts) ? from_tm(parts) : CalendarTime();
}

int Clock::minutes_west(int64_t seconds) noexcept {
    struct tm parts;
    // tm_gmtoff counts seconds east of UTC, so it is negated; +3600 gives -60.
    return local_parts(seconds, &parts) ? static_cast<int>(-parts.tm_gmtoff / 60) : 0;
}

}  // namespace platform
