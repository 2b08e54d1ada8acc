/*
 * Turns SIGTERM into a readable descriptor. The constructor blocks SIGTERM in the calling thread,
 * saves the previous mask and opens a non-blocking signalfd for it; the destructor closes that
 * descriptor and puts the saved mask back. take_stop reads one queued signal record, and wait_stop
 * polls that descriptor together with an EventFd until one of them is readable. A failure at
 * either set-up step leaves the descriptor at -1, so take_stop and wait_stop return false at once.
 */
#include "platform/Signals.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>

#include "platform/EventFd.h"

namespace platform {

// The mask is copied into and out of a 128-byte buffer, so sigset_t must fit within it.
static_assert(sizeof(sigset_t) <= 128, "the saved mask holds a sigset_t");

Signals::Signals() : m_fd(-1), m_error(0), m_restore(false), m_old_mask{} {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigset_t old;
    int rc = pthread_sigmask(SIG_BLOCK, &stop, &old);
    // When blocking fails, m_restore stays false, so the destructor leaves the thread's mask
    // alone.
    if (rc != 0) {
        m_error = rc;
        return;
    }
    std::memcpy(m_old_mask, &old, sizeof old);
    m_restore = true;
    m_fd = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        m_error = errno;
}

Signals::~Signals() {
    if (m_fd >= 0)
        close(m_fd);
    if (m_restore) {
        sigset_t old;
        std::memcpy(&old, m_old_mask, sizeof old);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

void Signals::ignore_broken_pipe() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool Signals::take_stop() {
    if (m_fd < 0)
        return false;
    signalfd_siginfo info;
    for (;;) {
        // The descriptor is non-blocking: with nothing queued, read fails with EAGAIN and the
        // answer is false.
        ssize_t n = read(m_fd, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info))
            return info.ssi_signo == SIGTERM;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

int Signals::send_stop(std::thread& thread) {
    return pthread_kill(thread.native_handle(), SIGTERM);
}

bool Signals::wait_stop(const EventFd& end) {
    if (m_fd < 0)
        return false;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {end.fd(), POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A signal another thread took first leaves nothing to read: wait on.
        if (fds[0].revents != 0 && take_stop())
            return true;
        if (fds[1].revents != 0)
            return false;
    }
}

}  // namespace platform
