#pragma once

namespace platform {

// A manual-reset event over an eventfd: once set it stays set, and every
// poll for POLLIN on its descriptor returns at once, until reset. Setting an
// event that is already set changes nothing.
//
// Failures are reported as errno values (0 means success) so that the
// framework can wrap them in its own exceptions.
class EventFd {
public:
    EventFd() = default;
    ~EventFd();

    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    // Creates the descriptor, not set. Returns 0 or the errno of the failure.
    int open();
    // Closes the descriptor when there is one. Returns 0 or an errno.
    int close();
    // Sets the event. Returns 0 or an errno.
    int set();
    // Resets the event. Returns 0 or an errno.
    int reset();
    // The descriptor to poll for POLLIN, or -1 before open().
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace platform
