#include "src/KPXClient/JobThrottle.h"

namespace PLUV {

JobThrottle::JobThrottle(const ONX::TimeSource& clock) : m_clock(clock), m_window_start(now_ms()) {}

std::int64_t JobThrottle::admit() {
    ++m_count;
    if (m_limit == 0) {
        return 0;
    }
    if (m_running + 1 < m_limit) {
        ++m_running;
        return 0;
    }
    // Run at the window's end, so charged to the next window: otherwise every
    // waiting requester adds one job per window to the rate.
    ++m_carried;
    const std::int64_t delay =
        static_cast<std::int64_t>(m_window_start + kWindowMs) - static_cast<std::int64_t>(now_ms());
    return delay <= kMinimumDelayMs ? kMinimumDelayMs : delay;
}

void JobThrottle::new_window() {
    const std::uint64_t now = now_ms();
    const std::uint64_t elapsed = now - m_window_start;
    if (elapsed > 0) {
        m_rate_now = static_cast<std::int32_t>(m_count * 1000.0 / static_cast<double>(elapsed));
    }
    m_count = 0;
    m_running = m_carried;
    m_carried = 0;
    m_window_start = now;
}

}  // namespace PLUV
