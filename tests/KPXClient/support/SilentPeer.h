#pragma once
// A loopback address whose connects never complete: a listener with a
// backlog of 0 whose accept queue is already full (one connection made and
// never accepted). Linux then drops every further SYN, so a connect to it
// neither succeeds nor fails, as to a host that went silent behind a router.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace clienttest {

class SilentPeer {
public:
    // Takes address:port (the port may have been another listener's).
    SilentPeer(const char* address, std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) {
            return;
        }
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listener, 0) != 0) {
            return;
        }
        // The one connection the queue takes; on loopback it completes at
        // once (bounded wait all the same).
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
            errno != EINPROGRESS) {
            return;
        }
        pollfd p{m_filler, POLLOUT, 0};
        int error = -1;
        socklen_t length = sizeof error;
        m_ready = ::poll(&p, 1, 5000) == 1 &&
                  ::getsockopt(m_filler, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ~SilentPeer() {
        if (m_filler >= 0) {
            ::close(m_filler);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // True once the queue is full: connects to the address now hang.
    bool ready() const { return m_ready; }

private:
    int m_listener = -1;
    int m_filler = -1;
    bool m_ready = false;
};

}  // namespace clienttest
