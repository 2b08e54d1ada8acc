#pragma once

#include <cstdint>

namespace platform {

// A one-shot timer on the monotonic clock, as a descriptor an event loop
// waits on: it becomes readable when the time set has passed. Arming it again
// replaces the time set; the loop never needs to read it when it is waited on
// edge-triggered (each expiry is one new readiness).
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
    // Expires once after `after_us` microseconds (0 or less: at once).
    int arm(std::int64_t after_us);
    // The descriptor to wait on, or -1 before open().
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace platform
