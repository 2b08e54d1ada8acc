/*
 * Provides the test side of the alarm link: a loopback TCP endpoint that reads alarm lines, and a
 * parser for their fields. The constructor binds a port the kernel chooses and listens only on
 * request. ReadLine accepts the single connection on first use and keeps partial data in m_pending
 * between calls. AlarmFields splits one line into escaped key=value fields.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zoktest {

// A TCP listener on a free loopback port that watches alarm lines, as an
// operator's listener would. Every wait is bounded.
class AlarmListener {
public:
    // One budget for a whole ReadLine, shared by the accept and every receive.
    static constexpr int kWaitMs = 10000;

    // With `listening` false the port is held but refuses connections.
    explicit AlarmListener(bool listening = true) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in the zeroed address lets the kernel choose a free port; getsockname reads it
        // back.
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // A socket that is bound but not listening refuses connections, so its port is held but
        // cannot be connected to.
        if (listening) {
            listen(m_listener, 4);
        }
    }
    // Closes the accepted connection before the listening socket.
    ~AlarmListener() {
        CloseConnection();
        close(m_listener);
    }
    AlarmListener(const AlarmListener&) = delete;
    AlarmListener& operator=(const AlarmListener&) = delete;

    std::uint16_t Port() const { return m_port; }

    // The next line without its line feed, or nothing on time-out or end of
    // stream. Accepts the connection first if need be.
    std::optional<std::string> ReadLine() {
        // The deadline is computed once, so the accept and repeated receives stay within kWaitMs
        // together.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        // Only one connection is accepted until CloseConnection resets m_connection.
        if (m_connection < 0) {
            if (!WaitReadable(m_listener, deadline)) {
                return std::nullopt;
            }
            m_connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        for (;;) {
            // Lines already buffered are returned without waiting, since one receive can carry
            // several lines.
            const std::size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            if (!WaitReadable(m_connection, deadline)) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t n = recv(m_connection, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the peer closed the stream; a partial line stays in m_pending.
            if (n <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void CloseConnection() {
        if (m_connection >= 0) {
            close(m_connection);
            m_connection = -1;
        }
    }

private:
    // Recomputes the remaining time on every pass so EINTR retries never extend the deadline. The
    // socket counts as readable when a connection is pending, data arrives or the peer closes.
    static bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd waiter{fd, POLLIN, 0};
            const int ready = poll(&waiter, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    int m_listener = -1;
    int m_connection = -1;
    std::uint16_t m_port = 0;
    std::string m_pending;
};

// The key=value fields of an alarm line after its leading "alarm" word, with
// escapes undone; empty when the line is no alarm.
inline std::vector<std::pair<std::string, std::string>> AlarmFields(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> fields;
    // rfind at position 0 is a prefix test.
    if (line.rfind("alarm\t", 0) != 0) {
        return fields;
    }
    // 6 is the length of "alarm\t".
    std::size_t start = 6;
    // The <= lets a trailing tab produce one last empty field; "alarm\t" alone yields a single
    // pair of empty strings.
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        const std::string field = line.substr(start, end - start);
        // With no '=' the index is npos, so npos + 1 wraps to 0, and the field "x" gives the pair
        // ("x", "x").
        const std::size_t equals = field.find('=');
        std::string value;
        for (std::size_t i = equals + 1; i < field.size(); ++i) {
            // A backslash before n, t or r gives that control character, and before any other
            // character gives the character itself. A backslash at the end of a field is kept.
            if (field[i] == '\\' && i + 1 < field.size()) {
                const char c = field[++i];
                value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            } else {
                value += field[i];
            }
        }
        fields.emplace_back(field.substr(0, equals), value);
        start = end + 1;
    }
    return fields;
}

}  // namespace zoktest
