/*
 * Runs a scripted HTTP/1.1 peer for tests. One background thread polls the listening socket, a
 * wake pipe and every open connection, accepts connections and reads their bytes. It works out
 * whether each connection is plain or framed, cuts complete requests out of the decoded text,
 * records them, and answers each one through the callback. All connection and request state sits
 * under m_mutex. Test threads call send, close and the bounded waits, which sleep on m_changed
 * until the loop thread reports progress.
 */
#include "tools/httppeer/FakeWebService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/httppeer/FrameCodec.h"

namespace httppeer {

// m_port stays 0 unless both bind and listen succeed, which is how callers detect that the port
// could not be had.
FakeWebService::FakeWebService(const char* address, std::uint16_t port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        std::abort();
    }
    // A service restarted on its old port must not wait for TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(m_listener, 16) == 0) {
        // With port 0 the kernel picks the port, so getsockname reads back the port actually
        // bound.
        socklen_t length = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    // The read end of this pipe sits in every poll set, so writing one byte to m_wake[1] wakes the
    // loop from another thread.
    if (::pipe(m_wake) != 0) {
        std::abort();
    }
    m_answerer = [](const Request&) { return Answer{response(200, "OK", {}, ""), false}; };
    // The thread starts last, so the listener, pipe and answerer are ready before loop first reads
    // them.
    m_thread = std::thread(&FakeWebService::loop, this);
}

FakeWebService::~FakeWebService() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    // The byte breaks the loop out of its unbounded poll so it sees m_stop; joining before the
    // descriptors are closed keeps loop from polling closed descriptors.
    const char b = 0;
    (void)!::write(m_wake[1], &b, 1);
    m_thread.join();
    for (Connection& c : m_connections) {
        if (c.fd >= 0) {
            ::close(c.fd);
        }
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// The lock is needed because answer invokes m_answerer on the loop thread while holding m_mutex.
void FakeWebService::set_answerer(Answerer answerer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerer = std::move(answerer);
}

// For example, response(404, "Not Found", {}, "hi") gives "HTTP/1.1 404 Not
// Found\r\nContent-Length: 2\r\n\r\nhi".
std::string FakeWebService::response(int code, const std::string& reason,
                                     const std::map<std::string, std::string>& headers,
                                     const std::string& body, bool content_length) {
    std::string text = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    if (content_length) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    return text + "\r\n" + body;
}

void FakeWebService::loop() {
    for (;;) {
        // The poll set is rebuilt on every pass, so connections accepted or closed since the last
        // pass are picked up. Slots 0 and 1 are the pipe and the listener. indexes[i - 2] maps
        // slot i back to its connection, because closed connections are skipped.
        std::vector<pollfd> fds;
        std::vector<int> indexes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) {
                return;
            }
            fds.push_back({m_wake[0], POLLIN, 0});
            fds.push_back({m_listener, POLLIN, 0});
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                if (m_connections[i].open) {
                    fds.push_back({m_connections[i].fd, POLLIN, 0});
                    indexes.push_back(static_cast<int>(i));
                }
            }
        }
        // The lock is released before poll so other threads can use the service while the loop
        // blocks. A failed poll, such as one interrupted by a signal, just rebuilds and retries.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            char b[16];
            (void)!::read(m_wake[0], b, sizeof b);
        }
        if (fds[1].revents != 0) {
            accept_one();
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                read_from(indexes[i - 2]);
            }
        }
    }
}

// Connections are appended and never removed, so an index stays valid and follows accept order.
void FakeWebService::accept_one() {
    const int fd = ::accept(m_listener, nullptr, nullptr);
    if (fd < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    Connection c;
    c.fd = fd;
    m_connections.push_back(c);
    m_changed.notify_all();
}

// recv runs without the lock because it may block. The entry is looked up again afterwards, and a
// result of zero or less closes it.
void FakeWebService::read_from(int index) {
    char buffer[65536];
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_connections[index].open) {
            return;
        }
        fd = m_connections[index].fd;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    Connection& c = m_connections[index];
    if (n <= 0) {
        close_locked(index);
        return;
    }
    c.wire.append(buffer, static_cast<std::size_t>(n));
    // Mode 0 keeps buffering until at least 8 bytes exist, then looks_framed fixes the mode for
    // good. In plain mode, the buffered bytes become the start of plain.
    if (c.mode == 0) {
        c.pending += std::string(buffer, static_cast<std::size_t>(n));
        if (c.pending.size() >= 8) {
            c.mode = looks_framed(c.pending) ? 2 : 1;
            if (c.mode == 1) {
                c.plain = c.pending;
                c.pending.clear();
            }
        }
    } else if (c.mode == 1) {
        c.plain.append(buffer, static_cast<std::size_t>(n));
    } else {
        c.pending.append(buffer, static_cast<std::size_t>(n));
    }
    // A fresh FrameReader decodes all of pending, and only the consumed prefix is erased. For
    // example, 100 pending bytes holding one complete 60-byte frame leave reader.pending() at 40,
    // so the first 60 bytes go.
    if (c.mode == 2) {
        FrameReader reader;
        reader.feed(c.pending);
        std::string plain;
        while (reader.next(&plain)) {
            c.plain += plain;
        }
        c.pending.erase(0, c.pending.size() - reader.pending());
    }
    cut_requests(index);
    m_changed.notify_all();
}

