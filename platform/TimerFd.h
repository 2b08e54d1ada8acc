#pragma once

#include <cstdint>

namespace platform {

// A timer on the monotonic clock, as a descriptor an event loop waits on: it
// becomes readable when the time set has passed, and again at every period
// after it. The expiries must be taken (take_expiries) for a periodic timer
// to go on: the system arms the next period only then. Arming it again
// replaces the times set.
//
// Failures are reported as errno values (0 means success).
class TimerFd {
public:
    TimerFd() = default;
    ~TimerFd();
    TimerFd(const TimerFd&) = delete;
    TimerFd& operator=(const TimerFd&) = delete;

    // Creates the descriptor, not armed. Returns 0 or the errno of the failure.
    int open();
    // Expires after `after_us` microseconds (0 or less: at once), then every
    // `period_us` (0: only once).
    int arm(std::int64_t after_us, std::int64_t period_us = 0);
    // Takes the expiries counted so far; returns their number (0 when none
    // or on failure).
    std::uint64_t take_expiries();
    // The descriptor to wait on, or -1 before open().
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace platform
