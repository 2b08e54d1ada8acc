#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Resolver.h"

namespace {

using platform::Resolver;
using platform::Socket;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr int kWaitMs = 20000;

// What a poll finds on fd within the bounded wait (0 when nothing).
short wait_for(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, kWaitMs) == 1 ? p.revents : 0;
}

// A descriptor closed when the test leaves.
struct Fd {
    int fd = Socket::NONE;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd != Socket::NONE) {
            ::close(fd);
        }
    }
    int release() {
        const int f = fd;
        fd = Socket::NONE;
        return f;
    }
};

int open_nonblocking() {
    int fd = Socket::NONE;
    EXPECT_EQ(Socket::open(&fd), 0);
    EXPECT_EQ(Socket::set_nonblocking(fd), 0);
    return fd;
}

// A listening socket on a free loopback port.
struct Listener {
    Fd socket{open_nonblocking()};
    std::uint16_t port = 0;
    Listener() {
        EXPECT_EQ(Socket::set_reuse_address(socket.fd), 0);
        EXPECT_EQ(Socket::bind(socket.fd, kLoopback, 0), 0);
        EXPECT_EQ(Socket::listen(socket.fd, 6), 0);
        EXPECT_EQ(Socket::local_port(socket.fd, &port), 0);
        EXPECT_NE(port, 0);
    }
    int take() {
        EXPECT_NE(wait_for(socket.fd, POLLIN) & POLLIN, 0);
        int fd = Socket::NONE;
        std::uint32_t address = 0;
        std::uint16_t peer_port = 0;
        EXPECT_EQ(Socket::accept(socket.fd, &fd, &address, &peer_port), 0);
        EXPECT_EQ(address, kLoopback);
        return fd;
    }
};

// A connected pair over loopback: client and server side.
struct Pair {
    Listener listener;
    Fd client{open_nonblocking()};
    Fd server;
    Pair() {
        const int rc = Socket::connect(client.fd, kLoopback, listener.port);
        EXPECT_TRUE(rc == 0 || Socket::in_progress(rc)) << rc;
        server.fd = listener.take();
        EXPECT_NE(wait_for(client.fd, POLLOUT) & POLLOUT, 0);
    }
};

void send_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        std::size_t n = 0;
        const int rc = Socket::send(fd, text.data() + sent, text.size() - sent, &n);
        if (Socket::would_block(rc)) {
            ASSERT_NE(wait_for(fd, POLLOUT), 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        sent += n;
    }
}

// Everything up to the end of the stream, and the error that ended it (0
// for an orderly end).
std::string receive_to_end(int fd, int* error) {
    std::string text;
    char buffer[4096];
    for (;;) {
        std::size_t n = 0;
        const int rc = Socket::receive(fd, buffer, sizeof buffer, &n);
        if (Socket::would_block(rc)) {
            if (wait_for(fd, POLLIN) == 0) {
                *error = ETIMEDOUT;
                return text;
            }
            continue;
        }
        if (rc != 0 || n == 0) {
            *error = rc;
            return text;
        }
        text.append(buffer, n);
    }
}

