#pragma once

#include <cstdint>
#include <string>

#include "framework/LogHandle.h"
#include "framework/PollList.h"
#include "platform/Socket.h"

namespace ONX {

class CommandConsumer;
class CommandScheduler;

// The states of a TCP connection; their names are in
// TCPConnection::m_state_string.
enum TCPConnectionState {
    DISCONNECTED = 0,     // no socket; connect() and listen() start from here
    CONNECTING = 1,       // a non-blocking connect is under way
    LISTENING = 2,        // bound and listening
    CONNECTED = 3,        // data can be read and written
    FLOW_CONTROLLED = 4,  // connected, but the last write was not sent whole
};

// One non-blocking IPv4 TCP socket with a five-state machine and write flow
// control. Connections are never created by the components that use them:
// each scheduler builds a fixed pool and lends its connections to its
// components (CommandConsumer::tcp_connection_create), and lends one for
// every socket it accepts on a listening connection. The connection never
// calls its component; it keeps its interests (read, write, connect) in the
// scheduler's poll list, and the scheduler calls the component's handlers.
//
// A connection is used only on its scheduler's thread; no lock.
//
// read() and write() report the state after the call through their state
// out-parameter: DISCONNECTED means the connection was closed inside the call
// (the peer closed, or a socket error), FLOW_CONTROLLED after a write that
// part of the data is still to be written once process_tcp_write comes.
//
// Every state change other than into and out of FLOW_CONTROLLED is logged
// as INF_10005. Misuses and failures are logged and thrown as the exceptions
// of TCPConnectionExceptions.h.
class TCPConnection {
public:
    static constexpr std::uint32_t SOCKET_BUFFER_SIZE = 65536;
    static const char* const m_state_string[5];

    // Starts a non-blocking connect to host (dotted, else looked up; the
    // look-up blocks) and port. True while it is under way: the scheduler
    // then calls process_tcp_connected. False when it failed at once; the
    // connection is then DISCONNECTED again. Throws BadStateException unless
    // DISCONNECTED, InetAddressException when the host is not found (the
    // connection is then CONNECTING without a socket; disconnect() or the
    // return to the pool ends that), and the socket set-up exceptions.
    bool connect(const std::string& host, std::uint16_t port);

    // Listens on every local address, or on the given one. Port 0 takes a
    // free port, which get_port() then reports. Throws BadStateException
    // unless DISCONNECTED; InetAddressException, BindSocketException,
    // ListenSocketException and the socket set-up exceptions leave the
    // connection LISTENING with whatever socket it has, for disconnect().
    void listen(std::uint16_t port, std::uint32_t backlog);
    void listen(const std::string& address, std::uint16_t port, std::uint32_t backlog);

    // Receives at most size bytes; 0 when nothing was there, when the size is
    // 0, or when the connection was closed inside the call (see *state).
    // Throws BadStateException unless CONNECTED or FLOW_CONTROLLED.
    std::uint32_t read(void* buffer, std::uint32_t size, TCPConnectionState* state);

    // Sends what the socket takes at once and returns the count; the caller
    // keeps the rest. Throws BadStateException unless CONNECTED or
    // FLOW_CONTROLLED.
    std::uint32_t write(const void* bytes, std::uint32_t length, TCPConnectionState* state);

    // Closes the socket and returns to DISCONNECTED. A connection that was
    // connected is closed gracefully (what was written is delivered first);
    // a connect that is under way or has failed is reset. Throws
    // BadStateException when DISCONNECTED and SocketCloseException when the
    // close fails.
    void disconnect();

    TCPConnectionState get_state() const { return m_state; }

    // The socket's pending error (0 for none), which reading clears.
    // Throws GetSockOptException.
    int get_socket_error();

    // Buffer sizes in KiB (0 to 2,097,151) for sockets made or accepted
    // later. Throws SetTCPConnectionBufferSizeException for other values.
    void set_send_buffer_size(int kib);
    void set_receive_buffer_size(int kib);
    // The current socket's buffer sizes in bytes. Throws GetSockOptException.
    int get_send_buffer_size();
    int get_receive_buffer_size();

    // The host or address given to connect() or listen(), or the peer's
    // dotted address of an accepted connection; empty while DISCONNECTED.
    std::string get_hostname() const { return m_host; }
    // The port given to connect() or listen() (the port taken for port 0),
    // or the peer's port of an accepted connection; 0 while DISCONNECTED.
    std::uint16_t get_port() const { return m_port; }
    // How often the connection became FLOW_CONTROLLED since it last became
    // CONNECTED by a connect or an accept.
    std::uint64_t get_flow_controlled_count() const { return m_flow_controlled_count; }

private:
    friend class CommandScheduler;

    TCPConnection();
    ~TCPConnection();
    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    // Lending, for the scheduler. activate throws TCPConnectionActiveException
    // for an active connection; the form with a socket makes the connection
    // CONNECTED with that socket. deactivate throws
    // TCPConnectionInactiveException for an inactive one; it disconnects a
    // connection that is not DISCONNECTED, and the connection returns to the
    // pool even when that fails.
    bool active() const { return m_active; }
    CommandConsumer* consumer() const { return m_consumer; }
    void activate(CommandConsumer* consumer, PollList* poll_list);
    void activate(CommandConsumer* consumer, PollList* poll_list, int socket);
    void deactivate();

    // Takes one pending connection of a LISTENING connection. With refuse,
    // the connection is reset and NONE returned (WRN_10521). NONE also when
    // nothing was pending, or when the accept failed in a way that leaves
    // the listener usable (a peer that reset first, descriptors or memory
    // short for now): such a failure is logged as ERR_10523, once while it
    // repeats. Other failures throw SocketAcceptException.
    int accept(bool refuse);

    // A connect has completed, or an accepted socket was stored: CONNECTED
    // with the read interest. Throws BadStateException unless CONNECTING or
    // DISCONNECTED.
    void connected();

    int get_fd() const { return m_socket; }
    // The socket is its own wait handle.
    WaitHandle get_event() const { return m_socket; }

    // The network events behind what the last wait found on the socket
    // (readiness: the poll flags of its entry). False, with nothing asked,
    // when DISCONNECTED.
    bool get_network_events(short readiness, platform::Socket::NetworkEvents* events) const;

    // True (logged as WRN_10518) when a completed connect reached the
    // connection's own address and port; the scheduler then treats it as a
    // failed connect.
    bool connected_to_itself();

    void set_state(TCPConnectionState state);
    void create_socket();
    // Logs ERR_10519 with text and throws SetSockOptException for a failed
    // option (rc not 0).
    void check_option(int rc, const char* text);
    // Binds the socket to address and the port, and listens.
    void listen_on(std::uint32_t address, std::uint32_t backlog);
    void add_interest(PollList::POLL_TYPES type);
    void remove_interest(PollList::POLL_TYPES type);
    // Back to DISCONNECTED with no peer and no socket.
    void reset_to_disconnected();
    void check_state(bool allowed, const char* operation) const;

    std::string m_host;
    std::uint16_t m_port = 0;
    LogHandle m_log_handle;
    bool m_active = false;
    CommandConsumer* m_consumer = nullptr;
    TCPConnectionState m_state = DISCONNECTED;
    int m_socket = platform::Socket::NONE;
    PollList* m_poll_list = nullptr;
    int m_send_buffer_size = SOCKET_BUFFER_SIZE;
    int m_receive_buffer_size = SOCKET_BUFFER_SIZE;
    std::uint32_t m_flow_controlled_count = 0;
    // The accept failure logged last, so that one that repeats on every
    // wake-up is logged once.
    int m_last_accept_error = 0;
};

}  // namespace ONX
