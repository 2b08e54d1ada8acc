/*
 * Wraps one non-blocking TCP socket as a reusable connection object that moves through
 * DISCONNECTED, CONNECTING, LISTENING, CONNECTED and FLOW_CONTROLLED. activate() binds it to a
 * consumer and a poll list. connect() or listen() then opens and configures the socket and
 * registers poll interests. connected() finishes an outgoing connect or adopts an accepted socket,
 * and read() and write() move bytes, switching to and from FLOW_CONTROLLED as sends fall short and
 * then complete. disconnect() removes every interest, closes the socket and clears host, port and
 * socket, and deactivate() frees the object for the next user.
 */
#include "framework/TCPConnection.h"

#include <climits>

#include "framework/Hexdump.h"
#include "framework/TCPConnectionExceptions.h"
#include "platform/Resolver.h"

namespace ONX {

namespace {

using platform::Resolver;
using platform::Socket;

// Bits of a 64-bit log mask: a shift by 3 sets the fourth bit, and shifts by 36 and 37 set the
// 37th and 38th, which gate the hex dumps of reads and writes.
const logmask_t kDebugMask(1ULL << 3);       // bit 4
const logmask_t kReadDumpMask(1ULL << 36);   // bit 37
const logmask_t kWriteDumpMask(1ULL << 37);  // bit 38
const logmask_t kAlwaysMask;

// 2097151 KiB is 2147482624 bytes, just under INT_MAX (2147483647); one more KiB, 2147483648
// bytes, would overflow the int that kib * 1024 produces.
constexpr int kMaxBufferKib = 2097151;  // the byte count must fit an int

}  // namespace

// Indexed by m_state in every log line, so its order must follow TCPConnectionState.
const char* const TCPConnection::m_state_string[5] = {"DISCONNECTED", "CONNECTING", "LISTENING",
                                                      "CONNECTED", "FLOW_CONTROLLED"};

TCPConnection::TCPConnection() : m_log_handle("TCPConnection") {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

TCPConnection::~TCPConnection() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
    // disconnect() throws when the object is already DISCONNECTED, hence the check before calling
    // it.
    if (m_state != DISCONNECTED) {
        try {
            disconnect();
        } catch (...) {
            // Logged by disconnect(); a destructor does not throw.
        }
    }
}

void TCPConnection::set_state(TCPConnectionState state) {
    // Moves between CONNECTED and FLOW_CONTROLLED are not logged, since write() can make them on
    // every partial send; every other change logs its old and new state with host and port.
    const bool flow_control = (m_state == CONNECTED && state == FLOW_CONTROLLED) ||
                              (m_state == FLOW_CONTROLLED && state == CONNECTED);
    if (!flow_control) {
        ONX_LOG_INF(m_log_handle, 10005, this,
                    "STATE : " << m_state_string[m_state] << " : changing to : "
                               << m_state_string[state] << " on " << m_host << ", " << m_port);
    }
    m_state = state;
}

// Shared guard of the public operations: a call in the wrong state logs the operation and the
// current state, then throws BadStateException without changing anything.
void TCPConnection::check_state(bool allowed, const char* operation) const {
    if (!allowed) {
        ONX_LOG_ERR(m_log_handle, 10513, this,
                    operation << " called in STATE : " << m_state_string[m_state]);
        throw BadStateException(__FILE__, __LINE__);
    }
}

void TCPConnection::add_interest(PollList::POLL_TYPES type) {
    // Without a poll list, interests are silently skipped; remove_interest() also skips when there
    // is no socket, as after a close.
    if (m_poll_list != nullptr) {
        m_poll_list->add_event(m_socket, m_socket, type, nullptr);
    }
}

void TCPConnection::remove_interest(PollList::POLL_TYPES type) {
    if (m_poll_list != nullptr && m_socket != Socket::NONE) {
        m_poll_list->delete_event(m_socket, type, m_socket);
    }
}

void TCPConnection::activate(CommandConsumer* consumer, PollList* poll_list) {
    // An object serves one consumer at a time; a second activate() throws before touching the
    // current consumer or poll list.
    if (m_active) {
        ONX_LOG_ERR(m_log_handle, 10524, this, "This TCPConnection Object is already being used");
        throw TCPConnectionActiveException(__FILE__, __LINE__);
    }
    m_consumer = consumer;
    m_poll_list = poll_list;
    m_active = true;
}

void TCPConnection::activate(CommandConsumer* consumer, PollList* poll_list, int socket) {
    activate(consumer, poll_list);
    // Adopts an already accepted socket: connected() accepts DISCONNECTED, so the object goes
    // straight to CONNECTED with only read interest registered.
    m_socket = socket;
    connected();
}

void TCPConnection::deactivate() {
    if (!m_active) {
        ONX_LOG_ERR(m_log_handle, 10525, this,
                    "This TCPConnection Object is currently not being used");
        throw TCPConnectionInactiveException(__FILE__, __LINE__);
    }
    try {
        if (m_state != DISCONNECTED) {
            disconnect();
        }
    } catch (...) {
        // The failure is logged and passed on, but the connection comes back
        // to the pool all the same: a slot that never returns is lost for good.
        reset_to_disconnected();
        m_consumer = nullptr;
        m_active = false;
        throw;
    }
    m_consumer = nullptr;
    m_active = false;
}

void TCPConnection::create_socket() {
    const int rc = Socket::open(&m_socket);
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10520, this, "Failed to open socket, error = " << rc);
        throw SocketException(__FILE__, __LINE__, rc);
    }
    const int failed = Socket::set_nonblocking(m_socket);
    if (failed != 0) {
        ONX_LOG_ERR(m_log_handle, 10519, this, "Failed to set NONBLOCK option");
        throw FcntlException(__FILE__, __LINE__, failed);
    }
    // No SO_LINGER of 0 here: closing would then reset the connection and
    // drop a reply just written. disconnect() resets only failed connects.
    check_option(Socket::set_receive_buffer(m_socket, m_receive_buffer_size),
                 "Failed to set RCVBUF option");
    // The buffer sizes are the ones set earlier through set_send_buffer_size() and
    // set_receive_buffer_size(); later changes do not reach a socket that is already open.
    check_option(Socket::set_send_buffer(m_socket, m_send_buffer_size),
                 "Failed to set SNDBUF option");
    check_option(Socket::set_keepalive(m_socket), "Failed to set KEEPALIVE option");
    check_option(Socket::set_nodelay(m_socket), "Failed to set TCP_NODELAY option");
    // listen() sets LISTENING before calling here, so this test sees it; moving create_socket()
    // ahead of set_state() would drop REUSEADDR for listeners.
    if (m_state == LISTENING) {
        check_option(Socket::set_reuse_address(m_socket), "Failed to set REUSEADDR option");
    }
}

