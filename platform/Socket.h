#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// IPv4 stream sockets for an event loop that waits with poll. Every socket
// made here is non-blocking and closed on exec; no call blocks.
//
// Failures are reported as errno values (0 means success) so that the
// framework can wrap them in its own exceptions. Addresses are IPv4
// addresses in host byte order, ports in host byte order.
class Socket {
public:
    // "No socket": 0 is a valid descriptor.
    static constexpr int NONE = -1;

    // The network events a wait found on a socket, as bits of
    // NetworkEvents::events, each with its own error code (0 for none).
    enum EventIndex { READ_INDEX, WRITE_INDEX, ACCEPT_INDEX, CONNECT_INDEX, CLOSE_INDEX, EVENTS };
    static constexpr unsigned READ = 1u << READ_INDEX;        // data to read
    static constexpr unsigned WRITE = 1u << WRITE_INDEX;      // room to write
    static constexpr unsigned ACCEPT = 1u << ACCEPT_INDEX;    // a connection to accept
    static constexpr unsigned CONNECT = 1u << CONNECT_INDEX;  // a connect has ended
    static constexpr unsigned CLOSE = 1u << CLOSE_INDEX;      // the peer closed or reset

    struct NetworkEvents {
        unsigned events;
        int error[EVENTS];
    };

    // What the socket is doing; it decides what a readiness means.
    enum Role { LISTENING, CONNECTING, CONNECTED };

    // Turns what a poll found on the socket (the kernel's poll flags:
    // POLLIN, POLLOUT, POLLERR, POLLHUP, POLLNVAL) into network events:
    // - listening: readable is ACCEPT; an error is ACCEPT with the socket's
    //   pending error;
    // - connecting: an error or hang-up is CONNECT with the pending error (the
    //   error is taken from the socket); writable alone is CONNECT without
    //   error and WRITE;
    // - connected: readable is READ, writable is WRITE, a hang-up or an error
    //   is CLOSE (its error is left on the socket for the next receive, so
    //   CLOSE carries 0).
    // A descriptor that is not open (POLLNVAL) is CLOSE with EBADF.
    static NetworkEvents network_events(int fd, Role role, short readiness);

    // socket(AF_INET, SOCK_STREAM); the descriptor is closed on exec.
    static int open(int* fd);
    static int set_nonblocking(int fd);

    // Socket options. Buffer sizes are in bytes.
    static int set_receive_buffer(int fd, int bytes);
    static int set_send_buffer(int fd, int bytes);
    static int get_receive_buffer(int fd, int* bytes);
    static int get_send_buffer(int fd, int* bytes);
    // At least `bytes` of buffer: the size is set only when the current one
    // is smaller. Setting a receive buffer at all turns the kernel's receive
    // window auto-tuning off, so a socket that already has the room keeps
    // growing on its own. A failure to read the size is reported like a
    // failure to set it.
    static int ensure_receive_buffer(int fd, int bytes);
    static int ensure_send_buffer(int fd, int bytes);
    static int set_keepalive(int fd);
    static int set_nodelay(int fd);
    static int set_reuse_address(int fd);
    // SO_ERROR: the socket's pending error, which reading clears.
    static int pending_error(int fd, int* error);

    // Starts a connect. 0 when it completed at once; in_progress(result)
    // when it goes on (the socket turns writable when it has ended);
    // any other value when it failed.
    static int connect(int fd, std::uint32_t address, std::uint16_t port);
    static int bind(int fd, std::uint32_t address, std::uint16_t port);
    static int listen(int fd, int backlog);
    // Takes one pending connection; the new socket is non-blocking. Its peer
    // is written to *address and *port.
    static int accept(int fd, int* new_fd, std::uint32_t* address, std::uint16_t* port);
    static int peer_address(int fd, std::uint32_t* address, std::uint16_t* port);
    // The local port a socket is bound to.
    static int local_port(int fd, std::uint16_t* port);
    // True when a connected socket's own address and port are its peer's:
    // a connect to a free local port that was given that very port as its
    // own (TCP simultaneous open). Such a connection reaches nobody and
    // holds the port its real peer needs.
    static bool connected_to_itself(int fd);

    // Receives at most size bytes; *count 0 with result 0 means the peer
    // closed. Interrupted calls are repeated.
    static int receive(int fd, void* buffer, std::size_t size, std::size_t* count);
    // Sends at most size bytes, never raising SIGPIPE. Interrupted calls are
    // repeated.
    static int send(int fd, const void* data, std::size_t size, std::size_t* count);

    // Waits at most timeout_ms milliseconds (negative: no limit) until the
    // socket is ready for the events asked (READ, WRITE or both). *ready gets
    // the events found, with CLOSE for an error or hang-up; 0 when the time
    // ran out. Interrupted waits go on with the time left. For code that
    // waits on one socket without an event loop.
    static int wait(int fd, unsigned events, int timeout_ms, unsigned* ready);

    // shutdown in both directions.
    static int shutdown(int fd);
    // Graceful close: unread input is discarded first, since closing a
    // socket with unread input resets the connection and throws away output
    // the peer has not received yet; what was written is then delivered
    // before the FIN. The descriptor is gone afterwards even when an error is
    // returned.
    static int close(int fd);
    // Abortive close: the connection is reset at once and unsent output is
    // dropped. For refused and failed connections.
    static int abort(int fd);

    // Classification of errors.
    static bool would_block(int error);    // nothing to read, or no room to write
    static bool in_progress(int error);    // a connect goes on in the background
    static bool not_connected(int error);  // ENOTCONN
    // An accept failure that concerns only the connection being taken or
    // passes by itself: the listener stays usable.
    static bool transient_accept_error(int error);
};

}  // namespace platform
