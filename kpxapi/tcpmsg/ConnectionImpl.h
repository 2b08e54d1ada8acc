#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/threadutils/RecursiveMutex.h"
#include "kpxapi/tcpmsg/FrameBuffer.h"

namespace TCPMSG {

class Connection;

// The working part of one connection: its socket, its received bytes and the
// write loop. It has no lock of its own; every call is made under the owner's
// recursive lock, which the write loop frees while the socket is full.
//
// Writers of one connection never interleave: a frame writer waits for a
// write in progress to end, and a disconnect notice asked for meanwhile is
// written by that writer right after its frame.
//
// Users that free the lock while they work on the connection (a writer, a
// message delivery) hold() it and release() it after; a close meanwhile
// keeps the socket open (but unused) until the last holder has left, so its
// descriptor cannot be taken by another socket under a holder's feet.
class ConnectionImpl {
public:
    // An accepted socket: connected.
    ConnectionImpl(Connection* owner, int fd, const std::string& address, std::uint16_t port,
                   threadUtilsNs::RecursiveMutex* lock, int send_timeout_ms);
    // A client's connection to host:port: closed until attach().
    ConnectionImpl(Connection* owner, const std::string& host, std::uint16_t port,
                   threadUtilsNs::RecursiveMutex* lock, int send_timeout_ms);
    // Closes the socket if still open (no notice; errors ignored).
    ~ConnectionImpl();
    ConnectionImpl(const ConnectionImpl&) = delete;
    ConnectionImpl& operator=(const ConnectionImpl&) = delete;

    // Writes one frame. Throws NotConnectedException "ConnectionImpl::send"
    // when closed, InvalidMsgException for a length of 0 ("...:Length cannot
    // be zero") or above 0xFFFFFF ("...:string too large", code = length),
    // and what send_raw throws.
    void send(const void* data, std::uint32_t length);

    // Writes bytes that are already whole frames (several messages framed by
    // the caller) as one write, in place of one send per message. Throws as
    // send does, apart from the length checks, which are the caller's.
    void send_frames(const void* frames, std::size_t length);

    // Writes bytes until all are written. Throws ProtocolException after the
    // disconnect notice, SocketException "ConnectionImpl::send_raw:send" with
    // the error number when the socket fails, or with ETIMEDOUT when the peer
    // has taken nothing for the send time-out.
    void send_raw(const void* data, std::size_t length);

    // Writes the disconnect notice (or has the writer in progress write it
    // after its frame), marks it sent and forgets the received bytes.
    void send_disconnect();

    // Closes without a notice and forgets the received bytes.
    void close();

    // The peer's notice arrived: answer it unless this side already sent
    // one (failures ignored), then close.
    void close_on_notice();

    void append(const void* data, std::size_t length) { m_input.append(data, length); }
    bool message_from_input_buff(std::string* message) { return m_input.next(message); }
    FrameBuffer& input() { return m_input; }

    // A client's connect succeeded on fd: connected, notice cleared.
    void attach(int fd);

    void hold() { ++m_holders; }
    // Returns true when no holder is left.
    bool release();
    bool held() const { return m_holders != 0; }

    Connection* owner() const { return m_owner; }
    void set_owner(Connection* owner) { m_owner = owner; }
    int socket() const { return m_fd; }
    bool closed() const { return m_closed != 0; }
    bool disconnect_sent() const { return m_disconnect_sent; }
    const std::string& address() const { return m_address; }
    std::uint16_t port() const { return m_port; }

private:
    // Waits for a writer in progress, checks the state, then writes first
    // and second (length 0: none) as one frame writer, with a notice asked
    // for meanwhile behind them.
    void write_frames(const void* first, std::size_t first_length, const void* second,
                      std::size_t second_length);
    // The write loop itself; the caller has checked the state.
    void write_all(const void* data, std::size_t length);
    void close_socket();

    Connection* m_owner;
    int m_fd;
    int m_closed;
    bool m_disconnect_sent = false;
    bool m_notice_pending = false;  // owed by the writer in progress
    bool m_writing = false;
    int m_holders = 0;
    FrameBuffer m_input;
    std::uint16_t m_port;
    std::string m_address;
    threadUtilsNs::RecursiveMutex* m_lock;
    int m_send_timeout_ms;
};

}  // namespace TCPMSG
