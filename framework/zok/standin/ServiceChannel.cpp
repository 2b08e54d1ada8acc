/*
 * Opens a blocking TCP connection to a host and port, trying each resolved address in turn, and
 * writes whole text lines over it. The constructor resolves the name with getaddrinfo and hands
 * each address to ConnectOne until one connects; it throws zok::Error when resolution fails or no
 * address connects. ConnectOne connects without blocking so that poll can bound the wait, then
 * switches the socket back to blocking with a send time-out of the same length, so later sends
 * fail rather than hang. WriteLine lets one caller at a time send under m_lock and loops until
 * every byte is out.
 */
#include "framework/zok/standin/ServiceChannel.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "framework/zok/Error.h"

namespace zok {

namespace {

// Connects one address within the time-out; returns the socket or -1 with
// errno set.
int ConnectOne(const addrinfo& address, int timeoutMs) {
    // Non-blocking so that connect returns at once with EINPROGRESS and the wait is bounded by
    // poll; close-on-exec keeps the socket out of child processes.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        // Any other connect error is kept as it is, and the socket is closed below.
        if (error == EINPROGRESS) {
            pollfd waiter{fd, POLLOUT, 0};
            int ready;
            // A signal that interrupts poll starts the wait again with the whole timeoutMs.
            do {
                ready = poll(&waiter, 1, timeoutMs);
            } while (ready < 0 && errno == EINTR);
            socklen_t length = sizeof error;
            // poll returns 0 when the socket did not become writable within timeoutMs.
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
        }
    }
    if (error == 0) {
        const int flags = fcntl(fd, F_GETFL);
        // Splits milliseconds into seconds and microseconds: 2500 gives {2, 500000}.
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // Back to blocking, so sends wait for buffer space, with the wait bounded by SO_SNDTIMEO.
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        close(fd);
        // close may change errno, so the saved error is put back for the caller.
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

ServiceChannel::ServiceChannel(const char* host, std::uint16_t port, int timeoutMs) {
    // A null or empty host falls back to localhost, and a non-positive time-out falls back to 2000
    // ms.
    if (host == nullptr || host[0] == '\0') {
        host = "localhost";
    }
    if (timeoutMs <= 0) {
        timeoutMs = 2000;
    }
    // Used only in error messages.
    m_endpoint = std::string(host) + ":" + std::to_string(port);

    addrinfo hints{};
    // AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host, service.c_str(), &hints, &addresses);
    if (resolved != 0) {
        Error error("ZokClient: cannot resolve ");
        error << m_endpoint.c_str() << ": " << gai_strerror(resolved);
        throw error;
    }
    int lastError = 0;
    // Stops at the first address that connects; m_fd starts at -1.
    for (const addrinfo* a = addresses; a != nullptr && m_fd < 0; a = a->ai_next) {
        m_fd = ConnectOne(*a, timeoutMs);
        // Read after each attempt, so a failure message carries the error of the last address
        // tried.
        lastError = errno;
    }
    // Freed before the throw below, so the list is released on both paths.
    freeaddrinfo(addresses);
    if (m_fd < 0) {
        Error error("ZokClient: cannot connect to ");
        error << m_endpoint.c_str() << " error code " << std::int32_t{lastError};
        throw error;
    }
}

ServiceChannel::~ServiceChannel() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void ServiceChannel::WriteLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal; a send
        // time-out also returns n < 0.
        const ssize_t n = send(m_fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int code = errno;
            if (done > 0) {
                // Half a line went out: what follows would be garbled, so
                // the connection ends here.
                shutdown(m_fd, SHUT_RDWR);
            }
            Error error("LogClientService: cannot send to ");
            error << m_endpoint.c_str() << " error code " << std::int32_t{code};
            throw error;
        }
        // A partial send advances the offset, and the loop sends the rest.
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace zok
