#pragma once

#include <cstdint>
#include <string>

namespace TCPMSG {

class ConnectionImpl;

// One TCP connection of a server (or the client's), as its users see it.
// Every operation runs under the lock of the server or client that owns the
// connection; callbacks hold that lock already, other threads go through the
// owner (Server::send, Server::close) or take its lock first.
class Connection {
public:
    // Takes ownership of impl and becomes its owner.
    explicit Connection(ConnectionImpl* impl);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Writes one frame (ConnectionImpl::send).
    void send(const void* data, std::uint32_t length);
    // Closes the socket without a disconnect notice.
    void close();
    std::string get_address() const;
    std::uint16_t get_port() const;
    bool disconnect_sent() const;

    ConnectionImpl* impl() const { return m_impl; }

private:
    ConnectionImpl* m_impl;
};

}  // namespace TCPMSG
