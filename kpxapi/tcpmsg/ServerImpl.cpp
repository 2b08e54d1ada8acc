/*
 * Runs a TCP message server. The listening socket and the accepted connections share one poller,
 * and each pass of accept_or_receive waits on it with the recursive lock freed; then, under the
 * lock, it reads the ready sockets, cuts complete frames and hands each message to ServerEvents. A
 * callback that returns true stops the pass, and frames already read from that connection wait in
 * m_pending to be delivered first on the next pass, since no socket event will announce them. A
 * connection held across a freed lock (Holding) is not deleted on removal: remove parks it in
 * m_retired, and leave or sweep deletes it once no hold remains. The wake event interrupts the
 * wait whenever the watched set shrinks.
 */
#include "kpxapi/tcpmsg/ServerImpl.h"

#include <algorithm>
#include <cerrno>

#include "kpxapi/tcpmsg/Connection.h"
#include "kpxapi/tcpmsg/ConnectionImpl.h"
#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/ScopedUnlock.h"
#include "kpxapi/tcpmsg/ServerEvents.h"
#include "kpxapi/tcpmsg/Startup.h"
#include "platform/Clock.h"
#include "platform/Resolver.h"
#include "platform/Socket.h"

namespace TCPMSG {

namespace {

using platform::Poller;
using platform::Socket;

// Queue length passed to Socket::listen for connections not yet accepted.
constexpr int kBacklog = 10;
// Room each way for at least this much, so that a whole message usually fits
// in one write.
constexpr int kSocketBuffer = 0x20000;
// Bytes taken from a readable socket per pass.
constexpr std::size_t kReceiveSize = 0x20000;
// Most ready descriptors taken from one poller wait; the size of m_ready.
constexpr std::size_t kReadyCapacity = 256;
// The delivery buffer gives back what it grew to beyond this.
constexpr std::size_t kMessageKept = 1 << 20;

// The reason reported when the peer closes its end (a receive of zero bytes) before this side has
// sent its disconnect notice.
const char kUnexpectedClose[] = "Remote host closed socket cleanly, but was unexpected";

}  // namespace

// Holds a connection while the lock is freed around it; leaves (and deletes a
// connection removed meanwhile) once the lock is back.
class ServerImpl::Holding {
public:
    // Marks the connection held, so that a remove while the lock is freed parks it in m_retired
    // instead of deleting it.
    Holding(ServerImpl* server, Connection* connection)
        : m_server(server), m_connection(connection) {
        m_connection->impl()->hold();
    }
    // Runs under the lock again when declared before a ScopedUnlock, because destructors run in
    // reverse order.
    ~Holding() { m_server->leave(m_connection); }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    ServerImpl* m_server;
    Connection* m_connection;
};

// Builds the poller and wake event, then listens at once. The destructor does not run for a
// constructor that throws, so the catch destroys the mutex itself before rethrowing.
ServerImpl::ServerImpl(Server* owner, ServerEvents* events, std::uint16_t port,
                       const std::string& interface, int timeout_ms, int send_timeout_ms)
    : m_lock(threadUtilsNs::create_mutex()),
      m_listen_fd(Socket::NONE),
      m_owner(owner),
      m_events(events),
      m_ready(kReadyCapacity),
      m_timeout_ms(timeout_ms),
      m_send_timeout_ms(send_timeout_ms),
      m_interface(interface),
      m_port(port) {
    try {
        if (m_poller.creation_error() != 0) {
            throw SocketException("ServerImpl::listen:poll", m_poller.creation_error());
        }
        int rc = m_wake.open();
        if (rc == 0) {
            // The wake descriptor sits in the same poller, so m_wake.set() ends a blocking wait.
            rc = m_poller.add(m_wake.fd(), Poller::READABLE, false);
        }
        if (rc != 0) {
            throw SocketException("ServerImpl::listen:poll", rc);
        }
        startup();
        listen();
    } catch (...) {
        threadUtilsNs::destroy_mutex(m_lock);
        throw;
    }
}

// Deletes every connection, whether live or retired; the listening socket leaves the poller before
// it is closed.
ServerImpl::~ServerImpl() {
    if (m_listening) {
        m_poller.remove(m_listen_fd);
        Socket::close(m_listen_fd);
        m_listening = false;
    }
    for (Connection* connection : m_connections) {
        delete connection;
    }
    for (Connection* connection : m_retired) {
        delete connection;
    }
    threadUtilsNs::destroy_mutex(m_lock);
}

// Resolves the interface to an IPv4 address, then opens, binds, listens, switches to non-blocking
// and registers the socket. Any failed step closes the socket and throws with that step's name; a
// failure before bind leaves nothing open.
void ServerImpl::listen() {
    if (m_listening) {
        throw AlreadyListeningException("ServerImpl::listen");
    }
    std::uint32_t address = 0;
    int rc = platform::Resolver::resolve(m_interface, &address);
    if (rc != 0) {
        throw SocketException("ServerImpl::listen:gethostbyname", rc);
    }
    int fd = Socket::NONE;
    rc = Socket::open(&fd);
    if (rc != 0) {
        throw SocketException("ServerImpl::connect:socket", rc);
    }
    Socket::set_reuse_address(fd);
    const char* failed = nullptr;
    if ((rc = Socket::bind(fd, address, m_port)) != 0) {
        failed = "ServerImpl::connect:bind";
    } else if ((rc = Socket::listen(fd, kBacklog)) != 0) {
        failed = "ServerImpl::connect:listen";
    } else if ((rc = Socket::set_nonblocking(fd)) != 0 ||
               (rc = m_poller.add(fd, Poller::READABLE, false)) != 0) {
        failed = "ServerImpl::connect:listen";
    }
    if (failed != nullptr) {
        Socket::close(fd);
        throw SocketException(failed, rc);
    }
    std::uint16_t bound = 0;
    // Port 0 asks the system for a free port; the one actually bound is stored so that port()
    // reports it.
    if (m_port == 0 && Socket::local_port(fd, &bound) == 0) {
        m_port = bound;
    }
    m_listen_fd = fd;
    m_listening = true;
}

// Drops the socket from the poller before closing it, then wakes the loop. If no connection is
// left, the next pass finds nothing to wait on and throws.
void ServerImpl::stop_listen() {
    if (!m_listening) {
        throw NotListeningException("ServerImpl::stop_listen");
    }
    m_poller.remove(m_listen_fd);
    Socket::close(m_listen_fd);
    m_listen_fd = Socket::NONE;
    m_listening = false;
    m_wake.set();
}

// Returns only when a callback asks to stop. With m_timeout_ms at -1 the wait never times out, so
// on_timeout is not called.
void ServerImpl::run() {
    for (;;) {
        if (accept_or_receive()) {
            return;
        }
        if (m_timeout_ms != -1 && m_events->on_timeout(m_owner)) {
            return;
        }
    }
}

bool ServerImpl::accept_or_receive() {
    for (;;) {
        // Deletes retired connections whose holders have all left.
        sweep();
        // Frames a previous stop left buffered go out before anything new is read.
        if (deliver_pending()) {
            return true;
        }
        if (m_connections.empty() && !m_listening) {
            // Nothing could ever wake the wait.
            throw SocketException("ServerImpl::accept_or_receive:select", EINVAL);
        }
        int error = 0;
        int count = 0;
        {
            // The lock is freed for the wait so that other threads can send, disconnect or stop
            // listening meanwhile.
            ScopedUnlock unlocked(m_lock);
            count = wait_ready(&error);
        }
        if (count < 0) {
            // A wait cut short by a signal is simply repeated.
            if (error == Poller::interrupted_error()) {
                continue;
            }
            throw SocketException("ServerImpl::accept_or_receive:select", error);
        }
        if (count == 0) {
            return false;
        }
        bool acceptable = false;
        // Serves the ready descriptors in order. A stop request returns at once, and the rest of
        // this batch is not served in this pass.
        for (int i = 0; i < count; ++i) {
            const int fd = m_ready[i].fd;
            if (fd == m_wake.fd()) {
                m_wake.reset();
                continue;
            }
            if (m_listening && fd == m_listen_fd) {
                acceptable = true;
                continue;
            }
            // Connections removed while the lock was free are no longer here.
            const auto found = m_by_fd.find(fd);
            if (found == m_by_fd.end()) {
                continue;
            }
            Connection* connection = found->second;
            try {
                if (receive(connection)) {
                    return true;
                }
            } catch (const Exception& e) {
                // A callback may already have removed the connection; only one still in the set is
                // ended and reported.
                if (contains(connection) && end(connection, e.to_string())) {
                    return true;
                }
            }
        }
        // m_listening is checked again because a callback may have called stop_listen. At most one
        // connection is accepted per pass.
        if (acceptable && m_listening && accept_one()) {
            return true;
        }
    }
}

// Converts the time-out to microseconds (-1 waits without limit). While the spin window is open it
// polls with a zero time-out, then blocks for what is left. For example, 100 ms with 300 us spent
// spinning leaves 99,700 us for the blocking wait. The total time and whether anything was found
// feed the spin's next window.
int ServerImpl::wait_ready(int* error) {
    const std::int64_t timeout_us = m_timeout_ms < 0 ? -1 : std::int64_t{m_timeout_ms} * 1000;
    const int capacity = static_cast<int>(m_ready.size());
    const std::int64_t began = platform::Clock::monotonic_us();
    int count = 0;
    std::int64_t spent = 0;
    const bool found = m_spin.window_us() != 0 &&
                       m_spin.spin(
                           timeout_us,
                           [&] {
                               count = m_poller.wait(m_ready.data(), capacity, 0, error);
                               return count != 0;
                           },
                           &spent);
    if (!found) {
        const std::int64_t left =
            timeout_us < 0 ? -1 : (timeout_us > spent ? timeout_us - spent : 0);
        count = m_poller.wait(m_ready.data(), capacity, left, error);
    }
    m_spin.wait_ended(static_cast<std::uint64_t>(platform::Clock::monotonic_us() - began),
                      count > 0);
    return count;
}

bool ServerImpl::deliver_pending() {
    while (!m_pending.empty()) {
        Connection* connection = m_pending.front();
        // Taken off the queue before draining, so that drain can queue it again if another stop
        // leaves frames behind.
        m_pending.erase(m_pending.begin());
        if (!contains(connection)) {
            continue;
        }
        try {
            if (drain(connection)) {
                return true;
            }
        } catch (const Exception& e) {
            if (contains(connection) && end(connection, e.to_string())) {
                return true;
            }
        }
    }
    return false;
}

// One receive of up to kReceiveSize bytes into the connection's input buffer. A would-block result
// means nothing is there yet and returns false. Zero bytes means the peer closed: the reason is
// empty when this side sent its disconnect notice first, and kUnexpectedClose otherwise.
bool ServerImpl::receive(Connection* connection) {
    ConnectionImpl* impl = connection->impl();
    char* into = impl->input().prepare(kReceiveSize);
    std::size_t count = 0;
    const int rc = Socket::receive(impl->socket(), into, kReceiveSize, &count);
    if (rc != 0) {
        if (Socket::would_block(rc)) {
            return false;
        }
        throw SocketException("ServerImpl::accept_or_receive:recv", rc);
    }
    if (count == 0) {
        return end(connection, impl->disconnect_sent() ? std::string() : kUnexpectedClose);
    }
    impl->input().commit(count);
    return drain(connection);
}

bool ServerImpl::drain(Connection* connection) {
    // The run thread's own buffer: a message is delivered before the next is
    // taken, so its room serves them all.
    std::string& message = m_message;
    while (connection->impl()->message_from_input_buff(&message)) {
        const bool stop = dispatch(connection, message);
        // For example, a 3 MiB message frees the buffer after delivery, while a 500 KiB one leaves
        // it for reuse.
        if (message.capacity() > kMessageKept) {
            // A rare large message does not keep its memory.
            std::string().swap(message);
        }
        // The connection may be gone (deleted) now: only its address is used.
        if (!contains(connection)) {
            return stop;
        }
        if (stop) {
            // Bytes already read from the socket raise no poller event, so the connection is
            // queued, once, for the next pass to deliver.
            if (connection->impl()->input().buffered() != 0 &&
                std::find(m_pending.begin(), m_pending.end(), connection) == m_pending.end()) {
                m_pending.push_back(connection);
            }
            return true;
        }
    }
    return false;
}

// An empty message is the peer's disconnect notice. The connection leaves the poller and is closed
// before on_disconnect reports an empty reason under the lock, and it is removed after the
// callback.
bool ServerImpl::dispatch(Connection* connection, const std::string& message) {
    if (message.empty()) {
        unwatch(connection);
        connection->impl()->close_on_notice();
        const bool stop = m_events->on_disconnect(m_owner, connection, std::string());
        remove(connection);
        return stop;
    }
    // The hold is taken before the lock is freed, so another thread that removes the connection
    // during on_message defers its deletion.
    Holding holding(this, connection);
    ScopedUnlock unlocked(m_lock);
    return m_events->on_message(m_owner, connection, message);
}

// Accepts one pending connection; a would-block result means none is waiting. A setting that fails
// after the accept aborts the new socket and throws. The connection shares the server's lock and
// is in both the set and the descriptor map before on_connect sees it.
bool ServerImpl::accept_one() {
    int fd = Socket::NONE;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    int rc = Socket::accept(m_listen_fd, &fd, &address, &port);
    if (rc != 0) {
        if (Socket::would_block(rc)) {
            return false;
        }
        throw SocketException("ServerImpl::accept_or_receive:accept", rc);
    }
    const char* failed = nullptr;
    if ((rc = Socket::ensure_send_buffer(fd, kSocketBuffer)) != 0) {
        failed = "ServerImpl::accept_or_receive:setsockopt:SO_SNDBUF";
    } else if ((rc = Socket::ensure_receive_buffer(fd, kSocketBuffer)) != 0) {
        failed = "ServerImpl::accept_or_receive:setsockopt:SO_RCVBUF";
    } else if ((rc = Socket::set_nonblocking(fd)) != 0) {
        failed = "ServerImpl::accept_or_receive:accept:ioctlsocket";
    } else if ((rc = m_poller.add(fd, Poller::READABLE, false)) != 0) {
        failed = "ServerImpl::accept_or_receive:accept";
    }
    if (failed != nullptr) {
        Socket::abort(fd);
        throw SocketException(failed, rc);
    }
    // A frame's payload written after its header must not wait for the
    // peer's delayed acknowledgement.
    Socket::set_nodelay(fd);
    Connection* connection = new Connection(new ConnectionImpl(
        nullptr, fd, platform::Resolver::dotted(address), port, m_lock, m_send_timeout_ms));
    m_connections.insert(connection);
    m_by_fd[fd] = connection;
    return m_events->on_connect(m_owner, connection);
}

// Sends the disconnect notice; the connection stays until the peer's close or its notice ends it.
// A socket failure during the send ends the connection at once with the error's text and is not
// thrown on.
void ServerImpl::disconnect(Connection* connection) {
    if (!contains(connection) || connection->impl()->closed()) {
        throw ProtocolException("ServerImpl::disconnect:Disconnect in state not connected");
    }
    Holding holding(this, connection);
    try {
        connection->impl()->send_disconnect();
    } catch (const Exception& e) {
        if (contains(connection)) {
            end(connection, e.to_string());
        }
    }
}

void ServerImpl::disconnect_all() {
    // A copy, because disconnect can end connections and erase them from m_connections while the
    // loop runs.
    const std::vector<Connection*> all(m_connections.begin(), m_connections.end());
    for (Connection* connection : all) {
        if (!contains(connection)) {
            continue;
        }
        try {
            disconnect(connection);
        } catch (const ProtocolException&) {
            // Closed meanwhile; its end is reported by the loop.
        }
    }
}

// Ends the connection without a notice and without calling on_disconnect; a connection no longer
// here is ignored.
void ServerImpl::close(Connection* connection) {
    if (!contains(connection)) {
        return;
    }
    unwatch(connection);
    connection->impl()->close();
    remove(connection);
}

void ServerImpl::send(Connection* connection, const void* data, std::uint32_t length) {
    write_to(connection, [&] { connection->impl()->send(data, length); });
}

void ServerImpl::send_frames(Connection* connection, const void* frames, std::size_t length) {
    write_to(connection, [&] { connection->impl()->send_frames(frames, length); });
}

// Throws NotConnectedException for a connection no longer here. Only a SocketException ends the
// connection, and only if it is still present and not already closed; the exception is then
// rethrown to the caller.
template <class Write>
void ServerImpl::write_to(Connection* connection, Write write) {
    if (!contains(connection)) {
        throw NotConnectedException("ConnectionImpl::send");
    }
    Holding holding(this, connection);
    try {
        write();
    } catch (const SocketException& e) {
        // Part of a frame may be on the wire: the stream cannot go on.
        if (contains(connection) && !connection->impl()->closed()) {
            end(connection, e.to_string());
        }
        throw;
    }
}

// The connection leaves the poller before its socket closes, and it is still in the set while
// on_disconnect runs; the callback's stop request is returned.
bool ServerImpl::end(Connection* connection, const std::string& reason) {
    unwatch(connection);
    connection->impl()->close();
    const bool stop = m_events->on_disconnect(m_owner, connection, reason);
    remove(connection);
    return stop;
}

// The map entry is dropped only while it still points at this connection, so a descriptor number
// now used by another connection stays watched.
void ServerImpl::unwatch(Connection* connection) {
    const int fd = connection->impl()->socket();
    const auto found = m_by_fd.find(fd);
    if (found != m_by_fd.end() && found->second == connection) {
        m_poller.remove(fd);
        m_by_fd.erase(found);
    }
}

// Erasing a connection that is not in the set does nothing, so a second remove is harmless. The
// connection also leaves m_pending and the loop is woken.
void ServerImpl::remove(Connection* connection) {
    if (m_connections.erase(connection) == 0) {
        return;
    }
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), connection), m_pending.end());
    m_wake.set();
    if (connection->impl()->held()) {
        m_retired.push_back(connection);
    } else {
        delete connection;
    }
}

// Called as a hold ends. When release returns true for a connection removed meanwhile, it is taken
// out of m_retired and deleted.
void ServerImpl::leave(Connection* connection) {
    if (connection->impl()->release() && !contains(connection)) {
        const auto found = std::find(m_retired.begin(), m_retired.end(), connection);
        if (found != m_retired.end()) {
            m_retired.erase(found);
            delete connection;
        }
    }
}

// Deletes retired connections that nothing holds any more; those still held stay in the list for a
// later pass.
void ServerImpl::sweep() {
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if ((*it)->impl()->held()) {
            ++it;
        } else {
            delete *it;
            it = m_retired.erase(it);
        }
    }
}

}  // namespace TCPMSG
