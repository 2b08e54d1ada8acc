#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/tcpmsg/ServerEvents.h"

namespace TCPMSG {
class Connection;
class Server;
}  // namespace TCPMSG

namespace KPXAPI {

namespace KPXClientOut {
class Message;
}
class ServerCallBack;

// The working part of KPXAPIServer (see there), and the events of its socket
// server. The three handler maps always hold the same registrations and are
// read and changed only under the socket server's lock. Lock order: the
// server lock, then the log mutex, never the reverse.
class KPXAPIServerImpl : public TCPMSG::ServerEvents {
public:
    enum QUEUE_MSG_T {
        QUEUE_DIE = 1,
        QUEUE_LISTEN = 2,
        QUEUE_STOP_LISTEN = 3,
        QUEUE_DISCONNECT = 4,
        QUEUE_DISCONNECT_ALL = 5,
        QUEUE_SEND = 6,
        QUEUE_SEND_ALL = 7,
    };

    KPXAPIServerImpl(ServerCallBack* callback, std::uint16_t port, int listen_retry_max,
                     int listen_retry_sleep_ms, const std::string& interface,
                     const KPXAPIServer::Settings& settings);
    // Queues the die request and waits for the event thread.
    ~KPXAPIServerImpl() override;
    KPXAPIServerImpl(const KPXAPIServerImpl&) = delete;
    KPXAPIServerImpl& operator=(const KPXAPIServerImpl&) = delete;

    // Starts the event thread.
    void start();

    bool listen();
    bool stop_listen();
    bool disconnect(const std::string& handler);
    bool disconnect_all();
    bool send_message(const std::string& handler, std::shared_ptr<KPXClientOut::Message> message);
    bool send_message_all(std::shared_ptr<KPXClientOut::Message> message);
    std::set<std::string> get_handlers();
    std::size_t handler_count();
    bool is_handler_connected(const std::string& handler);
    bool is_listening() const { return m_listening; }
    bool get_handler_version(const std::string& handler, MsgVer& version);
    std::uint16_t get_port();

    bool on_connect(TCPMSG::Server* server, TCPMSG::Connection* connection) override;
    bool on_disconnect(TCPMSG::Server* server, TCPMSG::Connection* connection,
                       const std::string& reason) override;
    bool on_message(TCPMSG::Server* server, TCPMSG::Connection* connection,
                    const std::string& message) override;
    bool on_timeout(TCPMSG::Server* server) override;

private:
    struct Request {
        QUEUE_MSG_T type;
        std::string handler;
        std::shared_ptr<KPXClientOut::Message> message;
    };
    struct Registration {
        std::string handler;
        TCPMSG::Connection* connection;
        MsgVer version;
    };

    void push(Request request);
    bool pop(Request* request);

    void event_thread_fn();
    void run_thread_fn();
    void do_listen(int* attempts);
    void do_stop_listen(TCPMSG::Server* server);
    void do_disconnect(TCPMSG::Server* server, const std::string& handler);
    void do_disconnect_all(TCPMSG::Server* server);
    void do_send(TCPMSG::Server* server, const std::string& handler,
                 KPXClientOut::Message& message);
    void do_send_all(TCPMSG::Server* server, KPXClientOut::Message& message);
    void do_die(TCPMSG::Server* server);
    // Encodes for the version and writes one frame; a failure is logged.
    void send_to(TCPMSG::Server* server, const Registration& to, KPXClientOut::Message& message,
                 const char* request);

    // Registration changes (server lock held).
    void add_handler(const std::string& handler, TCPMSG::Connection* connection,
                     const MsgVer& version);
    void forget(TCPMSG::Connection* connection);
    void register_heartbeat(TCPMSG::Server* server, TCPMSG::Connection* connection,
                            const std::string& handler, const MsgVer& version);
    std::vector<Registration> registrations();
    bool peer_allowed(const std::string& address) const;

    void log(const std::string& text, int level);
    // A caught standard exception, as one line at level 1.
    void log_exception(const std::string& place, const std::exception& e,
                       const std::string& tail = std::string());
    // Anything else, at level 2.
    void log_unexpected(const std::string& place, const std::string& tail = std::string());

    static std::string peer_suffix(TCPMSG::Connection* connection);
    static std::string handler_suffix(const std::string& handler, TCPMSG::Connection* connection);

    std::atomic<TCPMSG::Server*> m_server{nullptr};
    ServerCallBack* m_callback;
    std::string m_interface;
    std::uint16_t m_port;
    int m_listen_retry_max;
    int m_listen_retry_sleep_ms;
    KPXAPIServer::Settings m_settings;
    std::atomic<bool> m_die{false};
    std::atomic<bool> m_listening{false};
    boost::thread m_event_thread;
    boost::thread m_run_thread;

    boost::mutex m_queue_mutex;
    boost::condition_variable m_queue_changed;
    std::deque<Request> m_queue;

    boost::mutex m_log_mutex;

    std::map<std::string, TCPMSG::Connection*> m_handler_conn;
    std::map<TCPMSG::Connection*, std::string> m_conn_handler;
    std::map<TCPMSG::Connection*, MsgVer> m_conn_msgver;

    std::string m_encoded;  // the event thread's encoding buffer
};

}  // namespace KPXAPI
