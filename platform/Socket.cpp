/*
 * Thin wrappers over the IPv4 stream socket calls, each returning 0 or the errno value of the call
 * that failed. Addresses and ports cross in host byte order and are converted only inside
 * make_address and read_address. network_events interprets a poll result according to the socket's
 * role, querying SO_ERROR where a failure needs a code, while wait runs its own poll for code
 * outside an event loop. close drains unread input before closing so that queued output is not
 * lost to a reset, while abort forces the reset.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"

namespace platform {

namespace {

int set_int_option(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

int get_int_option(int fd, int level, int name, int* value) {
    socklen_t length = sizeof *value;
    return ::getsockopt(fd, level, name, value, &length) == 0 ? 0 : errno;
}

// Reads first so that a buffer already at least as large is left untouched. Example: with 65536
// asked and 131072 read back, nothing is set and 0 is returned; with 8192 read back, the option is
// set to 65536. A failed read returns its errno without trying the set.
int ensure_int_option(int fd, int level, int name, int value) {
    int current = 0;
    const int rc = get_int_option(fd, level, name, &current);
    if (rc != 0) {
        return rc;
    }
    return current >= value ? 0 : set_int_option(fd, level, name, value);
}

sockaddr_in make_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

void read_address(const sockaddr_in& a, std::uint32_t* address, std::uint16_t* port) {
    if (address != nullptr) {
        *address = ntohl(a.sin_addr.s_addr);
    }
    if (port != nullptr) {
        *port = ntohs(a.sin_port);
    }
}

// What close() discards at most before it gives up and lets the kernel
// reset the connection: a peer that keeps sending cannot hold us here.
constexpr std::size_t kDrainLimit = 1u << 20;

}  // namespace

Socket::NetworkEvents Socket::network_events(int fd, Role role, short readiness) {
    NetworkEvents found{};
    // No flags means no events, with every error slot 0.
    if (readiness == 0) {
        return found;
    }
    // POLLNVAL is checked first and ends the translation, since a descriptor that is not open has
    // no pending error to ask for.
    if ((readiness & POLLNVAL) != 0) {
        found.events = CLOSE;
        found.error[CLOSE_INDEX] = EBADF;
        return found;
    }
    const bool failed = (readiness & POLLERR) != 0;
    switch (role) {
        case LISTENING:
            // An error on a listener is reported as ACCEPT so that the owner calls accept and
            // meets the failure there. The error slot holds SO_ERROR, or the getsockopt failure
            // itself when that read fails.
            if ((readiness & POLLIN) != 0 || failed) {
                found.events |= ACCEPT;
                if (failed) {
                    int error = 0;
                    const int rc = pending_error(fd, &error);
                    found.error[ACCEPT_INDEX] = rc != 0 ? rc : error;
                }
            }
            break;
        case CONNECTING:
            // Failure is tested before POLLOUT because a failed connect can also report writable.
            // A hang-up with SO_ERROR 0 still counts as a failed connect and is given
            // ECONNREFUSED, so the CONNECT slot is never 0 on this path.
            if (failed || (readiness & POLLHUP) != 0) {
                int error = 0;
                const int rc = pending_error(fd, &error);
                found.events |= CONNECT;
                found.error[CONNECT_INDEX] = rc != 0 ? rc : (error != 0 ? error : ECONNREFUSED);
            } else if ((readiness & POLLOUT) != 0) {
                found.events |= CONNECT | WRITE;
            }
            break;
        case CONNECTED:
            if ((readiness & POLLIN) != 0) {
                found.events |= READ;
            }
            if ((readiness & POLLOUT) != 0) {
                found.events |= WRITE;
            }
            // CLOSE can come together with READ: data that arrived before the hang-up is still
            // readable.
            if (failed || (readiness & POLLHUP) != 0) {
                found.events |= CLOSE;
            }
            break;
    }
    return found;
}

int Socket::open(int* fd) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *fd = s;
    return s < 0 ? errno : 0;
}

int Socket::set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : errno;
}

int Socket::set_receive_buffer(int fd, int bytes) {
    return set_int_option(fd, SOL_SOCKET, SO_RCVBUF, bytes);
}

int Socket::set_send_buffer(int fd, int bytes) {
    return set_int_option(fd, SOL_SOCKET, SO_SNDBUF, bytes);
}

int Socket::get_receive_buffer(int fd, int* bytes) {
    return get_int_option(fd, SOL_SOCKET, SO_RCVBUF, bytes);
}

int Socket::get_send_buffer(int fd, int* bytes) {
    return get_int_option(fd, SOL_SOCKET, SO_SNDBUF, bytes);
}

int Socket::ensure_receive_buffer(int fd, int bytes) {
    return ensure_int_option(fd, SOL_SOCKET, SO_RCVBUF, bytes);
}

int Socket::ensure_send_buffer(int fd, int bytes) {
    return ensure_int_option(fd, SOL_SOCKET, SO_SNDBUF, bytes);
}

int Socket::set_keepalive(int fd) {
    return set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

int Socket::set_nodelay(int fd) {
    return set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

int Socket::set_reuse_address(int fd) {
    return set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

int Socket::pending_error(int fd, int* error) {
    return get_int_option(fd, SOL_SOCKET, SO_ERROR, error);
}

int Socket::connect(int fd, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in a = make_address(address, port);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

int Socket::bind(int fd, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in a = make_address(address, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

int Socket::listen(int fd, int backlog) {
    return ::listen(fd, backlog) == 0 ? 0 : errno;
}

// accept4 sets non-blocking and close-on-exec on the new descriptor in the same call. *new_fd
// receives -1 on failure. Address and port are written only on success, and either may be null.
int Socket::accept(int fd, int* new_fd, std::uint32_t* address, std::uint16_t* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int s =
        ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    *new_fd = s;
    if (s < 0) {
        return errno;
    }
    read_address(a, address, port);
    return 0;
}

int Socket::peer_address(int fd, std::uint32_t* address, std::uint16_t* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        return errno;
    }
    read_address(a, address, port);
    return 0;
}

int Socket::local_port(int fd, std::uint16_t* port) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        return errno;
    }
    read_address(a, nullptr, port);
    return 0;
}

// Both structures stay in network byte order; comparing them raw is enough since only equality is
// asked. A failure of either query answers false.
bool Socket::connected_to_itself(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_length = sizeof local;
    socklen_t peer_length = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
        return false;
    }
    return local.sin_addr.s_addr == peer.sin_addr.s_addr && local.sin_port == peer.sin_port;
}

int Socket::receive(int fd, void* buffer, std::size_t size, std::size_t* count) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0) {
            *count = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            *count = 0;
            return errno;
        }
    }
}

int Socket::send(int fd, const void* data, std::size_t size, std::size_t* count) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a vanished peer into EPIPE for this call alone, whatever
        // the process's SIGPIPE disposition.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) {
            *count = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            *count = 0;
            return errno;
        }
    }
}

int Socket::wait(int fd, unsigned events, int timeout_ms, unsigned* ready) {
    pollfd p{fd, 0, 0};
    if ((events & READ) != 0) {
        p.events |= POLLIN;
    }
    if ((events & WRITE) != 0) {
        p.events |= POLLOUT;
    }
    const std::int64_t start = Clock::monotonic_us();
    int left = timeout_ms;
    *ready = 0;
    for (;;) {
        // Only an interrupted poll loops; a timeout (0) and any ready result return at once.
        const int n = ::poll(&p, 1, left);
        if (n > 0) {
            if ((p.revents & POLLIN) != 0) {
                *ready |= READ;
            }
            if ((p.revents & POLLOUT) != 0) {
                *ready |= WRITE;
            }
            // Error, hang-up and invalid-descriptor flags all map to CLOSE, which is reported even
            // though it cannot be asked for.
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                *ready |= CLOSE;
            }
            return 0;
        }
        if (n == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
        // After EINTR the wait resumes with what remains of the limit, measured on the monotonic
        // clock. Example: timeout 500 interrupted after 120 ms gives left 380; once 500 ms have
        // passed, the call returns 0 with *ready 0. A negative timeout is passed on unchanged, so
        // poll keeps waiting with no limit.
        if (timeout_ms >= 0) {
            const std::int64_t spent = (Clock::monotonic_us() - start) / 1000;
            if (spent >= timeout_ms) {
                return 0;
            }
            left = static_cast<int>(timeout_ms - spent);
        }
    }
}

int Socket::shutdown(int fd) {
    return ::shutdown(fd, SHUT_RDWR) == 0 ? 0 : errno;
}

int Socket::close(int fd) {
    char scrap[16384];
    std::size_t drained = 0;
    // Discards at most kDrainLimit bytes in 16 KiB non-blocking reads, so about 64 full reads at
    // most. The loop also ends at end of stream (0), at EAGAIN when nothing is left, or at any
    // other error.
    while (drained < kDrainLimit) {
        const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
    // Linux releases the descriptor even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int Socket::abort(int fd) {
    // Linger on with a zero time makes close reset the connection instead of sending FIN, dropping
    // unsent output. A setsockopt failure is ignored, and the descriptor is closed anyway.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

bool Socket::would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool Socket::in_progress(int error) {
    // An interrupted non-blocking connect goes on like one in progress.
    return error == EINPROGRESS || error == EINTR;
}

bool Socket::not_connected(int error) {
    return error == ENOTCONN;
}

// True for failures that concern only the connection being taken, or that come from a passing lack
// of descriptors, buffers or memory, after which the listener can accept again. EINTR and EAGAIN
// simply mean try again.
bool Socket::transient_accept_error(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ECONNABORTED:
        case EPROTO:
        case EINTR:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EPERM:
        // Network errors already pending on the new connection.
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

}  // namespace platform
