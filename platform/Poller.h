#ifndef PLATFORM_POLLER_H_
#define PLATFORM_POLLER_H_

#include <cstdint>

namespace platform {

// The wait of an event loop over a set of registered descriptors (epoll).
// Descriptors are registered once and changed when their interest changes, so
// a wait costs nothing per idle descriptor. A descriptor is reported either
// while it is ready (level) or once for each new signal (edge: for an event
// descriptor that is written to wake the loop and never read). One thread
// waits; registration and waiting belong to that thread.
class Poller {
public:
    // Flags of what is asked for and what a wait found (the kernel's values).
    static constexpr short READABLE = 0x001;
    static constexpr short WRITABLE = 0x004;
    // Reported whatever was asked for.
    static constexpr short ERROR = 0x008;
    static constexpr short HANGUP = 0x010;

    struct Ready {
        int fd;
        short revents;
    };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // The system's error number when the poller could not be created, else 0.
    int creation_error() const { return m_error; }

    // Register, change or drop a descriptor. Return 0 or the system's error
    // number (for instance EBADF for a descriptor that is already closed).
    int add(int fd, short events, bool edge);
    int modify(int fd, short events, bool edge);
    int remove(int fd);

    // Waits at most timeout_us microseconds (negative: no limit, 0: only
    // looks) and writes up to capacity ready descriptors. Returns their
    // number, 0 when the time-out passed, or -1 with the system's error number
    // in *error (EINTR when a signal interrupted the wait).
    int wait(Ready* ready, int capacity, std::int64_t timeout_us, int* error);

    // The system's error numbers of an interrupted wait, of a change of a
    // descriptor that is not registered, and of adding one that is.
    static int interrupted_error();
    static int not_registered();
    static int already_registered();

private:
    int control(int operation, int fd, short events, bool edge);

    int m_fd;
    int m_error;
    bool m_no_pwait2 = false;  // the nanosecond wait is missing: millisecond waits
};

}  // namespace platform

#endif  // PLATFORM_POLLER_H_
