#ifndef PLATFORM_POLLER_H_
#define PLATFORM_POLLER_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// One descriptor of a wait. Laid out like the kernel's poll record, so that a
// table of them is handed to the kernel in place, without a copy.
struct PollRecord {
    int fd;         // descriptor waited on; a negative value is skipped
    short events;   // what is asked for (Poller::READABLE, Poller::WRITABLE)
    short revents;  // what the last wait found
};

// The wait of an event loop: blocks until one of a table of descriptors is
// ready or a time-out passes. Stateless; safe to use from any thread on a
// table that the calling thread owns.
class Poller {
public:
    // Flags of PollRecord::events and PollRecord::revents.
    static constexpr short READABLE = 0x001;
    static constexpr short WRITABLE = 0x004;
    // Reported in revents whatever was asked for.
    static constexpr short ERROR = 0x008;
    static constexpr short HANGUP = 0x010;
    static constexpr short INVALID = 0x020;

    // Waits on the count records at records for at most timeout_us
    // microseconds (a negative time-out waits without limit, 0 only looks).
    // Every record's revents is rewritten. Returns the number of records with
    // a non-zero revents, 0 when the time-out passed, or -1 with the system's
    // error number in *error (EINTR when a signal interrupted the wait).
    static int wait(PollRecord* records, std::size_t count, std::int64_t timeout_us, int* error);

    // The system's error number for an interrupted wait.
    static int interrupted_error();
};

}  // namespace platform

#endif  // PLATFORM_POLLER_H_