// Any nonzero result logs the given text and throws SetSockOptException carrying rc; zero passes.
void TCPConnection::check_option(int rc, const char* text) {
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10519, this, text);
        throw SetSockOptException(__FILE__, __LINE__, rc);
    }
}

bool TCPConnection::connect(const std::string& host, std::uint16_t port) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Connecting " << host);
    // connect() needs DISCONNECTED. Host and port are stored before the state changes so the state
    // line and later error lines can name them.
    check_state(m_state == DISCONNECTED, "connect()");
    m_host = host;
    m_port = port;
    set_state(CONNECTING);
    std::uint32_t address = 0;
    const int found = Resolver::resolve(host, &address);
    if (found != 0) {
        ONX_LOG_ERR(m_log_handle, 10517, this,
                    "STATE : " << m_state_string[m_state]
                               << " : Unable to resolve hostame :" << host << " Error: " << found);
        throw InetAddressException(__FILE__, __LINE__);
    }
    ONX_LOG_INF(m_log_handle, 10004, this,
                "STATE : " << m_state_string[m_state] << " : Connecting to Host : "
                           << Resolver::dotted(address) << " Port : " << port);
    create_socket();
    const int rc = Socket::connect(m_socket, address, port);
    // On a non-blocking socket, a connect still under way counts as success; only a hard error
    // aborts the socket through disconnect() and returns false.
    if (rc != 0 && !Socket::in_progress(rc)) {
        ONX_LOG_ERR(m_log_handle, 10518, this,
                    "STATE : " << m_state_string[m_state] << " : Error connecting to Host : "
                               << m_host << " Port : " << m_port << " Error : " << rc);
        disconnect();
        return false;
    }
    // Write readiness marks the end of the connect; connected() later drops the write interest and
    // keeps read.
    add_interest(PollList::POLL_WRITE);
    add_interest(PollList::POLL_CONNECT);
    add_interest(PollList::POLL_READ);
    return true;
}

void TCPConnection::listen(std::uint16_t port, std::uint32_t backlog) {
    check_state(m_state == DISCONNECTED, "listen()");
    m_port = port;
    set_state(LISTENING);
    create_socket();
    ONX_LOG_INFO(m_log_handle, kDebugMask, this,
                 "STATE : " << m_state_string[m_state] << " : Listening on Port : " << port);
    listen_on(0, backlog);
}

