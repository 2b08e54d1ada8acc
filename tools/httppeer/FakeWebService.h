#pragma once

// A fake HTTP/1.1 web service on a free loopback port, for tests of the
// outgoing sessions (and later end-to-end tests). It runs on a thread of its
// own, accepts any number of connections, cuts requests out of each (plain,
// or compressed frames recognised from the first bytes), records them and
// answers each through a callback the test sets: by default
// "HTTP/1.1 200 OK" with an empty body. Answers go out in the framing the
// connection's requests came in. The test can also send raw bytes or close a
// connection at any moment. Every wait is bounded.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httppeer {

struct Request {
    int connection = 0;  // index of the connection, in accept order
    std::string method;
    std::string path;
    std::string version;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::string raw;  // the request's exact bytes (inflated when framed)
    bool framed = false;
    bool has_content_length = false;
};

struct Answer {
    std::string bytes;         // sent as one write (framed when the request was)
    bool close_after = false;  // close the connection after the bytes
    static Answer none() { return Answer{}; }
};

class FakeWebService {
public:
    using Answerer = std::function<Answer(const Request&)>;

    static constexpr std::chrono::seconds kLimit{20};

    // Listens on port (a free one for 0) of address (a loopback address);
    // port() is 0 when that port cannot be had.
    explicit FakeWebService(const char* address = "127.0.0.1", std::uint16_t port = 0);
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    std::uint16_t port() const { return m_port; }

    // Replaces the answer callback (any thread).
    void set_answerer(Answerer answerer);

    // "HTTP/1.1 <code> <reason>", Content-Length (unless omitted), the
    // headers, an empty line and the body.
    static std::string response(int code, const std::string& reason,
                                const std::map<std::string, std::string>& headers,
                                const std::string& body, bool content_length = true);

    // Sends bytes on a connection now, framed when its requests were and
    // frame is true. False when the connection is gone.
    bool send(int connection, const std::string& bytes, bool frame = true);
    // Closes a connection (orderly).
    void close(int connection);

    // Bounded waits; true when reached.
    bool wait_for_requests(std::size_t count);
    bool wait_for_connections(int count);
    bool wait_for_closed(int connection);

    std::vector<Request> requests();
    int connections();
    // True when the peer closed the connection (or the service closed it).
    bool closed(int connection);
    // Bytes received on the connection, as they came (framed or not).
    std::string received(int connection);

private:
    struct Connection {
        int fd = -1;
        bool open = true;
        int mode = 0;         // 0 unknown, 1 plain, 2 framed
        std::string wire;     // everything received
        std::string pending;  // received, not yet cut into frames
        std::string plain;    // plain bytes not yet cut into requests
    };

    void loop();
    void accept_one();
    void read_from(int index);
    void cut_requests(int index);
    void answer(int index, const Request& request);
    bool send_locked(int index, const std::string& bytes, bool frame);
    void close_locked(int index);

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Connection> m_connections;
    std::vector<Request> m_requests;
    Answerer m_answerer;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace httppeer