// Runs with m_mutex held and loops until no complete request remains. An incomplete body returns
// without consuming anything, so the next read parses the head again from the start.
void FakeWebService::cut_requests(int index) {
    for (;;) {
        Connection& c = m_connections[index];
        const std::size_t end = c.plain.find("\r\n\r\n");
        if (end == std::string::npos) {
            return;
        }
        Request r;
        r.connection = index;
        r.framed = c.mode == 2;
        const std::string head = c.plain.substr(0, end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const std::size_t s1 = first.find(' ');
        const std::size_t s2 = first.find(' ', s1 + 1);
        r.method = first.substr(0, s1);
        r.path = first.substr(s1 + 1, s2 - s1 - 1);
        r.version = first.substr(s2 + 1);
        std::size_t content_length = 0;
        // Each pass starts just after the previous CRLF, and the last line runs to the end of
        // head. Lines without a colon are skipped, leading spaces are trimmed from values, and a
        // repeated name keeps its last value.
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(
                start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            const std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            r.headers[name] = value;
            if (strcasecmp(name.c_str(), "Content-Length") == 0) {
                r.has_content_length = true;
                content_length = std::strtoul(value.c_str(), nullptr, 10);
            }
        }
        // For example, with the blank line at offset 30 and Content-Length 5, the request needs at
        // least 39 bytes of plain.
        if (c.plain.size() < end + 4 + content_length) {
            return;
        }
        r.body = c.plain.substr(end + 4, content_length);
        r.raw = c.plain.substr(0, end + 4 + content_length);
        c.plain.erase(0, end + 4 + content_length);
        m_requests.push_back(r);
        answer(index, r);
    }
}

// The callback runs on the loop thread with m_mutex held. Empty bytes send nothing, so
// Answer::none() stays silent unless close_after is set.
void FakeWebService::answer(int index, const Request& request) {
    const Answer a = m_answerer(request);
    if (!a.bytes.empty()) {
        send_locked(index, a.bytes, true);
    }
    if (a.close_after) {
        close_locked(index);
    }
}

// The caller must hold m_mutex. Bytes are framed only when frame is true and the connection is
// framed. send may write only part, hence the loop. MSG_NOSIGNAL turns a vanished peer into a
// false return instead of SIGPIPE.
bool FakeWebService::send_locked(int index, const std::string& bytes, bool frame) {
    Connection& c = m_connections[index];
    if (!c.open) {
        return false;
    }
    const std::string out = frame && c.mode == 2 ? make_frame(bytes) : bytes;
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(c.fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Repeat calls do nothing. fd becomes -1 so the destructor skips it, and the entry stays so
// indexes remain valid.
void FakeWebService::close_locked(int index) {
    Connection& c = m_connections[index];
    if (c.open) {
        c.open = false;
        ::close(c.fd);
        c.fd = -1;
        m_changed.notify_all();
    }
}

bool FakeWebService::send(int connection, const std::string& bytes, bool frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return connection < static_cast<int>(m_connections.size()) &&
           send_locked(connection, bytes, frame);
}

// The wake byte makes the loop rebuild its poll set without the closed descriptor.
void FakeWebService::close(int connection) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (connection < static_cast<int>(m_connections.size())) {
            close_locked(connection);
        }
    }
    const char b = 0;
    (void)!::write(m_wake[1], &b, 1);
}

// Returns false once kLimit passes without the predicate holding. Each notify on m_changed
// re-checks it.
bool FakeWebService::wait_for_requests(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kLimit, [&] { return m_requests.size() >= count; });
}

bool FakeWebService::wait_for_connections(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kLimit,
                              [&] { return static_cast<int>(m_connections.size()) >= count; });
}

// Also waits while the index has not been accepted yet.
bool FakeWebService::wait_for_closed(int connection) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kLimit, [&] {
        return connection < static_cast<int>(m_connections.size()) &&
               !m_connections[connection].open;
    });
}

std::vector<Request> FakeWebService::requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int FakeWebService::connections() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

bool FakeWebService::closed(int connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return connection < static_cast<int>(m_connections.size()) && !m_connections[connection].open;
}

// Gives an empty string for an index that has not been accepted yet.
std::string FakeWebService::received(int connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return connection < static_cast<int>(m_connections.size()) ? m_connections[connection].wire
                                                               : std::string();
}

}  // namespace httppeer
