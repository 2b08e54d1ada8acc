#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace TCPMSG {

class Connection;
class ServerEvents;
class ServerImpl;

// A TCP server for framed messages. One thread runs the loop (run); any
// other thread may send, disconnect or close through the same object. Every
// operation takes the server's recursive lock for its duration; the loop
// frees it while it waits and while it delivers a message.
//
// The loop waits with poll (no limit on descriptor numbers or on the number
// of connections). Writes to a peer that takes nothing for send_timeout_ms
// fail with ETIMEDOUT and end that connection.
class Server {
public:
    static constexpr int kDefaultSendTimeoutMs = 30000;

    // Listens at once on interface:port (port 0 picks a free port); throws
    // the listen failures. timeout_ms is the wait's time-out (-1: none, and
    // on_timeout is never called).
    Server(ServerEvents* events, std::uint16_t port, const std::string& interface, int timeout_ms,
           int send_timeout_ms = kDefaultSendTimeoutMs);
    // Stops listening and deletes every connection: sockets closed, no
    // notice, no callback.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void listen();
    void stop_listen();
    bool is_listening();
    // The port listened on (the chosen one when 0 was asked).
    std::uint16_t get_port();
    std::string get_interface();
    // Serves until a callback asks to stop. Throws failures of the wait and
    // of accepting; a connection's own failures end only that connection.
    void run();
    // Sends the disconnect notice; the connection stays until the peer
    // answers or closes. Throws ProtocolException for a closed connection.
    void disconnect(Connection* connection);
    void disconnect_all();
    // Closes and removes a connection without a notice or callback.
    void close(Connection* connection);
    // Writes one frame. A socket failure (or the send time-out) ends the
    // connection (on_disconnect with the error) and is thrown on.
    void send(Connection* connection, const void* data, std::uint32_t length);
    // Writes bytes the caller has already cut into whole frames (header and
    // payload each) in one go: several messages for one connection cost one
    // write. Fails as send does; checking each frame is the caller's part.
    void send_frames(Connection* connection, const void* frames, std::size_t length);
    // The current connections; read under the lock.
    std::set<Connection*> get_connections();
    void lock();
    void unlock();

private:
    ServerImpl* m_impl;
};

}  // namespace TCPMSG
