#include "platform/EventFd.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace platform {

EventFd::~EventFd() {
    close();
}

int EventFd::open() {
    if (m_fd >= 0) {
        return 0;
    }
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

int EventFd::close() {
    if (m_fd < 0) {
        return 0;
    }
    // The descriptor is gone after close() even when it reports an error.
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 ? 0 : errno;
}

int EventFd::set() {
    const std::uint64_t one = 1;
    for (;;) {
        if (write(m_fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // A full counter (EAGAIN) is an event that is already set.
        return errno == EAGAIN ? 0 : errno;
    }
}

int EventFd::reset() {
    std::uint64_t value = 0;
    for (;;) {
        if (read(m_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // Nothing to read (EAGAIN) is an event that is already reset.
        return errno == EAGAIN ? 0 : errno;
    }
}

}  // namespace platform
