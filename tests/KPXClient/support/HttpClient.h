#pragma once

// The test's side of an accepted session: a raw HTTP client on a blocking
// loopback socket (bounded waits), and curl run as a child process.

#include <cstdio>
#include <map>
#include <string>

#include "tests/framework/tcp/TcpTestSupport.h"
#include "tools/httppeer/FrameCodec.h"

namespace httptest {

struct Reply {
    std::string status_line;  // empty when the connection ended first
    std::map<std::string, std::string> headers;
    std::string body;
    std::string head;  // status line and headers, through the empty line
};

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port) { m_connected = m_peer.connect(port); }
    bool connected() const { return m_connected; }

    void send(const std::string& bytes) { m_peer.send(bytes); }

    static std::string post(const std::string& action, const std::string& body,
                            const std::string& extra_headers = "",
                            const std::string& path = "/QDTSOAPService") {
        std::string text =
            "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (!action.empty()) {
            text += "SOAPAction: " + action + "\r\n";
        }
        return text + extra_headers + "\r\n" + body;
    }

    // The next reply, plain or from frames.
    Reply read(bool framed = false) {
        Reply r;
        while (r.head.find("\r\n\r\n") == std::string::npos) {
            const std::string c = next(1, framed);
            if (c.empty()) {
                return Reply{};
            }
            r.head += c;
        }
        r.status_line = r.head.substr(0, r.head.find("\r\n"));
        std::size_t at = r.head.find("\r\n") + 2;
        while (at < r.head.size() - 2) {
            const std::size_t end = r.head.find("\r\n", at);
            const std::string line = r.head.substr(at, end - at);
            const std::size_t colon = line.find(": ");
            r.headers[line.substr(0, colon)] = line.substr(colon + 2);
            at = end + 2;
        }
        r.body = next(std::stoul(r.headers["Content-Length"]), framed);
        return r;
    }

    // True when the server closes the connection (and sends nothing more).
    bool closed() {
        int error = -1;
        const std::string rest = m_peer.receive_to_end(&error);
        return error == 0 && rest.empty() && m_plain.empty();
    }

    tcptest::Peer& peer() { return m_peer; }

private:
    std::string next(std::size_t n, bool framed) {
        if (!framed) {
            return m_peer.receive(n);
        }
        while (m_plain.size() < n) {
            std::string piece;
            if (m_frames.next(&piece)) {
                m_plain += piece;
                continue;
            }
            const std::string more = m_peer.receive(1);
            if (more.empty()) {
                break;
            }
            m_frames.feed(more);
        }
        const std::string out = m_plain.substr(0, n);
        m_plain.erase(0, n);
        return out;
    }

    tcptest::Peer m_peer;
    bool m_connected;
    httppeer::FrameReader m_frames;
    std::string m_plain;
};

// Runs a shell command (curl) and returns what it printed.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

}  // namespace httptest
