#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/AdaptiveSpin.h"
#include "framework/threadutils/RecursiveMutex.h"
#include "platform/EventFd.h"
#include "platform/Poller.h"

namespace TCPMSG {

class Connection;
class Server;
class ServerEvents;

// The working part of Server; every call is made under lock (Server takes
// it). See Server.h for the contract.
//
// The loop waits on its poller with the lock freed, so other threads may add
// or drop descriptors meanwhile (listen, stop_listen, a connection ended by a
// failed write); the kernel allows that, and the lock orders this object's own
// bookkeeping. A descriptor is dropped from the poller before its socket is
// closed.
class ServerImpl {
public:
    ServerImpl(Server* owner, ServerEvents* events, std::uint16_t port,
               const std::string& interface, int timeout_ms, int send_timeout_ms);
    ~ServerImpl();
    ServerImpl(const ServerImpl&) = delete;
    ServerImpl& operator=(const ServerImpl&) = delete;

    void listen();
    void stop_listen();
    bool is_listening() const { return m_listening; }
    std::uint16_t port() const { return m_port; }
    const std::string& interface() const { return m_interface; }
    void run();
    // One pass of waiting and serving: false on a wait time-out, true when a
    // callback asks to stop.
    bool accept_or_receive();
    void disconnect(Connection* connection);
    void disconnect_all();
    void close(Connection* connection);
    void send(Connection* connection, const void* data, std::uint32_t length);
    void send_frames(Connection* connection, const void* frames, std::size_t length);
    const std::set<Connection*>& connections() const { return m_connections; }

    threadUtilsNs::RecursiveMutex* lock() const { return m_lock; }

private:
    class Holding;

    // Frames already buffered on connections whose delivery a stop request
    // cut short; true when a callback asks to stop again.
    bool deliver_pending();
    // Takes every complete frame from the connection and dispatches it, until
    // the connection is gone or a callback asks to stop.
    bool drain(Connection* connection);
    // One message; the disconnect notice ends the connection.
    bool dispatch(Connection* connection, const std::string& message);
    // One receive from a readable connection, then its frames.
    bool receive(Connection* connection);
    bool accept_one();
    // The poller wait of a pass (lock freed): a short look first while the
    // recent waits ended soon (AdaptiveSpin), then the blocking wait.
    int wait_ready(int* error);
    // Runs a write on a connection that must be here; a socket failure ends
    // the connection and is thrown on.
    template <class Write>
    void write_to(Connection* connection, Write write);
    // Closes (no notice), reports on_disconnect and removes.
    bool end(Connection* connection, const std::string& reason);
    void unwatch(Connection* connection);
    // Takes a connection out of the set; deleted now or when its last holder
    // leaves.
    void remove(Connection* connection);
    void leave(Connection* connection);
    void sweep();
    bool contains(Connection* connection) const { return m_connections.count(connection) != 0; }

    threadUtilsNs::RecursiveMutex* m_lock;
    bool m_listening = false;
    int m_listen_fd;
    Server* m_owner;
    ServerEvents* m_events;
    std::set<Connection*> m_connections;
    std::unordered_map<int, Connection*> m_by_fd;  // watched sockets
    std::vector<Connection*> m_pending;            // buffered frames left by a stop
    std::vector<Connection*> m_retired;            // removed, still held
    platform::Poller m_poller;
    // Set when the wait set shrinks, so that a loop waiting on it looks again
    // (and finds, say, nothing left to wait on) instead of sleeping on.
    platform::EventFd m_wake;
    std::vector<platform::Poller::Ready> m_ready;
    ONX::AdaptiveSpin m_spin;  // the loop's thread
    std::string m_message;     // the message being delivered (the loop's thread)
    int m_timeout_ms;
    int m_send_timeout_ms;
    std::string m_interface;
    std::uint16_t m_port;
};

}  // namespace TCPMSG
