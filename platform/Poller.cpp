#include "platform/Poller.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace platform {

static_assert(sizeof(PollRecord) == sizeof(pollfd), "PollRecord must match pollfd");
static_assert(offsetof(PollRecord, fd) == offsetof(pollfd, fd), "PollRecord::fd");
static_assert(offsetof(PollRecord, events) == offsetof(pollfd, events), "PollRecord::events");
static_assert(offsetof(PollRecord, revents) == offsetof(pollfd, revents), "PollRecord::revents");
static_assert(Poller::READABLE == POLLIN, "READABLE");
static_assert(Poller::WRITABLE == POLLOUT, "WRITABLE");
static_assert(Poller::ERROR == POLLERR, "ERROR");
static_assert(Poller::HANGUP == POLLHUP, "HANGUP");
static_assert(Poller::INVALID == POLLNVAL, "INVALID");

int Poller::wait(PollRecord* records, std::size_t count, std::int64_t timeout_us, int* error) {
    // ppoll takes nanoseconds, so a timer due in 1 ms is not rounded up to the
    // next whole millisecond of poll's own time-out.
    timespec limit{};
    timespec* limit_ptr = nullptr;
    if (timeout_us >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout_us / 1000000);
        limit.tv_nsec = static_cast<long>((timeout_us % 1000000) * 1000);
        limit_ptr = &limit;
    }
    const int rc =
        ::ppoll(reinterpret_cast<pollfd*>(records), static_cast<nfds_t>(count), limit_ptr, nullptr);
    if (rc < 0 && error != nullptr) {
        *error = errno;
    }
    return rc < 0 ? -1 : rc;
}

int Poller::interrupted_error() {
    return EINTR;
}

}  // namespace platform
