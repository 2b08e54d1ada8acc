#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "kpxapi/HandlerRegistry.h"
#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/RequestHandOff.h"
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
// server. Two threads: the event thread takes the queued requests
// (RequestHandOff, whose header tells how it is woken) and does all
// listening, writing and disconnecting; the run thread drives the socket
// server, which calls the on_* events on it, and registers and forgets the
// handlers (HandlerRegistry, whose header tells which lock guards which
// read). Lock order: the server lock, then the registry mutex, then the log
// mutex, never the reverse; the queue mutex is never held with another.
//
// The event thread encodes consecutive sends to one handler into one buffer
// of frames, outside the server lock, and writes them with one send_frames.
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
    void defer_send_wakeups();
    void release_send_wakeups();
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
    using Registration = HandlerRegistry::Registration;

    void push(Request request);

    // Runs the requests of a batch in order; false once the die request has
    // run (the requests behind it are never carried out).
    bool run_batch(std::vector<Request>& batch);
    void run_request(Request& request, int* attempts);
    // Sends batch[first, last), all QUEUE_SEND to one handler.
    void do_send_run(TCPMSG::Server* server, std::vector<Request>& batch, std::size_t first,
                     std::size_t last);
    // Encodes the message for the version as one frame behind what m_frames
    // holds; false (logged as the send's failure) when it cannot be framed.
    bool append_frame(KPXClientOut::Message& message, const MsgVer& version,
                      const std::string& address, std::uint16_t port);
    void log_send_failure(const char* request, const std::exception& e,
                          KPXClientOut::Message& message, const std::string& suffix);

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
    void register_heartbeat(TCPMSG::Server* server, TCPMSG::Connection* connection,
                            const std::string& handler, const MsgVer& version);
    // The registrations (server lock held); a name without a version is
    // logged and left out.
    std::vector<Registration> registrations();
    bool peer_allowed(const std::string& address) const;

    void log(const std::string& text, int level);
    // A caught standard exception, as one line at level 1.
    void log_exception(const std::string& place, const std::exception& e,
                       const std::string& tail = std::string());
    // Anything else, at level 2.
    void log_unexpected(const std::string& place, const std::string& tail = std::string());

    static std::string peer_suffix(TCPMSG::Connection* connection);
    static std::string peer_suffix(const std::string& address, std::uint16_t port);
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

    // The request queue; sends are its deferrable requests.
    RequestHandOff<Request> m_queue;
    boost::mutex m_log_mutex;
    HandlerRegistry m_registry;

    std::string m_encoded;  // the event thread's encoding buffer
    std::string m_frames;   // the event thread's frames of one handler's sends
    std::vector<KPXClientOut::Message*> m_framed;  // the messages in m_frames
    int m_listen_attempts = 0;                     // the event thread's server creations
};

}  // namespace KPXAPI
