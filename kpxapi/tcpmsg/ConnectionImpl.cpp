/*
 * Writes framed bytes to one socket under the owner's lock and tracks the connection's open,
 * closed and notice state. send and send_frames pass through write_frames, which waits out an
 * active writer, then marks the write and holds the connection through WriteScope while write_all
 * loops. send_disconnect writes the four zero bytes itself or leaves them to the active writer.
 * close only flags the connection while holders remain; the last release() then closes the
 * descriptor.
 */
#include "kpxapi/tcpmsg/ConnectionImpl.h"

#include <cerrno>
#include <cstring>

#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/ScopedUnlock.h"
#include "kpxapi/tcpmsg/Startup.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

namespace TCPMSG {

namespace {

using platform::Socket;

// Frames up to this size go out in one write with their header.
constexpr std::size_t kCoalesce = 4096;

const char kAfterNotice[] = "ConnectionImpl::send_raw:send - Can't send after disconnect sent";

// Marks a write in progress and holds the connection for its duration.
class WriteScope {
public:
    // m_writing makes other frame writers wait and makes send_disconnect defer its notice; the
    // hold keeps a concurrent close from freeing the descriptor while write_all runs with the lock
    // freed.
    WriteScope(ConnectionImpl* connection, bool* writing)
        : m_connection(connection), m_writing(writing) {
        *m_writing = true;
        m_connection->hold();
    }
    ~WriteScope() {
        *m_writing = false;
        m_connection->release();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    ConnectionImpl* m_connection;
    bool* m_writing;
};

}  // namespace

ConnectionImpl::ConnectionImpl(Connection* owner, int fd, const std::string& address,
                               std::uint16_t port, threadUtilsNs::RecursiveMutex* lock,
                               int send_timeout_ms)
    : m_owner(owner),
      m_fd(fd),
      m_closed(0),
      m_port(port),
      m_address(address),
      m_lock(lock),
      m_send_timeout_ms(send_timeout_ms) {
    startup();
}

// Starts closed with no descriptor; attach() supplies both, so any send before a successful
// connect throws NotConnectedException.
ConnectionImpl::ConnectionImpl(Connection* owner, const std::string& host, std::uint16_t port,
                               threadUtilsNs::RecursiveMutex* lock, int send_timeout_ms)
    : m_owner(owner),
      m_fd(Socket::NONE),
      m_closed(1),
      m_port(port),
      m_address(host),
      m_lock(lock),
      m_send_timeout_ms(send_timeout_ms) {
    startup();
}

ConnectionImpl::~ConnectionImpl() {
    close_socket();
}

void ConnectionImpl::send(const void* data, std::uint32_t length) {
    if (closed()) {
        throw NotConnectedException("ConnectionImpl::send");
    }
    unsigned char header[Frame::kHeaderSize];
    Frame::write_checked_header(data, length, header);
    // Example: 100 payload bytes make a 104-byte frame, copied with its header into one stack
    // buffer for a single write_all; 5000 bytes go as header, then payload, in one writer turn.
    if (length + Frame::kHeaderSize <= kCoalesce) {
        unsigned char frame[kCoalesce];
        std::memcpy(frame, header, sizeof header);
        std::memcpy(frame + sizeof header, data, length);
        write_frames(frame, length + sizeof header, nullptr, 0);
    } else {
        write_frames(header, sizeof header, data, length);
    }
}

void ConnectionImpl::send_frames(const void* frames, std::size_t length) {
    if (closed()) {
        throw NotConnectedException("ConnectionImpl::send");
    }
    write_frames(frames, length, nullptr, 0);
}

void ConnectionImpl::write_frames(const void* first, std::size_t first_length, const void* second,
                                  std::size_t second_length) {
    // Another thread's frame or notice is under way: let it finish first.
    while (m_writing) {
        // The hold keeps the socket open across the unlocked sleep; a close meanwhile turns the
        // wait into NotConnectedException.
        hold();
        {
            ScopedUnlock unlocked(m_lock);
            platform::Thread::sleep_ms(1);
        }
        release();
        if (closed()) {
            throw NotConnectedException("ConnectionImpl::send");
        }
    }
    // Checked after the wait because a disconnect asked for while waiting sets this flag; writing
    // then would put a frame after the notice.
    if (m_disconnect_sent) {
        throw ProtocolException(kAfterNotice);
    }
    WriteScope scope(this, &m_writing);
    write_all(first, first_length);
    if (second_length != 0) {
        write_all(second, second_length);
    }
    // Still inside this writer's scope, so the owed notice follows the frames with nothing written
    // in between.
    if (m_notice_pending) {
        m_notice_pending = false;
        const unsigned char notice[Frame::kHeaderSize] = {0, 0, 0, 0};
        try {
            write_all(notice, sizeof notice);
        } catch (const Exception&) {
            // The frames went out; the connection's end shows on the read side.
        }
    }
}

void ConnectionImpl::send_raw(const void* data, std::size_t length) {
    if (m_disconnect_sent) {
        throw ProtocolException(kAfterNotice);
    }
    if (closed()) {
        throw NotConnectedException("ConnectionImpl::send");
    }
    WriteScope scope(this, &m_writing);
    write_all(data, length);
}

void ConnectionImpl::write_all(const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    // Start of the current stall in milliseconds; reset whenever bytes go out, so the send
    // time-out counts time without progress, not total time.
    std::int64_t stalled_since = -1;
    while (length > 0) {
        std::size_t n = 0;
        const int rc = Socket::send(m_fd, p, length, &n);
        if (rc == 0) {
            p += n;
            length -= n;
            stalled_since = -1;
            continue;
        }
        if (!Socket::would_block(rc)) {
            throw SocketException("ConnectionImpl::send_raw:send", rc);
        }
        // The peer's window is full. Wait for room with the lock freed, so the
        // receiving thread goes on (a peer blocked writing to us drains), but
        // give up on a peer that takes nothing for the send time-out.
        int wait_ms = -1;
        if (m_send_timeout_ms >= 0) {
            const std::int64_t now = platform::Clock::monotonic_us() / 1000;
            if (stalled_since < 0) {
                stalled_since = now;
            }
            // Example: send time-out 30000, stall began at 1000, now 31500: left is -500 and
            // ETIMEDOUT is thrown; at now 5000, left is 26000 and caps the wait.
            const std::int64_t left = stalled_since + m_send_timeout_ms - now;
            if (left <= 0) {
                throw SocketException("ConnectionImpl::send_raw:send", ETIMEDOUT);
            }
            wait_ms = static_cast<int>(left);
        }
        unsigned ready = 0;
        {
            ScopedUnlock unlocked(m_lock);
            // The wait's outcome is not inspected; the loop simply retries the send, which reports
            // would-block again if there is still no room.
            Socket::wait(m_fd, Socket::WRITE, wait_ms, &ready);
        }
        // A close may have come while the lock was free; the hold kept the descriptor valid, but
        // writing stops here.
        if (closed()) {
            throw NotConnectedException("ConnectionImpl::send");
        }
    }
}

void ConnectionImpl::send_disconnect() {
    if (m_disconnect_sent) {
        throw ProtocolException(kAfterNotice);
    }
    if (closed()) {
        throw NotConnectedException("ConnectionImpl::send");
    }
    // Set before any byte is written, so later sends fail at once even when the notice itself is
    // deferred to the active writer.
    m_disconnect_sent = true;
    m_input.clear();
    if (m_writing) {
        m_notice_pending = true;
        return;
    }
    const unsigned char notice[Frame::kHeaderSize] = {0, 0, 0, 0};
    WriteScope scope(this, &m_writing);
    write_all(notice, sizeof notice);
}

void ConnectionImpl::close() {
    m_closed = 1;
    m_notice_pending = false;
    m_input.clear();
    // A holder is mid-write or delivering with the lock freed; its last release() closes the
    // socket.
    if (m_holders == 0) {
        close_socket();
    }
}

void ConnectionImpl::close_on_notice() {
    if (!m_disconnect_sent) {
        try {
            send_disconnect();
        } catch (const Exception&) {
            // Closing anyway.
        }
    }
    close();
}

void ConnectionImpl::attach(int fd) {
    // Drops any earlier descriptor and resets every per-connection flag and the input, so a
    // reconnect starts like a fresh accepted socket.
    close_socket();
    m_fd = fd;
    m_closed = 0;
    m_disconnect_sent = false;
    m_notice_pending = false;
    m_input.clear();
}

bool ConnectionImpl::release() {
    if (--m_holders > 0) {
        return false;
    }
    if (closed()) {
        close_socket();
    }
    return true;
}

void ConnectionImpl::close_socket() {
    // Resetting to NONE makes repeat calls harmless when the destructor, close and release each
    // reach here.
    if (m_fd != Socket::NONE) {
        Socket::close(m_fd);
        m_fd = Socket::NONE;
    }
}

}  // namespace TCPMSG
