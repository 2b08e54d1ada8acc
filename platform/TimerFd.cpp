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
    if (m_fd >= 0) {
        return 0;
    }
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

namespace {

timespec from_us(std::int64_t us) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(us / 1000000);
    t.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    return t;
}

}  // namespace

int TimerFd::arm(std::int64_t after_us, std::int64_t period_us) {
    itimerspec spec{};
    spec.it_value = from_us(after_us > 0 ? after_us : 0);
    // A zero value would disarm it: the earliest expiry is 1 ns.
    if (after_us <= 0) {
        spec.it_value.tv_nsec = 1;
    }
    spec.it_interval = from_us(period_us > 0 ? period_us : 0);
    return ::timerfd_settime(m_fd, 0, &spec, nullptr) == 0 ? 0 : errno;
}

std::uint64_t TimerFd::take_expiries() {
    std::uint64_t count = 0;
    return ::read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) ? count : 0;
}

}  // namespace platform
