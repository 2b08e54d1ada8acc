/*
 * Keeps one non-blocking TCP connection to the API server and moves length-framed payloads over it
 * under millisecond deadlines. Incoming bytes collect in m_input, which splits them into frames; a
 * frame with an empty payload is reported as NOTICE, a malformed one as BAD_FRAME. receive waits
 * on the socket, while read_ready and next_received let a caller take in whatever has arrived and
 * then pick frames out of it without waiting. m_fd is -1 whenever no connection is open, which
 * turns sends into failures and receives into CLOSED.
 */
#include "tools/apihandler/FrameLink.h"

#include <cerrno>

#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "platform/Clock.h"
#include "platform/Resolver.h"
#include "platform/Socket.h"

namespace apihandler {

namespace {

using platform::Socket;

std::int64_t now_ms() {
    return platform::Clock::monotonic_us() / 1000;
}

// Clamps to zero, so an expired deadline becomes a wait of 0 ms rather than a negative one.
int left_ms(std::int64_t deadline) {
    const std::int64_t left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

FrameLink::~FrameLink() {
    close();
}

void FrameLink::set_receive_buffer(int bytes) {
    // The size is kept so a later connect applies it before connecting; on an open link it applies
    // at once.
    m_receive_buffer = bytes;
    if (m_fd >= 0) {
        Socket::set_receive_buffer(m_fd, bytes);
    }
}

int FrameLink::connect(const std::string& host, std::uint16_t port, int timeout_ms) {
    // Any earlier connection is closed first, so on any failure below m_fd stays -1.
    close();
    std::uint32_t address = 0;
    int rc = platform::Resolver::resolve(host, &address);
    if (rc != 0) {
        return rc;
    }
    int fd = Socket::NONE;
    if ((rc = Socket::open(&fd)) != 0) {
        return rc;
    }
    Socket::set_nonblocking(fd);
    if (m_receive_buffer > 0) {
        Socket::set_receive_buffer(fd, m_receive_buffer);
    }
    rc = Socket::connect(fd, address, port);
    // A non-blocking connect finishes in the background: the socket becoming writable ends the
    // wait, and the pending socket error then gives the outcome. No readiness within timeout_ms is
    // reported as ETIMEDOUT.
    if (Socket::in_progress(rc)) {
        unsigned ready = 0;
        rc = Socket::wait(fd, Socket::WRITE, timeout_ms, &ready);
        if (rc == 0 && ready == 0) {
            rc = ETIMEDOUT;
        }
        if (rc == 0) {
            int pending = 0;
            rc = Socket::pending_error(fd, &pending);
            rc = rc != 0 ? rc : pending;
        }
    }
    if (rc != 0) {
        Socket::abort(fd);
        return rc;
    }
    Socket::set_nodelay(fd);
    m_fd = fd;
    // Buffered bytes from an earlier connection are discarded so they cannot be read as frames of
    // this one.
    m_input.clear();
    return 0;
}

bool FrameLink::send_frame(const std::string& payload, int timeout_ms) {
    return send_frame_with_checksum(
        payload, TCPMSG::Frame::checksum(payload.data(), payload.size()), timeout_ms);
}

void FrameLink::append_frame(const std::string& payload, std::string* frames) {
    const std::size_t at = frames->size();
    // Room for the header is made at the end of *frames first, so any frames already there stay in
    // front and the header is written in place before the payload follows.
    frames->resize(at + TCPMSG::Frame::kHeaderSize);
    TCPMSG::Frame::write_header(TCPMSG::Frame::checksum(payload.data(), payload.size()),
                                static_cast<std::uint32_t>(payload.size()),
                                reinterpret_cast<unsigned char*>(&(*frames)[at]));
    frames->append(payload);
}

bool FrameLink::send_frame_with_checksum(const std::string& payload, std::uint8_t checksum,
                                         int timeout_ms) {
    std::string frame(TCPMSG::Frame::kHeaderSize, '\0');
    TCPMSG::Frame::write_header(checksum, static_cast<std::uint32_t>(payload.size()),
                                reinterpret_cast<unsigned char*>(&frame[0]));
    frame += payload;
    return send_bytes(frame.data(), frame.size(), timeout_ms);
}

bool FrameLink::send_notice(int timeout_ms) {
    static const char notice[4] = {0, 0, 0, 0};
    return send_bytes(notice, sizeof notice, timeout_ms);
}

// Partial sends advance through the data; on would-block it waits for writability with the time
// left. A timeout or error returns false with part of the data possibly sent already.
bool FrameLink::send_bytes(const void* data, std::size_t size, int timeout_ms) {
    if (m_fd < 0) {
        return false;
    }
    const std::int64_t deadline = now_ms() + timeout_ms;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t n = 0;
        const int rc = Socket::send(m_fd, p, size, &n);
        if (rc == 0) {
            p += n;
            size -= n;
            continue;
        }
        if (!Socket::would_block(rc)) {
            return false;
        }
        unsigned ready = 0;
        if (Socket::wait(m_fd, Socket::WRITE, left_ms(deadline), &ready) != 0 || ready == 0) {
            return false;
        }
    }
    return true;
}

FrameLink::Result FrameLink::receive(std::string* message, int timeout_ms) {
    const std::int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        try {
            // Frames already buffered are handed out before the socket is read, so frames taken in
            // by read_ready are returned without waiting.
            if (m_input.next(message)) {
                return message->empty() ? NOTICE : MESSAGE;
            }
        } catch (const TCPMSG::Exception&) {
            return BAD_FRAME;
        }
        if (m_fd < 0) {
            return CLOSED;
        }
        std::size_t count = 0;
        const int rc = Socket::receive(m_fd, m_input.prepare(0x10000), 0x10000, &count);
        if (rc == 0 && count > 0) {
            m_input.commit(count);
            continue;
        }
        // A read of zero bytes is the peer's orderly end, and any error other than would-block
        // also counts as CLOSED.
        if (rc == 0 || !Socket::would_block(rc)) {
            return CLOSED;
        }
        unsigned ready = 0;
        const int left = left_ms(deadline);
        // With no time left it reports TIMEOUT without calling wait.
        if (left == 0 || Socket::wait(m_fd, Socket::READ, left, &ready) != 0 || ready == 0) {
            return TIMEOUT;
        }
    }
}

bool FrameLink::read_ready() {
    constexpr std::size_t kRoom = 0x10000;
    for (;;) {
        if (m_fd < 0) {
            return false;
        }
        std::size_t count = 0;
        const int rc = Socket::receive(m_fd, m_input.prepare(kRoom), kRoom, &count);
        if (rc == 0 && count > 0) {
            m_input.commit(count);
            // A short read means the socket had no more waiting; a full 64 KiB read loops in case
            // more is queued.
            if (count < kRoom) {
                return true;
            }
            continue;
        }
        // True only when the socket would block; the peer's end (zero bytes) or an error gives
        // false.
        return rc != 0 && Socket::would_block(rc);
    }
}

FrameLink::Result FrameLink::next_received(std::string* message) {
    try {
        if (m_input.next(message)) {
            return message->empty() ? NOTICE : MESSAGE;
        }
    } catch (const TCPMSG::Exception&) {
        return BAD_FRAME;
    }
    // TIMEOUT here only means no complete frame is buffered; the socket is not read.
    return TIMEOUT;
}

void FrameLink::close() {
    // Both close and abort reset m_fd, so repeated calls and the destructor do nothing more.
    if (m_fd >= 0) {
        Socket::close(m_fd);
        m_fd = -1;
    }
}

void FrameLink::abort() {
    if (m_fd >= 0) {
        Socket::abort(m_fd);
        m_fd = -1;
    }
}

const char* result_name(FrameLink::Result result) {
    switch (result) {
        case FrameLink::MESSAGE:
            return "MESSAGE";
        case FrameLink::NOTICE:
            return "NOTICE";
        case FrameLink::CLOSED:
            return "CLOSED";
        case FrameLink::TIMEOUT:
            return "TIMEOUT";
        case FrameLink::BAD_FRAME:
            return "BAD_FRAME";
    }
    // Reached only for a value outside the enumerators listed.
    return "?";
}

}  // namespace apihandler
