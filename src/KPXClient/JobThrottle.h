#pragma once

#include <cstdint>

#include "framework/TimeSource.h"

namespace PLUV {

// The job-rate state: jobs started in the current 200 ms window against a
// limit per window (0: no limit). The client core sets the limit from the
// configured rate per second (limit_for_rate) and opens a new window every
// 200 ms (new_window), which also measures the rate. Client thread only.
class JobThrottle {
public:
    static constexpr std::uint32_t kWindowMs = 200;
    // The shortest deferral: one tick of 10 ms.
    static constexpr std::int64_t kMinimumDelayMs = 10;

    explicit JobThrottle(const ONX::TimeSource& clock = ONX::TimeSource::system());

    // Jobs per window for a rate per second: rate / 5, so below 5 no limit.
    static std::uint32_t limit_for_rate(std::uint32_t per_second) {
        return per_second / (1000 / kWindowMs);
    }
    void set_limit(std::uint32_t jobs_per_window) { m_limit = jobs_per_window; }

    // Counts a job start. 0: run it now; otherwise the milliseconds until the
    // window ends (at least kMinimumDelayMs), after which it may run. With a
    // limit L, L - 1 jobs run in a window: those deferred into it at the end
    // of the last one first, then as many new ones as are left at once.
    std::int64_t admit();

    // Sets the measured rate (jobs per second over the window just ended,
    // when any time has passed), resets the count and starts a new window.
    void new_window();

    std::uint32_t get_limit() const { return m_limit; }
    std::uint32_t get_count() const { return m_count; }
    std::int32_t get_rate_now() const { return m_rate_now; }
    std::uint64_t now_ms() const { return m_clock.monotonic_us() / 1000; }

private:
    const ONX::TimeSource& m_clock;
    std::uint32_t m_count = 0;
    std::uint32_t m_limit = 0;
    // Jobs that run in this window, and jobs deferred to its end.
    std::uint32_t m_running = 0;
    std::uint32_t m_carried = 0;
    std::uint64_t m_window_start;
    std::int32_t m_rate_now = 0;
};

}  // namespace PLUV
