/*
 * Wraps one epoll instance. The constructor creates it and records errno on failure. add, modify
 * and remove register descriptors through epoll_ctl, storing the descriptor itself as the event
 * data, and wait turns that data back into Ready entries. wait prefers epoll_pwait2 for nanosecond
 * time-outs. After the kernel answers ENOSYS, m_no_pwait2 stays set and every later wait uses
 * epoll_wait.
 */
#include "platform/Poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace platform {

// Flags are copied straight into and out of epoll_event, so each constant must equal its epoll
// bit.
static_assert(Poller::READABLE == EPOLLIN, "READABLE");
static_assert(Poller::WRITABLE == EPOLLOUT, "WRITABLE");
static_assert(Poller::ERROR == EPOLLERR, "ERROR");
static_assert(Poller::HANGUP == EPOLLHUP, "HANGUP");

// m_error reads both m_fd and errno, so m_fd must stay declared before m_error.
Poller::Poller() : m_fd(::epoll_create1(EPOLL_CLOEXEC)), m_error(m_fd < 0 ? errno : 0) {}

Poller::~Poller() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int Poller::control(int operation, int fd, short events, bool edge) {
    epoll_event event{};
    // Going through unsigned short stops a short with its high bit set from sign-extending: 0x8000
    // stays 0x8000 rather than becoming 0xffff8000.
    event.events = static_cast<std::uint32_t>(static_cast<unsigned short>(events));
    if (edge) {
        event.events |= EPOLLET;
    }
    event.data.fd = fd;
    return ::epoll_ctl(m_fd, operation, fd, &event) == 0 ? 0 : errno;
}

int Poller::add(int fd, short events, bool edge) {
    return control(EPOLL_CTL_ADD, fd, events, edge);
}

int Poller::modify(int fd, short events, bool edge) {
    return control(EPOLL_CTL_MOD, fd, events, edge);
}

int Poller::remove(int fd) {
    epoll_event unused{};
    // A non-null event is passed because older kernels reject a null pointer for EPOLL_CTL_DEL.
    return ::epoll_ctl(m_fd, EPOLL_CTL_DEL, fd, &unused) == 0 ? 0 : errno;
}

int Poller::wait(Ready* ready, int capacity, std::int64_t timeout_us, int* error) {
    constexpr int kBatch = 64;
    epoll_event events[kBatch];
    // At most 64 events are taken per call; further ready descriptors are reported by the next
    // wait.
    const int wanted = capacity < kBatch ? capacity : kBatch;
    // A time-out in nanoseconds: a timer due in 1 ms is not rounded up to the
    // next whole millisecond.
    timespec limit{};
    timespec* limit_ptr = nullptr;
    if (timeout_us >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout_us / 1000000);
        // For example, 2000001 µs gives tv_sec 2 and tv_nsec 1000.
        limit.tv_nsec = static_cast<long>((timeout_us % 1000000) * 1000);
        limit_ptr = &limit;
    }
    int count = -1;
    if (!m_no_pwait2) {
        count = ::epoll_pwait2(m_fd, events, wanted < 1 ? 1 : wanted, limit_ptr, nullptr);
        // A kernel (or a tool running the program) without the call: the
        // millisecond wait, rounded up so that a timer is never early.
        m_no_pwait2 = count < 0 && errno == ENOSYS;
    }
    // The flag is set only on ENOSYS; any other failure of epoll_pwait2 keeps its errno for the
    // error path below.
    if (m_no_pwait2) {
        // Rounding up: 1001 µs waits 2 ms, 0 stays 0, a negative value waits without limit, and
        // results are clamped to INT_MAX.
        const std::int64_t ms = timeout_us < 0 ? -1 : (timeout_us + 999) / 1000;
        count = ::epoll_wait(m_fd, events, wanted < 1 ? 1 : wanted,
                             ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
    }
    if (count < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        ready[i].fd = events[i].data.fd;
        // Only the low 16 bits are kept; these hold every flag Poller defines.
        ready[i].revents = static_cast<short>(events[i].events & 0xffff & ~EPOLLET);
    }
    return count;
}

int Poller::interrupted_error() {
    return EINTR;
}

int Poller::not_registered() {
    return ENOENT;
}

int Poller::already_registered() {
    return EEXIST;
}

}  // namespace platform