void TCPConnection::listen(const std::string& address, std::uint16_t port, std::uint32_t backlog) {
    check_state(m_state == DISCONNECTED, "listen()");
    m_host = address;
    m_port = port;
    set_state(LISTENING);
    create_socket();
    std::uint32_t local = 0;
    const int found = Resolver::resolve(address, &local);
    if (found != 0) {
        ONX_LOG_ERR(m_log_handle, 10517, this,
                    "STATE : " << m_state_string[m_state] << " : Unable to resolve hostame :"
                               << address << " Error: " << found);
        throw InetAddressException(__FILE__, __LINE__);
    }
    ONX_LOG_INFO(m_log_handle, kDebugMask, this,
                 "STATE : " << m_state_string[m_state] << " : Listening on Address : " << address
                            << " Port : " << port);
    listen_on(local, backlog);
}

void TCPConnection::listen_on(std::uint32_t address, std::uint32_t backlog) {
    int rc = Socket::bind(m_socket, address, m_port);
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10516, this,
                    "Failed to bind to port [" << m_port << "] error = " << rc);
        throw BindSocketException(__FILE__, __LINE__, rc);
    }
    // A bind to port 0 lets the system choose the port, and the chosen one is read back so m_port
    // names the real port.
    if (m_port == 0) {
        Socket::local_port(m_socket, &m_port);
    }
    // The backlog is clamped to fit an int: 3000000000 becomes INT_MAX, and 128 passes as 128.
    rc = Socket::listen(m_socket, backlog > INT_MAX ? INT_MAX : static_cast<int>(backlog));
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10515, this, "Failed to listen, error = " << rc);
        throw ListenSocketException(__FILE__, __LINE__, rc);
    }
    add_interest(PollList::POLL_READ);
    add_interest(PollList::POLL_CONNECT);
}

int TCPConnection::accept(bool refuse) {
    int fd = Socket::NONE;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    const int rc = Socket::accept(m_socket, &fd, &address, &port);
    if (rc != 0) {
        // Nothing pending: NONE is returned without a log line.
        if (Socket::would_block(rc)) {
            return Socket::NONE;
        }
        if (!Socket::transient_accept_error(rc)) {
            ONX_LOG_ERR(m_log_handle, 10523, this, "Failed to accept connection, error = " << rc);
            throw SocketAcceptException(__FILE__, __LINE__, rc);
        }
        // A transient error is logged only when it differs from the previous one, so a run of the
        // same error gives one line; a successful accept resets the memory to 0 so the next error
        // logs again.
        if (rc != m_last_accept_error) {
            ONX_LOG_ERR(m_log_handle, 10523, this, "Failed to accept connection, error = " << rc);
            m_last_accept_error = rc;
        }
        return Socket::NONE;
    }
    m_last_accept_error = 0;
    const std::string peer = platform::Resolver::dotted(address);
    ONX_LOG_INF(m_log_handle, 10006, this,
                "STATE : " << m_state_string[m_state] << " : Accepted connection from " << peer);
    // When refusing, the connection is accepted only to be aborted at once, which takes it out of
    // the backlog without giving it to anyone.
    if (refuse) {
        ONX_LOG_WRN(m_log_handle, 10521, this,
                    "STATE : " << m_state_string[m_state]
                               << " : No TCP resources available. Refusing connection with "
                               << peer);
        const int closed = Socket::abort(fd);
        if (closed != 0) {
            ONX_LOG_ERR(m_log_handle, 10522, this, "Failed to close socket, error = " << closed);
            throw SocketCloseException(__FILE__, __LINE__, closed);
        }
        return Socket::NONE;
    }
    try {
        // The accepted socket gets the same buffer sizes this object uses for its own sockets.
        check_option(Socket::set_receive_buffer(fd, m_receive_buffer_size),
                     "Failed to set RCVBUF option");
        check_option(Socket::set_send_buffer(fd, m_send_buffer_size),
                     "Failed to set SNDBUF option");
    } catch (...) {
        // Nobody else will ever see the socket.
        Socket::abort(fd);
        throw;
    }
    return fd;
}

bool TCPConnection::connected_to_itself() {
    // Without a socket there is nothing to check; a positive result logs a warning but changes no
    // state, leaving the decision to the caller.
    if (m_socket == Socket::NONE || !Socket::connected_to_itself(m_socket)) {
        return false;
    }
    ONX_LOG_WRN(m_log_handle, 10518, this,
                "STATE : " << m_state_string[m_state] << " : Error connecting to Host : " << m_host
                           << " Port : " << m_port << " Error : connected to itself");
    return true;
}

