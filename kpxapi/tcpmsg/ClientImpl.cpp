/*
 * Drives one connection: run alternates between connect while closed and receive while open until
 * a callback returns true. receive first delivers frames already buffered, then waits on the
 * socket with the lock freed, reads into the connection's input buffer and delivers again. An
 * empty frame is the peer's disconnect notice. Failures go through end, which closes the
 * connection and reports on_disconnect. The mutex is shared with the ConnectionImpl, and
 * m_timed_out carries a timed-out wait from receive back to run.
 */
#include "kpxapi/tcpmsg/ClientImpl.h"

#include "kpxapi/tcpmsg/ClientEvents.h"
#include "kpxapi/tcpmsg/ConnectionImpl.h"
#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/ScopedUnlock.h"
#include "platform/Resolver.h"
#include "platform/Socket.h"

namespace TCPMSG {

namespace {

using platform::Socket;

// Room each way for at least this much, so that a whole message usually fits
// in one write.
constexpr int kSocketBuffer = 0x20000;
// Each read asks the input buffer for this much space and commits only the bytes actually
// received.
constexpr std::size_t kReceiveSize = 0x20000;

const char kUnexpectedClose[] = "Remote host closed socket cleanly, but was unexpected";

// Keeps the socket open while the lock is freed around a wait or a delivery.
class Hold {
public:
    explicit Hold(ConnectionImpl* connection) : m_connection(connection) { m_connection->hold(); }
    ~Hold() { m_connection->release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    ConnectionImpl* m_connection;
};

}  // namespace

// The connection is given the same mutex, so both objects guard their state with one lock.
ClientImpl::ClientImpl(Client* owner, ClientEvents* events, const std::string& host,
                       std::uint16_t port, int timeout_ms, int send_timeout_ms)
    : m_lock(threadUtilsNs::create_mutex()),
      m_connection(new ConnectionImpl(nullptr, host, port, m_lock, send_timeout_ms)),
      m_events(events),
      m_owner(owner),
      m_timeout_ms(timeout_ms) {}

// The socket is closed before the mutex handed to the connection is destroyed.
ClientImpl::~ClientImpl() {
    m_connection.impl()->close();
    threadUtilsNs::destroy_mutex(m_lock);
}

void ClientImpl::run() {
    for (;;) {
        // Cleared on every pass, so on_timeout follows only a wait that ran out during this pass.
        m_timed_out = false;
        if (is_closed() ? connect() : receive()) {
            return;
        }
        if (m_timed_out && m_timeout_ms != -1) {
            ScopedUnlock unlocked(m_lock);
            if (m_events->on_timeout(m_owner)) {
                return;
            }
        }
    }
}

bool ClientImpl::connect() {
    ConnectionImpl* connection = m_connection.impl();
    if (!connection->closed()) {
        throw AlreadyConnectedException("ClientImpl::connect");
    }
    std::uint32_t address = 0;
    int rc = platform::Resolver::resolve(connection->address(), &address);
    if (rc != 0) {
        throw SocketException("ClientImpl::connect:gethostbyname", rc);
    }
    int fd = Socket::NONE;
    rc = Socket::open(&fd);
    if (rc != 0) {
        throw SocketException("ClientImpl::connect:socket", rc);
    }
    const char* failed = nullptr;
    rc = Socket::connect(fd, address, connection->port());
    if (Socket::in_progress(rc)) {
        // Connecting blocks the caller, as a blocking connect would.
        unsigned ready = 0;
        // A wait of -1 has no limit. A finished wait only means the attempt ended; the pending
        // socket error gives its outcome. For example, a refused connect leaves rc 0 from the wait
        // and a non-zero pending error, which becomes rc.
        rc = Socket::wait(fd, Socket::WRITE, -1, &ready);
        if (rc == 0) {
            int pending = 0;
            rc = Socket::pending_error(fd, &pending);
            if (rc == 0) {
                rc = pending;
            }
        }
    }
    // Each later step runs only while rc is still 0, so the first failing step names the
    // exception.
    if (rc != 0) {
        failed = "ClientImpl::connect:connect";
    } else if ((rc = Socket::ensure_send_buffer(fd, kSocketBuffer)) != 0) {
        failed = "ClientImpl::connect:setsockopt:SO_SNDBUF";
    } else if ((rc = Socket::ensure_receive_buffer(fd, kSocketBuffer)) != 0) {
        failed = "ClientImpl::connect:setsockopt:SO_RCVBUF";
    } else if ((rc = Socket::set_nonblocking(fd)) != 0) {
        failed = "ClientImpl::connect:ioctlsocket";
    }
    if (failed != nullptr) {
        Socket::abort(fd);
        throw SocketException(failed, rc);
    }
    Socket::set_nodelay(fd);
    // The descriptor reaches the connection only after every required setting succeeded;
    // on_connect then runs under the lock.
    connection->attach(fd);
    return m_events->on_connect(m_owner);
}

bool ClientImpl::receive() {
    ConnectionImpl* connection = m_connection.impl();
    try {
        // Frames left over from an earlier read are delivered first, because the wait reports only
        // new bytes.
        if (drain()) {
            return true;
        }
        if (connection->closed()) {
            return false;
        }
        unsigned ready = 0;
        int rc = 0;
        {
            // With the lock freed, another thread may close the connection; Hold keeps the socket
            // usable until the wait returns.
            Hold hold(connection);
            ScopedUnlock unlocked(m_lock);
            rc = Socket::wait(connection->socket(), Socket::READ, m_timeout_ms, &ready);
        }
        if (connection->closed()) {
            return false;  // closed by another thread meanwhile
        }
        if (rc != 0) {
            throw SocketException("ClientImpl::receive:select", rc);
        }
        if (ready == 0) {
            m_timed_out = true;
            return false;
        }
        char* into = connection->input().prepare(kReceiveSize);
        std::size_t count = 0;
        rc = Socket::receive(connection->socket(), into, kReceiveSize, &count);
        if (rc != 0) {
            // The wait reported readiness but no data came, so the loop simply waits again.
            if (Socket::would_block(rc)) {
                return false;
            }
            throw SocketException("ClientImpl::receive:recv", rc);
        }
        // A read of zero bytes means the peer closed. After our own disconnect notice this is
        // expected and the reason is empty.
        if (count == 0) {
            return end(connection->disconnect_sent() ? std::string() : kUnexpectedClose);
        }
        connection->input().commit(count);
        return drain();
    } catch (const Exception& e) {
        // When the connection is already closed the error reaches run's caller; otherwise the
        // connection is ended and reported.
        if (connection->closed()) {
            throw;
        }
        return end(e.to_string());
    }
}

bool ClientImpl::drain() {
    std::string message;
    // Closed is checked before each frame, since a callback may close the client while the lock is
    // freed.
    while (!is_closed() && m_connection.impl()->message_from_input_buff(&message)) {
        if (dispatch(message)) {
            return true;
        }
    }
    return false;
}

bool ClientImpl::dispatch(const std::string& message) {
    ConnectionImpl* connection = m_connection.impl();
    if (message.empty()) {
        // The notice closes the connection, and on_disconnect runs under the lock, unlike
        // on_message.
        connection->close_on_notice();
        return m_events->on_disconnect(m_owner, std::string());
    }
    Hold hold(connection);
    ScopedUnlock unlocked(m_lock);
    return m_events->on_message(m_owner, message);
}

bool ClientImpl::end(const std::string& reason) {
    m_connection.impl()->close();
    return m_events->on_disconnect(m_owner, reason);
}

void ClientImpl::send(const void* data, std::uint32_t length) {
    try {
        m_connection.send(data, length);
    } catch (const SocketException& e) {
        // Part of a frame may be on the wire: the stream cannot go on.
        if (!is_closed()) {
            // The exception is still rethrown to the sender after the connection is ended.
            end(e.to_string());
        }
        throw;
    }
}

void ClientImpl::disconnect() {
    ConnectionImpl* connection = m_connection.impl();
    if (connection->closed()) {
        throw ProtocolException("ClientImpl::disconnect:Disconnect in state not connected");
    }
    if (connection->disconnect_sent()) {
        throw ProtocolException("ClientImpl::disconnect:Already sent disconnect");
    }
    try {
        connection->send_disconnect();
    } catch (const Exception& e) {
        // A failed notice ends the connection and is reported through on_disconnect, not thrown.
        end(e.to_string());
    }
}

void ClientImpl::close() {
    m_connection.close();
}

bool ClientImpl::is_closed() const {
    return m_connection.impl()->closed();
}

}  // namespace TCPMSG
