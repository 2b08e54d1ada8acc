#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "framework/AdaptiveSpin.h"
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
// server. The three handler maps always hold the same registrations. They are
// changed only under both the socket server's lock and the registry mutex, so
// either one is enough to read them: the event and run threads, which hold
// the server lock anyway, read under it, and other threads (the client's
// is_handler_connected, for one) take only the small registry mutex and never
// wait for a socket write. Lock order: the server lock, then the registry
// mutex, then the log mutex, never the reverse; the queue mutex is never held
// with another.
//
// The request queue: a push wakes the event thread only when it waits, and
// the event thread takes everything queued at once. Sends queued from the
// thread named by defer_send_wakeups do not wake it at all; that thread calls
// release_send_wakeups when its batch is complete. The event thread encodes
// consecutive sends to one handler into one buffer of frames, outside the
// server lock, and writes them with one send_frames. While requests have
// been coming soon after it ran out of them, the event thread looks for the
// next one for a little while (AdaptiveSpin) before it waits on the
// condition; it looks only for what would have woken it, so deferred sends
// still go out in one batch.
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
    struct Registration {
        std::string handler;
        TCPMSG::Connection* connection;
        MsgVer version;
    };

    void push(Request request);
    // Waits up to 5 s for requests and moves every queued one into *batch;
    // false when none came.
    bool pop_all(std::vector<Request>* batch);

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

    // A plain condition: the event thread's wait need not be interruptible
    // (the die request wakes it), and its notify takes no lock of its own.
    std::mutex m_queue_mutex;
    std::condition_variable m_queue_changed;
    std::vector<Request> m_queue;
    // The event thread waits on the condition and no push has woken it yet
    // (queue mutex).
    bool m_event_waiting = false;
    // The queue holds a request that would wake the event thread: set with
    // the queue mutex held, cleared by the event thread when it takes the
    // queue; its spin reads it without the mutex.
    std::atomic<bool> m_wake_due{false};
    ONX::AdaptiveSpin m_event_spin;  // the event thread's
    // The thread whose sends do not wake the event thread, and (touched by
    // that thread only) whether it queued one since its last release.
    std::atomic<std::thread::id> m_deferring_thread{std::thread::id()};
    bool m_wake_deferred = false;

    boost::mutex m_log_mutex;
    std::mutex m_registry_mutex;

    std::map<std::string, TCPMSG::Connection*> m_handler_conn;
    std::map<TCPMSG::Connection*, std::string> m_conn_handler;
    std::map<TCPMSG::Connection*, MsgVer> m_conn_msgver;

    std::string m_encoded;  // the event thread's encoding buffer
    std::string m_frames;   // the event thread's frames of one handler's sends
    std::vector<KPXClientOut::Message*> m_framed;  // the messages in m_frames
    int m_listen_attempts = 0;                     // the event thread's server creations
};

}  // namespace KPXAPI