void TCPConnection::connected() {
    check_state(m_state == CONNECTING || m_state == DISCONNECTED, "connected()");
    // Only an outgoing connect registered write interest, so only that case removes it.
    if (m_state == CONNECTING) {
        remove_interest(PollList::POLL_WRITE);
    }
    add_interest(PollList::POLL_READ);
    set_state(CONNECTED);
    // The flow-control counter counts entries into FLOW_CONTROLLED, and it restarts with each new
    // connection.
    m_flow_controlled_count = 0;
}

std::uint32_t TCPConnection::read(void* buffer, std::uint32_t size, TCPConnectionState* state) {
    check_state(m_state == CONNECTED || m_state == FLOW_CONTROLLED, "read()");
    if (size == 0) {
        // Nothing asked, nothing read: a receive of 0 bytes would read as
        // the peer's close.
        *state = m_state;
        return 0;
    }
    std::size_t n = 0;
    const int rc = Socket::receive(m_socket, buffer, size, &n);
    // No data yet: 0 is returned with the state unchanged, which tells it apart from the 0
    // returned after a disconnect, where *state is DISCONNECTED.
    if (Socket::would_block(rc)) {
        *state = m_state;
        return 0;
    }
    // A receive error here, and an end of stream (n == 0) below, both close the connection; the
    // caller sees 0 with DISCONNECTED in *state.
    if (rc != 0) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "TCP READ: read() returned [-1]");
        ONX_LOG_INFO(m_log_handle, kAlwaysMask, this,
                     "STATE : " << m_state_string[m_state]
                                << " : -1 returned from read(). errno = [" << rc
                                << "] Disconnecting...");
        disconnect();
        *state = m_state;
        return 0;
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "TCP READ: read() returned [" << n << "]");
    if (n == 0) {
        ONX_LOG_INFO(
            m_log_handle, kAlwaysMask, this,
            "STATE : " << m_state_string[m_state] << " : 0 returned from read(). Disconnecting...");
        disconnect();
        *state = m_state;
        return 0;
    }
    ONX_LOG_INFO(m_log_handle, kReadDumpMask, this, "TCP READ: " << Hexdump(buffer, n));
    *state = m_state;
    return static_cast<std::uint32_t>(n);
}

std::uint32_t TCPConnection::write(const void* bytes, std::uint32_t length,
                                   TCPConnectionState* state) {
    check_state(m_state == CONNECTED || m_state == FLOW_CONTROLLED, "write()");
    if (length == 0) {
        *state = m_state;
        return 0;
    }
    std::size_t n = 0;
    const int rc = Socket::send(m_socket, bytes, length, &n);
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "TCP WRITE: write() returned [" << n << "]");
    if (n > 0) {
        ONX_LOG_INFO(m_log_handle, kWriteDumpMask, this, "TCP WRITE: " << Hexdump(bytes, n));
    }
    // Everything was sent: a flow-controlled socket is writable again, so write interest is
    // dropped and the state returns to CONNECTED.
    if (n == length) {
        if (m_state == FLOW_CONTROLLED) {
            remove_interest(PollList::POLL_WRITE);
            set_state(CONNECTED);
        }
    } else if (n > 0 || Socket::would_block(rc)) {
        if (m_state != FLOW_CONTROLLED) {
            add_interest(PollList::POLL_WRITE);
            set_state(FLOW_CONTROLLED);
            ++m_flow_controlled_count;
        }
    } else {
        // Nothing was sent and the send did not report would-block: either an error, or a send
        // that reported success yet moved no bytes, and both close the connection.
        if (rc != 0) {
            ONX_LOG_INFO(m_log_handle, kAlwaysMask, this,
                         "STATE : " << m_state_string[m_state]
                                    << " : 0 returned from write(). errno = [" << rc
                                    << "] Disconnecting...");
        } else {
            ONX_LOG_INFO(m_log_handle, kAlwaysMask, this,
                         "STATE : " << m_state_string[m_state]
                                    << " : 0 returned from write(). Disconnecting...");
        }
        disconnect();
    }
    *state = m_state;
    return static_cast<std::uint32_t>(n);
}

