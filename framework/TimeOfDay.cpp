/*
 * Splits the platform's wall-clock microseconds into seconds and a non-negative microsecond part
 * and, when asked, fills in the local zone at that second.
 */
#include "framework/TimeOfDay.h"

#include "platform/Clock.h"

namespace ONX {

int gettimeofday(TimeValue* time, TimeZone* zone) {
    const int64_t now = platform::Clock::wall_us();
    int64_t seconds = now / 1000000;
    int64_t micros = now % 1000000;
    // Division truncates toward zero: -1 µs gives 0 s and -1 µs, corrected here to -1 s and 999999
    // µs.
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    if (time != nullptr) {
        time->tv_sec = seconds;
        time->tv_usec = micros;
    }
    if (zone != nullptr) {
        zone->tz_minuteswest = platform::Clock::minutes_west(seconds);
        zone->tz_dsttime = platform::Clock::local(seconds).daylight_saving ? 1 : 0;
    }
    return 0;
}

}  // namespace ONX
