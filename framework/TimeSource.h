#ifndef FRAMEWORK_TIMESOURCE_H_
#define FRAMEWORK_TIMESOURCE_H_

#include <cstdint>

namespace ONX {

// The clocks a scheduler and its timers run on. The system's clocks by
// default; a test hands a scheduler its own source to move time by hand.
class TimeSource {
public:
    virtual ~TimeSource() = default;

    // Monotonic microseconds, unaffected by changes of the system time: the
    // clock of relative timers, of the scheduler's wake-ups, ticks and
    // command budget.
    virtual std::uint64_t monotonic_us() const = 0;

    // Wall-clock microseconds since 1970 UTC: the clock of time-of-day
    // timers and of the scheduler's time stamp.
    virtual std::uint64_t wall_us() const = 0;

    // Seconds to add to a UTC instant (seconds since 1970) to get the local
    // wall-clock time at that instant.
    virtual std::int64_t local_offset_s(std::int64_t utc_seconds) const = 0;

    // The system's clocks and time zone; lives as long as the process.
    static const TimeSource& system();
};

// The framework's monotonic clock in microseconds.
std::uint64_t current_time_us();

}  // namespace ONX

#endif  // FRAMEWORK_TIMESOURCE_H_