void TCPConnection::disconnect() {
    check_state(m_state != DISCONNECTED, "disconnect()");
    // Shutdown is sent only in CONNECTED, not while FLOW_CONTROLLED or CONNECTING; an error saying
    // the socket is not connected is expected and is not logged.
    if (m_state == CONNECTED && m_socket != Socket::NONE) {
        const int rc = Socket::shutdown(m_socket);
        if (rc != 0 && !Socket::not_connected(rc)) {
            ONX_LOG_WRN(m_log_handle, 10556, this, "Failed to shutdown socket, errno = " << rc);
        }
    }
    // All four interests are removed whichever ones were registered, so none is left naming the
    // descriptor about to be closed.
    remove_interest(PollList::POLL_WRITE);
    remove_interest(PollList::POLL_ERROR);
    remove_interest(PollList::POLL_CONNECT);
    remove_interest(PollList::POLL_READ);
    if (m_socket != Socket::NONE) {
        // A connect that is under way or has failed has nothing to deliver.
        const int rc = m_state == CONNECTING ? Socket::abort(m_socket) : Socket::close(m_socket);
        // The descriptor is released whatever close reports; keeping it would
        // let a later close hit a descriptor reused meanwhile.
        m_socket = Socket::NONE;
        // A failed close throws before reset_to_disconnected(), so state, host and port stay as
        // they were; deactivate() resets them itself in that case.
        if (rc != 0) {
            ONX_LOG_ERR(m_log_handle, 10522, this, "Failed to close socket, errno = " << rc);
            throw SocketCloseException(__FILE__, __LINE__, rc);
        }
    }
    reset_to_disconnected();
}

void TCPConnection::reset_to_disconnected() {
    // Skipped when already DISCONNECTED, so no redundant state line is logged.
    if (m_state != DISCONNECTED) {
        set_state(DISCONNECTED);
    }
    m_host.clear();
    m_port = 0;
    m_socket = Socket::NONE;
}

// Returns the socket's pending error, or 0 when there is none; only a failure to read that error
// throws.
int TCPConnection::get_socket_error() {
    int error = 0;
    const int rc = Socket::pending_error(m_socket, &error);
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10511, this, "Failed to get socket options, errno = " << rc);
        throw GetSockOptException(__FILE__, __LINE__, rc);
    }
    return error;
}

void TCPConnection::set_send_buffer_size(int kib) {
    // Takes KiB and stores bytes: 64 becomes 65536. A negative value, or one above kMaxBufferKib,
    // throws and keeps the old size.
    if (kib < 0 || kib > kMaxBufferKib) {
        ONX_LOG_ERR(m_log_handle, 10552, this, "Invalid size to set send buffer=" << kib);
        throw SetTCPConnectionBufferSizeException(__FILE__, __LINE__);
    }
    m_send_buffer_size = kib * 1024;
}

void TCPConnection::set_receive_buffer_size(int kib) {
    if (kib < 0 || kib > kMaxBufferKib) {
        ONX_LOG_ERR(m_log_handle, 10553, this, "Invalid size to set receieve buffer=" << kib);
        throw SetTCPConnectionBufferSizeException(__FILE__, __LINE__);
    }
    m_receive_buffer_size = kib * 1024;
}

int TCPConnection::get_send_buffer_size() {
    int bytes = 0;
    // Reports the size the socket actually uses, which can differ from the size requested.
    const int rc = Socket::get_send_buffer(m_socket, &bytes);
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10511, this,
                    "Failed to get socket option SO_SNDBUF, erno=" << rc);
        throw GetSockOptException(__FILE__, __LINE__, rc);
    }
    return bytes;
}

int TCPConnection::get_receive_buffer_size() {
    int bytes = 0;
    const int rc = Socket::get_receive_buffer(m_socket, &bytes);
    if (rc != 0) {
        ONX_LOG_ERR(m_log_handle, 10511, this,
                    "Failed to get socket option SO_RCVBUF, errno=" << rc);
        throw GetSockOptException(__FILE__, __LINE__, rc);
    }
    return bytes;
}

bool TCPConnection::get_network_events(short readiness,
                                       platform::Socket::NetworkEvents* events) const {
    // With no socket there are no events: false is returned and *events is left untouched.
    if (m_state == DISCONNECTED) {
        return false;
    }
    // FLOW_CONTROLLED is reported as an ordinary connected socket.
    const Socket::Role role = m_state == LISTENING    ? Socket::LISTENING
                              : m_state == CONNECTING ? Socket::CONNECTING
                                                      : Socket::CONNECTED;
    *events = Socket::network_events(m_socket, role, readiness);
    return true;
}

}  // namespace ONX
