#pragma once

#include <thread>

namespace platform {

class EventFd;

// The stop request of a service (SIGTERM), taken synchronously through a
// descriptor instead of an asynchronous handler.
//
// Construction blocks SIGTERM in the calling thread; threads started by that
// thread afterwards inherit the blocked mask, so the signal stays pending
// until take_stop() reads it. Build it before any other thread exists: a
// thread started earlier would still receive SIGTERM with its default action.
// Not copyable. Only the owning thread, or a thread it started after the
// construction (SIGTERM blocked there too), may call take_stop() and
// wait_stop().
class Signals {
public:
    Signals();
    // Closes the descriptor and restores the calling thread's mask. Threads
    // started meanwhile keep SIGTERM blocked.
    ~Signals();

    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // 0, or the errno value of a failed set-up (then descriptor() is -1).
    int error() const { return m_error; }

    // Readable while a SIGTERM is pending; suitable for poll().
    int descriptor() const { return m_fd; }

    // Takes one pending SIGTERM without blocking; true when one was taken.
    bool take_stop();
    // Blocks until a SIGTERM comes (taken: true) or end is set (false, the
    // SIGTERM left pending), with no periodic wake-up; false at once on a
    // failure to wait.
    bool wait_stop(const EventFd& end);

    // Sends SIGTERM to that thread alone; started after the construction, it
    // has the signal blocked, so its wait_stop takes it. Returns 0 or the
    // error number (ESRCH: the thread has ended).
    static int send_stop(std::thread& thread);

    // Makes a write to a pipe or socket whose reader has gone fail with EPIPE
    // instead of ending the process, so a vanished console reader costs only
    // the console copy of the log. Process-wide.
    static void ignore_broken_pipe();

private:
    int m_fd;
    int m_error;
    bool m_restore;
    alignas(8) unsigned char m_old_mask[128];  // the thread's previous sigset_t
};

}  // namespace platform
