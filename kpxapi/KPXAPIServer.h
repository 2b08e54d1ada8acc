#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kpxapi/MsgVer.h"

namespace KPXAPI {

namespace KPXClientOut {
class Message;
}
class KPXAPIServerImpl;
class ServerCallBack;

// The API server: listens on the API port, learns each handler's name and
// protocol version from its first heartbeat, answers heartbeats, sends
// messages to handlers by name (encoded for each handler's version) and hands
// every other message of a known handler to the callback.
//
// Every operation only queues a request for the server's event thread, which
// does all listening, writing and disconnecting; the run thread accepts,
// receives and decodes. Callers never block on a socket.
class KPXAPIServer {
public:
    struct Settings {
        // A write to a handler that takes nothing for this long fails and
        // ends that handler's connection.
        int send_timeout_ms = 30000;
        // Peer addresses allowed to connect (dotted IPv4); empty allows all.
        std::vector<std::string> allowed_peers;
    };

    // Starts the event thread; nothing listens until listen().
    KPXAPIServer(ServerCallBack* callback, std::uint16_t port, int listen_retry_max,
                 int listen_retry_sleep_ms, const std::string& interface);
    KPXAPIServer(ServerCallBack* callback, std::uint16_t port, int listen_retry_max,
                 int listen_retry_sleep_ms, const std::string& interface, const Settings& settings);
    // Sends every connection the disconnect notice, stops listening and ends
    // both threads.
    virtual ~KPXAPIServer();
    KPXAPIServer(const KPXAPIServer&) = delete;
    KPXAPIServer& operator=(const KPXAPIServer&) = delete;

    // Each returns whether the request was queued; a refusal is logged.
    bool listen();
    bool stop_listen();
    bool disconnect(const std::string& handler);
    bool disconnect_all();
    bool send_message(const std::string& handler, std::shared_ptr<KPXClientOut::Message> message);
    bool send_message_all(std::shared_ptr<KPXClientOut::Message> message);

    // Sends queued from the calling thread from now on do not wake the event
    // thread; that thread calls release_send_wakeups once it has queued what
    // it has (an event loop: at the end of each pass), so that a pass's sends
    // cost the event thread one wake-up and go out together. Other requests
    // and other threads' sends wake it as before.
    void defer_send_wakeups();
    // The calling thread must be the deferring one; wakes the event thread
    // when it waits and a deferred send is queued.
    void release_send_wakeups();

    std::set<std::string> get_handlers();
    std::size_t handler_count();
    bool is_handler_connected(const std::string& handler);
    bool is_listening();
    // The version of the handler's registration heartbeat; false (version
    // untouched) when the handler is not registered.
    bool get_handler_version(const std::string& handler, MsgVer& version);
    // The port listened on (the chosen one when 0 was configured); 0 while
    // not listening.
    std::uint16_t get_port();

private:
    KPXAPIServerImpl* m_impl;
};

}  // namespace KPXAPI