TEST(SocketTest, ConnectAcceptAndExchange) {
    Pair pair;
    const Socket::NetworkEvents connected = Socket::network_events(
        pair.client.fd, Socket::CONNECTING, wait_for(pair.client.fd, POLLOUT));
    EXPECT_EQ(connected.events, Socket::CONNECT | Socket::WRITE);
    EXPECT_EQ(connected.error[Socket::CONNECT_INDEX], 0);

    std::uint32_t address = 0;
    std::uint16_t server_side_port = 0;
    std::uint16_t client_port = 0;
    ASSERT_EQ(Socket::peer_address(pair.server.fd, &address, &server_side_port), 0);
    ASSERT_EQ(Socket::local_port(pair.client.fd, &client_port), 0);
    EXPECT_EQ(address, kLoopback);
    EXPECT_EQ(server_side_port, client_port) << "ports in host byte order";

    char buffer[16];
    std::size_t n = 99;
    EXPECT_TRUE(Socket::would_block(Socket::receive(pair.server.fd, buffer, sizeof buffer, &n)))
        << "an accepted socket does not block";
    EXPECT_EQ(n, 0u);

    send_all(pair.client.fd, "ping");
    const Socket::NetworkEvents readable =
        Socket::network_events(pair.server.fd, Socket::CONNECTED, wait_for(pair.server.fd, POLLIN));
    EXPECT_EQ(readable.events, Socket::READ);
    ASSERT_EQ(Socket::receive(pair.server.fd, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(std::string(buffer, n), "ping");
}

// A socket bound to a free port and connected to that same port is
// connected to itself (what an ephemeral port equal to a dead service's port
// gives); only that one is reported.
TEST(SocketTest, ConnectionToItselfIsRecognised) {
    Fd itself{open_nonblocking()};
    ASSERT_EQ(Socket::bind(itself.fd, kLoopback, 0), 0);
    std::uint16_t port = 0;
    ASSERT_EQ(Socket::local_port(itself.fd, &port), 0);
    const int rc = Socket::connect(itself.fd, kLoopback, port);
    ASSERT_TRUE(rc == 0 || Socket::in_progress(rc)) << rc;
    ASSERT_NE(wait_for(itself.fd, POLLOUT) & POLLOUT, 0);
    int error = -1;
    ASSERT_EQ(Socket::pending_error(itself.fd, &error), 0);
    ASSERT_EQ(error, 0) << "the kernel connects a socket to itself";

    Pair pair;
    Fd unconnected{open_nonblocking()};
    const struct {
        const char* name;
        int fd;
        bool expected;
    } cases[] = {
        {"bound and connected to its own port", itself.fd, true},
        {"client of a pair", pair.client.fd, false},
        {"accepted side of a pair", pair.server.fd, false},
        {"not connected", unconnected.fd, false},
        {"not a descriptor", Socket::NONE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Socket::connected_to_itself(c.fd), c.expected) << c.name;
    }
}

// A bound socket that does not listen answers a connect with a reset.
TEST(SocketTest, RefusedConnectIsAConnectEventWithItsError) {
    Fd bound{open_nonblocking()};
    ASSERT_EQ(Socket::bind(bound.fd, kLoopback, 0), 0);
    std::uint16_t port = 0;
    ASSERT_EQ(Socket::local_port(bound.fd, &port), 0);

    Fd client{open_nonblocking()};
    const int rc = Socket::connect(client.fd, kLoopback, port);
    if (rc == ECONNREFUSED) {
        return;  // refused at once: nothing to wait for
    }
    ASSERT_TRUE(Socket::in_progress(rc)) << rc;
    const Socket::NetworkEvents found =
        Socket::network_events(client.fd, Socket::CONNECTING, wait_for(client.fd, POLLOUT));
    EXPECT_EQ(found.events, Socket::CONNECT) << "no write event for a failed connect";
    EXPECT_EQ(found.error[Socket::CONNECT_INDEX], ECONNREFUSED);
}

// Sending to a peer that has gone reports an error instead of raising
// SIGPIPE, which would end the process.
TEST(SocketTest, SendToAClosedPeerDoesNotRaiseSigpipe) {
    Pair pair;
    ASSERT_EQ(Socket::abort(pair.server.release()), 0);
    ASSERT_NE(wait_for(pair.client.fd, POLLIN), 0);
    const std::string block(65536, 'x');
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; ++i) {
        std::size_t n = 0;
        rc = Socket::send(pair.client.fd, block.data(), block.size(), &n);
    }
    EXPECT_TRUE(rc == EPIPE || rc == ECONNRESET) << rc;
}

// The peer has sent a request the server leaves unread; the server writes
// its reply and closes. A graceful close delivers the reply and ends the
// stream; an abortive one resets the connection.
TEST(SocketTest, CloseDeliversTheReplyDespiteUnreadInputAbortResets) {
    struct Case {
        const char* name;
        int (*close)(int);
        bool reply_arrives;
    };
    const Case cases[] = {{"close", &Socket::close, true}, {"abort", &Socket::abort, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        send_all(pair.client.fd, "request the server never reads");
        ASSERT_NE(wait_for(pair.server.fd, POLLIN) & POLLIN, 0);
        const std::string reply(200000, 'r');
        // The reply is larger than the socket buffers take at once, so part
        // of it is still in the server's queue when it closes.
        std::size_t queued = 0;
        std::size_t n = 0;
        while (Socket::send(pair.server.fd, reply.data() + queued, reply.size() - queued, &n) ==
                   0 &&
               n > 0) {
            queued += n;
        }
        ASSERT_GT(queued, 0u);
        EXPECT_EQ(Socket::shutdown(pair.server.fd), 0);
        EXPECT_EQ(c.close(pair.server.release()), 0);

        int error = -1;
        const std::string received = receive_to_end(pair.client.fd, &error);
        if (c.reply_arrives) {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(received.size(), queued);
        } else {
            EXPECT_EQ(error, ECONNRESET);
        }
    }
}

TEST(SocketTest, ResetPeerIsACloseEventAndReceiveReportsIt) {
    Pair pair;
    ASSERT_EQ(Socket::abort(pair.client.release()), 0);
    const short readiness = wait_for(pair.server.fd, POLLIN);
    const Socket::NetworkEvents found =
        Socket::network_events(pair.server.fd, Socket::CONNECTED, readiness);
    EXPECT_NE(found.events & Socket::CLOSE, 0u);
    char buffer[16];
    std::size_t n = 0;
    EXPECT_EQ(Socket::receive(pair.server.fd, buffer, sizeof buffer, &n), ECONNRESET)
        << "the error is left for the receive";
}

TEST(SocketTest, OrderlyPeerCloseReadsAsEndOfStream) {
    Pair pair;
    ASSERT_EQ(Socket::close(pair.client.release()), 0);
    const Socket::NetworkEvents found =
        Socket::network_events(pair.server.fd, Socket::CONNECTED, wait_for(pair.server.fd, POLLIN));
    EXPECT_NE(found.events & Socket::READ, 0u);
    char buffer[16];
    std::size_t n = 99;
    EXPECT_EQ(Socket::receive(pair.server.fd, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST(SocketTest, ListeningReadinessIsAnAccept) {
    Listener listener;
    Fd client{open_nonblocking()};
    Socket::connect(client.fd, kLoopback, listener.port);
    const Socket::NetworkEvents found = Socket::network_events(
        listener.socket.fd, Socket::LISTENING, wait_for(listener.socket.fd, POLLIN));
    EXPECT_EQ(found.events, Socket::ACCEPT);
    EXPECT_EQ(found.error[Socket::ACCEPT_INDEX], 0);
}

TEST(SocketTest, ClosedDescriptorIsACloseEvent) {
    const Socket::NetworkEvents found =
        Socket::network_events(Socket::NONE, Socket::CONNECTED, static_cast<short>(POLLNVAL));
    EXPECT_EQ(found.events, Socket::CLOSE);
    EXPECT_EQ(found.error[Socket::CLOSE_INDEX], EBADF);
    EXPECT_EQ(Socket::network_events(0, Socket::CONNECTED, 0).events, 0u);
}

TEST(SocketTest, OptionsReadBack) {
    Fd fd{open_nonblocking()};
    EXPECT_EQ(Socket::set_receive_buffer(fd.fd, 32768), 0);
    EXPECT_EQ(Socket::set_send_buffer(fd.fd, 32768), 0);
    int receive = 0;
    int send = 0;
    EXPECT_EQ(Socket::get_receive_buffer(fd.fd, &receive), 0);
    EXPECT_EQ(Socket::get_send_buffer(fd.fd, &send), 0);
    // The kernel keeps room for its own bookkeeping beside the data.
    EXPECT_GE(receive, 32768);
    EXPECT_GE(send, 32768);
    EXPECT_EQ(Socket::set_keepalive(fd.fd), 0);
    EXPECT_EQ(Socket::set_nodelay(fd.fd), 0);
    int error = -1;
    EXPECT_EQ(Socket::pending_error(fd.fd, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Socket::set_send_buffer(Socket::NONE, 1024), EBADF);
}

// Ensuring a buffer size sets it only when the socket has less; a socket
// with enough room keeps what it had (and, for receiving, its auto-tuning).
TEST(SocketTest, EnsureBufferSetsOnlyWhatIsTooSmall) {
    struct Case {
        const char* name;
        int set_first;  // made smaller first with a plain set
        double scale;   // asked: this times the size read back after set_first
    };
    // The kernel doubles a set size for its bookkeeping, so what is read back
    // after set_first is compared with asked.
    const Case cases[] = {{"below", 4096, 4.0}, {"at", 32768, 1.0}, {"above", 32768, 0.25}};
    struct Option {
        const char* name;
        int (*set)(int, int);
        int (*get)(int, int*);
        int (*ensure)(int, int);
    };
    const Option options[] = {
        {"receive", Socket::set_receive_buffer, Socket::get_receive_buffer,
         Socket::ensure_receive_buffer},
        {"send", Socket::set_send_buffer, Socket::get_send_buffer, Socket::ensure_send_buffer},
    };
    for (const Option& o : options) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + " " + c.name);
            Fd fd{open_nonblocking()};
            ASSERT_EQ(o.set(fd.fd, c.set_first), 0);
            int before = 0;
            ASSERT_EQ(o.get(fd.fd, &before), 0);
            const int asked = static_cast<int>(before * c.scale);
            ASSERT_EQ(o.ensure(fd.fd, asked), 0);
            int after = 0;
            ASSERT_EQ(o.get(fd.fd, &after), 0);
            if (before >= asked) {
                EXPECT_EQ(after, before);
            } else {
                EXPECT_GE(after, asked);
            }
        }
        EXPECT_EQ(o.ensure(Socket::NONE, 1024), EBADF);
    }
}

TEST(SocketTest, TransientAcceptErrors) {
    for (int e : {EAGAIN, ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM, EINTR, EPROTO}) {
        EXPECT_TRUE(Socket::transient_accept_error(e)) << e;
    }
    for (int e : {EBADF, EINVAL, ENOTSOCK, EFAULT}) {
        EXPECT_FALSE(Socket::transient_accept_error(e)) << e;
    }
}

// One-socket waits: a full send buffer is not writable, data is readable, a
// closed peer is a close, and an idle socket times out.
TEST(SocketTest, WaitReportsReadinessOfOneSocket) {
    Pair pair;
    unsigned ready = 99;
    ASSERT_EQ(Socket::wait(pair.server.fd, Socket::READ, 0, &ready), 0);
    EXPECT_EQ(ready, 0u) << "nothing to read yet";
    ASSERT_EQ(Socket::wait(pair.server.fd, Socket::WRITE, kWaitMs, &ready), 0);
    EXPECT_EQ(ready, Socket::WRITE);

    send_all(pair.client.fd, "x");
    ASSERT_EQ(Socket::wait(pair.server.fd, Socket::READ | Socket::WRITE, kWaitMs, &ready), 0);
    EXPECT_EQ(ready, Socket::READ | Socket::WRITE);

    // Fill the client's send buffer: the server never reads.
    const std::string block(65536, 'y');
    for (;;) {
        std::size_t n = 0;
        const int rc = Socket::send(pair.client.fd, block.data(), block.size(), &n);
        if (Socket::would_block(rc)) {
            break;
        }
        ASSERT_EQ(rc, 0);
    }
    ASSERT_EQ(Socket::wait(pair.client.fd, Socket::WRITE, 50, &ready), 0);
    EXPECT_EQ(ready, 0u) << "a full send buffer times out";

    ::close(pair.client.release());
    ASSERT_EQ(Socket::wait(pair.server.fd, Socket::READ, kWaitMs, &ready), 0);
    EXPECT_NE(ready & Socket::READ, 0u) << "the end of the stream reads";
}

// Only the strict dotted form is an address written as digits; the classic
// parser's other forms are names (and left to the resolver).
TEST(ResolverTest, NumericAddressIsTheStrictDottedForm) {
    struct Case {
        std::string text;
        bool numeric;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"10.1.2.3", true, 0x0A010203},
        {"127.0.0.1", true, kLoopback},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"192.168.100.200", true, 0xC0A864C8},
        // Short, single-number, hexadecimal and octal forms.
        {"127.1", false, 0},
        {"10.1.2", false, 0},
        {"2130706433", false, 0},
        {"0x7f.0.0.1", false, 0},
        {"010.0.0.1", false, 0},
        {"1.2.3.04", false, 0},
        {"00.0.0.0", false, 0},
        // White space anywhere.
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1.2.3.4\n", false, 0},
        {"1. 2.3.4", false, 0},
        // Parts out of range.
        {"1.2.3.256", false, 0},
        {"256.0.0.0", false, 0},
        {"1.2.3.-1", false, 0},
        {"4294967296.0.0.0", false, 0},
        // Other shapes.
        {"1.2.3.4.5", false, 0},
        {"1..2.3", false, 0},
        {"1.2.3.", false, 0},
        {".1.2.3", false, 0},
        {"1.2.3.4.example", false, 0},
        {std::string("1.2.3.4\0junk", 12), false, 0},
        {"", false, 0},
        {"localhost", false, 0},
        {"cafe", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(Resolver::numeric_address(c.text, &address), c.numeric);
        EXPECT_EQ(address, c.numeric ? c.address : 0xDEADBEEF);
    }
}

TEST(ResolverTest, DottedNamesAndFailures) {
    struct Case {
        const char* host;
        bool found;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", true, kLoopback},
        {"10.1.2.3", true, 0x0A010203},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"localhost", true, kLoopback},
        // Names the resolver refuses without asking a name server.
        {"bad..name", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::uint32_t address = 0;
        const int rc = Resolver::resolve(c.host, &address);
        if (c.found) {
            EXPECT_EQ(rc, 0) << Resolver::error_text(rc);
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(Resolver::dotted(address), c.host == std::string("localhost")
                                                     ? std::string("127.0.0.1")
                                                     : std::string(c.host));
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_FALSE(Resolver::error_text(rc).empty());
        }
    }
}

}  // namespace
