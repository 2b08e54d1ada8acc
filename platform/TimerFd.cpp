/*
 * Wraps a monotonic timer descriptor, created non-blocking and close-on-exec, and arms it as a
 * one-shot relative expiry.
 */
#include "platform/TimerFd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

TimerFd::~TimerFd() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int TimerFd::open() {
    // A second open keeps the descriptor already made.
    if (m_fd >= 0) {
        return 0;
    }
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

int TimerFd::arm(std::int64_t after_us) {
    itimerspec due{};
    // A zero value would disarm it: the earliest expiry is 1 ns.
    const std::int64_t ns = after_us > 0 ? after_us * 1000 : 1;
    // The microseconds become nanoseconds split into whole seconds and the rest: 2500000 µs gives
    // 2 s and 500000000 ns.
    due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    return ::timerfd_settime(m_fd, 0, &due, nullptr) == 0 ? 0 : errno;
}

}  // namespace platform
