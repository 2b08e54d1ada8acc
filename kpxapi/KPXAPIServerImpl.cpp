#include "kpxapi/KPXAPIServerImpl.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <typeinfo>

#include "framework/Hexdump.h"
#include "kpxapi/HeartbeatRequest.h"
#include "kpxapi/InMessage.h"
#include "kpxapi/OutMessage.h"
#include "kpxapi/OutReply.h"
#include "kpxapi/ServerCallBack.h"
#include "kpxapi/tcpmsg/Connection.h"
#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Server.h"

namespace KPXAPI {

namespace {

// The event thread's longest wait for a request.
constexpr int kRequestWaitMs = 5000;
// The socket server's wait: the run thread's sign of life while idle.
constexpr int kSelectTimeoutMs = 3000;
constexpr int kIdleSleepMs = 500;
// How long the die request waits for handlers to answer its notice before
// it closes what is left.
constexpr int kDieWaitMs = 1000;
constexpr std::size_t kEncodeReserve = 4096;
// Undecodable bodies are logged as a hex dump of at most this many bytes.
constexpr std::size_t kDumpLimit = 512;

const char kUnexpected[] =
    ", unexpected exception, might need to restart the application to avoid unexpected "
    "behaviour!!!";

// Takes the socket server's lock for a scope (none when there is no server).
class ServerLock {
public:
    explicit ServerLock(TCPMSG::Server* server) : m_server(server) {
        if (m_server != nullptr) {
            m_server->lock();
        }
    }
    ~ServerLock() {
        if (m_server != nullptr) {
            m_server->unlock();
        }
    }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

private:
    TCPMSG::Server* m_server;
};

std::string type_name(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : typeid(e).name();
    std::free(name);
    return text;
}

std::string hex_dump(const std::string& bytes) {
    if (bytes.empty()) {
        return "(none)";
    }
    std::ostringstream out;
    const std::size_t shown = std::min(bytes.size(), kDumpLimit);
    out << ONX::Hexdump(bytes.data(), shown);
    if (shown < bytes.size()) {
        out << "(first " << shown << " of " << bytes.size() << " bytes)";
    }
    return out.str();
}

}  // namespace

KPXAPIServerImpl::KPXAPIServerImpl(ServerCallBack* callback, std::uint16_t port,
                                   int listen_retry_max, int listen_retry_sleep_ms,
                                   const std::string& interface,
                                   const KPXAPIServer::Settings& settings)
    : m_callback(callback),
      m_interface(interface),
      m_port(port),
      m_listen_retry_max(listen_retry_max),
      m_listen_retry_sleep_ms(listen_retry_sleep_ms),
      m_settings(settings) {}

void KPXAPIServerImpl::start() {
    m_event_thread = boost::thread(&KPXAPIServerImpl::event_thread_fn, this);
}

KPXAPIServerImpl::~KPXAPIServerImpl() {
    try {
        push(Request{QUEUE_DIE, std::string(), nullptr});
        if (m_event_thread.joinable() &&
            !m_event_thread.try_join_for(boost::chrono::milliseconds(1000))) {
            m_event_thread.interrupt();
            m_event_thread.join();
        }
    } catch (const std::exception& e) {
        log_exception("Exception caught in ~KPXAPIServerImpl() throw ()", e);
    } catch (...) {
        log_unexpected("Exception caught in ~KPXAPIServerImpl() throw ()");
    }
}

// Requests.

void KPXAPIServerImpl::push(Request request) {
    {
        boost::lock_guard<boost::mutex> lock(m_queue_mutex);
        m_queue.push_back(std::move(request));
    }
    m_queue_changed.notify_one();
}

bool KPXAPIServerImpl::pop(Request* request) {
    boost::unique_lock<boost::mutex> lock(m_queue_mutex);
    // The predicate is tested under the mutex, so no push is missed.
    if (!m_queue_changed.wait_for(lock, boost::chrono::milliseconds(kRequestWaitMs),
                                  [this] { return !m_queue.empty(); })) {
        return false;
    }
    *request = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

bool KPXAPIServerImpl::listen() {
    if (m_listening) {
        log("KPXAPIServerImpl::listen:Already listening", 1);
        return false;
    }
    push(Request{QUEUE_LISTEN, std::string(), nullptr});
    return true;
}

bool KPXAPIServerImpl::stop_listen() {
    if (!m_listening) {
        log("KPXAPIServerImpl::stop_listen:Not listening", 1);
        return false;
    }
    push(Request{QUEUE_STOP_LISTEN, std::string(), nullptr});
    return true;
}

bool KPXAPIServerImpl::disconnect(const std::string& handler) {
    if (!is_handler_connected(handler)) {
        log("KPXAPIServerImpl::disconnect:Unable to disconnect when handler not connected", 1);
        return false;
    }
    push(Request{QUEUE_DISCONNECT, handler, nullptr});
    return true;
}

bool KPXAPIServerImpl::disconnect_all() {
    push(Request{QUEUE_DISCONNECT_ALL, std::string(), nullptr});
    return true;
}

bool KPXAPIServerImpl::send_message(const std::string& handler,
                                    std::shared_ptr<KPXClientOut::Message> message) {
    if (message == nullptr || !is_handler_connected(handler)) {
        log("KPXAPIServerImpl::send_message:Unable to send when handler not connected", 1);
        return false;
    }
    push(Request{QUEUE_SEND, handler, std::move(message)});
    return true;
}

bool KPXAPIServerImpl::send_message_all(std::shared_ptr<KPXClientOut::Message> message) {
    if (message == nullptr || handler_count() == 0) {
        log("KPXAPIServerImpl::send_message_all:Unable to send when no handler connected", 1);
        return false;
    }
    push(Request{QUEUE_SEND_ALL, std::string(), std::move(message)});
    return true;
}

// Registry reads.

std::set<std::string> KPXAPIServerImpl::get_handlers() {
    std::set<std::string> names;
    TCPMSG::Server* server = m_server;
    if (server != nullptr) {
        ServerLock lock(server);
        for (const auto& entry : m_handler_conn) {
            names.insert(entry.first);
        }
    }
    return names;
}

std::size_t KPXAPIServerImpl::handler_count() {
    TCPMSG::Server* server = m_server;
    if (server == nullptr) {
        return 0;
    }
    ServerLock lock(server);
    return m_handler_conn.size();
}

bool KPXAPIServerImpl::is_handler_connected(const std::string& handler) {
    TCPMSG::Server* server = m_server;
    if (server == nullptr) {
        return false;
    }
    ServerLock lock(server);
    return m_handler_conn.count(handler) != 0;
}

bool KPXAPIServerImpl::get_handler_version(const std::string& handler, MsgVer& version) {
    TCPMSG::Server* server = m_server;
    if (server == nullptr) {
        return false;
    }
    ServerLock lock(server);
    const auto named = m_handler_conn.find(handler);
    if (named == m_handler_conn.end()) {
        return false;
    }
    const auto found = m_conn_msgver.find(named->second);
    if (found == m_conn_msgver.end()) {
        return false;
    }
    version = found->second;
    return true;
}

std::uint16_t KPXAPIServerImpl::get_port() {
    TCPMSG::Server* server = m_server;
    if (server == nullptr || !m_listening) {
        return 0;
    }
    return server->get_port();
}

// The event thread.

void KPXAPIServerImpl::event_thread_fn() {
    int attempts = 0;
    for (;;) {
        Request request;
        const bool got = pop(&request);
        m_callback->sending_thread_alive();
        if (!got) {
            continue;
        }
        TCPMSG::Server* server = m_server;
        if (request.type == QUEUE_DIE) {
            do_die(server);
            return;
        }
        // A server created by this request was not locked by it.
        ServerLock lock(server);
        switch (request.type) {
            case QUEUE_LISTEN:
                do_listen(&attempts);
                break;
            case QUEUE_STOP_LISTEN:
                do_stop_listen(server);
                break;
            case QUEUE_DISCONNECT:
                do_disconnect(server, request.handler);
                break;
            case QUEUE_DISCONNECT_ALL:
                do_disconnect_all(server);
                break;
            case QUEUE_SEND:
                do_send(server, request.handler, *request.message);
                break;
            case QUEUE_SEND_ALL:
                do_send_all(server, *request.message);
                break;
            case QUEUE_DIE:
                break;
        }
    }
}

void KPXAPIServerImpl::do_listen(int* attempts) {
    TCPMSG::Server* server = m_server;
    if (server != nullptr) {
        if (!server->is_listening()) {
            log("TCPMSG::Server construction failed, retry requested NOT_LISTENING", 0);
            try {
                server->listen();
                m_listening = true;
            } catch (const TCPMSG::Exception& e) {
                log(e.to_string(), 2);
            }
        }
        return;
    }
    ++*attempts;
    const std::string where = " port:" + std::to_string(m_port) + " interface:" + m_interface;
    const std::string attempt =
        std::to_string(*attempts) + "/" + std::to_string(m_listen_retry_max) + where + ")";
    if (*attempts - 1 < m_listen_retry_max) {
        log("KPXAPIServer::QUEUE_LISTEN create TCPMSG::Server (attempt:" + attempt, 0);
        try {
            m_server = new TCPMSG::Server(this, m_port, m_interface, kSelectTimeoutMs,
                                          m_settings.send_timeout_ms);
        } catch (const TCPMSG::Exception& e) {
            log(e.to_string(), 2);
        } catch (const std::exception& e) {
            log_exception("Exception caught in KPXAPIServer::event_thread_fn QUEUE_LISTEN", e);
        }
    } else {
        log("KPXAPIServer::QUEUE_LISTEN maximum creation attempts reached exit (port:" +
                std::to_string(m_port) + " interface:" + m_interface + ")",
            2);
        // Without the API port the process is of no use.
        std::_Exit(-1);
    }
    if (m_server != nullptr) {
        m_listening = true;
        m_die = false;
        if (!m_run_thread.joinable()) {
            m_run_thread = boost::thread(&KPXAPIServerImpl::run_thread_fn, this);
        }
        return;
    }
    log("KPXAPIServer::QUEUE_LISTEN create failed, retry TCPMSG::Server (attempt:" + attempt, 1);
    boost::this_thread::sleep_for(boost::chrono::milliseconds(m_listen_retry_sleep_ms));
    listen();
}

void KPXAPIServerImpl::do_stop_listen(TCPMSG::Server* server) {
    if (server == nullptr || !server->is_listening()) {
        return;
    }
    try {
        server->stop_listen();
    } catch (const TCPMSG::Exception& e) {
        log(e.to_string(), 1);
    }
    // Cleared once the port is closed, so that nobody who saw the flag
    // cleared can still connect.
    m_listening = false;
}

void KPXAPIServerImpl::do_disconnect(TCPMSG::Server* server, const std::string& handler) {
    const auto found = m_handler_conn.find(handler);
    if (server == nullptr || found == m_handler_conn.end()) {
        log("KPXAPIServer::event_thread_fn:Unable to disconnect, can't find handler:" + handler, 1);
        return;
    }
    TCPMSG::Connection* connection = found->second;
    // A failed notice ends (and deletes) the connection: name it first.
    const std::string suffix = peer_suffix(connection);
    try {
        server->disconnect(connection);
    } catch (const TCPMSG::Exception& e) {
        log(e.to_string(), 1);
    } catch (const std::exception& e) {
        log_exception("Exception caught in KPXAPIServer::event_thread_fn QUEUE_DISCONNECT", e,
                      suffix);
    }
}

void KPXAPIServerImpl::do_disconnect_all(TCPMSG::Server* server) {
    if (server == nullptr) {
        return;
    }
    // Failures change the registry on the way: walk a copy.
    for (const Registration& r : registrations()) {
        if (m_conn_handler.count(r.connection) == 0 || r.connection->disconnect_sent()) {
            continue;
        }
        const std::string suffix = peer_suffix(r.connection);
        try {
            server->disconnect(r.connection);
        } catch (const TCPMSG::Exception& e) {
            log(e.to_string(), 1);
        } catch (const std::exception& e) {
            log_exception("Exception caught in KPXAPIServer::event_thread_fn QUEUE_DISCONNECT_ALL",
                          e, suffix);
        }
    }
}

void KPXAPIServerImpl::do_send(TCPMSG::Server* server, const std::string& handler,
                               KPXClientOut::Message& message) {
    const auto found = m_handler_conn.find(handler);
    if (server == nullptr || found == m_handler_conn.end()) {
        log("KPXAPIServer::event_thread_fn:Unable to send, can't find handler:" + handler, 1);
        return;
    }
    const auto version = m_conn_msgver.find(found->second);
    if (version == m_conn_msgver.end()) {
        log("KPXAPIServer::event_thread_fn:Unable to send, can't find message version info for "
            "the handler:" +
                handler,
            1);
        return;
    }
    send_to(server, Registration{handler, found->second, version->second}, message, "QUEUE_SEND");
}

void KPXAPIServerImpl::do_send_all(TCPMSG::Server* server, KPXClientOut::Message& message) {
    if (server == nullptr) {
        return;
    }
    // A write that waits frees the lock, and the run thread may change the
    // registry meanwhile: walk a copy and skip those gone since.
    for (const Registration& r : registrations()) {
        if (m_conn_handler.count(r.connection) == 0) {
            continue;
        }
        send_to(server, r, message, "QUEUE_SEND_ALL");
    }
}

void KPXAPIServerImpl::send_to(TCPMSG::Server* server, const Registration& to,
                               KPXClientOut::Message& message, const char* request) {
    // A failed write ends (and deletes) the connection: name it first.
    const std::string suffix = peer_suffix(to.connection);
    const std::string what = "MESSAGE (JOBID:" + std::to_string(message.m_correlation_id) +
                             " TYPE:" + std::to_string(message.m_msgtype) + ")";
    const std::string place =
        std::string("Exception caught in KPXAPIServer::event_thread_fn ") + request;
    try {
        m_encoded.clear();
        if (m_encoded.capacity() < kEncodeReserve) {
            m_encoded.reserve(kEncodeReserve);
        }
        msgpos_t pos = 0;
        message.serialise(m_encoded, pos, true, to.version);
        server->send(to.connection, m_encoded.data(), static_cast<std::uint32_t>(m_encoded.size()));
    } catch (const TCPMSG::Exception& e) {
        const char* head = request == std::string("QUEUE_SEND")
                               ? "KPXAPIServer::event_thread_fm QUEUE_SEND REASON:Exception - "
                               : "KPXAPIServer::event_thread_fn QUEUE_SEND_ALL REASON:Exception - ";
        log(head + std::string(e.what()) + " " + what + suffix, 1);
    } catch (const std::exception& e) {
        log_exception(place, e, ", " + what + suffix);
    } catch (...) {
        log_unexpected(place, suffix);
        throw;
    }
}

void KPXAPIServerImpl::do_die(TCPMSG::Server* server) {
    // The destructor's own bounded wait may interrupt this thread: the
    // tear-down runs to its end regardless.
    boost::this_thread::disable_interruption keep_going;
    if (server == nullptr) {
        return;
    }
    {
        ServerLock lock(server);
        m_die = true;
        if (m_listening) {
            m_listening = false;
            try {
                server->stop_listen();
            } catch (const TCPMSG::Exception& e) {
                log(e.to_string(), 1);
            }
        }
        try {
            server->disconnect_all();
        } catch (const TCPMSG::Exception& e) {
            log(e.to_string(), 1);
        } catch (const std::exception& e) {
            log_exception("Exception caught in KPXAPIServer::event_thread_fn QUEUE_DIE", e);
        }
    }
    if (m_run_thread.joinable() &&
        !m_run_thread.try_join_for(boost::chrono::milliseconds(kDieWaitMs))) {
        // Handlers that neither answer the notice nor close are not waited
        // for: their connections are closed and forgotten.
        {
            ServerLock lock(server);
            for (TCPMSG::Connection* connection : server->get_connections()) {
                server->close(connection);
            }
            m_handler_conn.clear();
            m_conn_handler.clear();
            m_conn_msgver.clear();
        }
        m_run_thread.interrupt();
        m_run_thread.join();
    }
    delete server;
    m_server = nullptr;
}

// The run thread.

void KPXAPIServerImpl::run_thread_fn() {
    try {
        for (;;) {
            TCPMSG::Server* server = m_server;
            if (server == nullptr) {
                return;
            }
            if (m_die && handler_count() == 0) {
                return;
            }
            if (!m_listening && handler_count() == 0) {
                boost::this_thread::sleep_for(boost::chrono::milliseconds(kIdleSleepMs));
                continue;
            }
            try {
                server->run();
            } catch (const TCPMSG::Exception& e) {
                // Nothing to wait on (no listener, no connection) is not news.
                if (e.code() != EINVAL) {
                    log(e.to_string(), 1);
                    boost::this_thread::sleep_for(boost::chrono::milliseconds(kIdleSleepMs));
                }
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (const std::exception& e) {
                log_exception("Exception caught in KPXAPIServer run_thread_fn()", e);
            }
        }
    } catch (const boost::thread_interrupted&) {
        // Ended by the die request.
    }
}

bool KPXAPIServerImpl::on_connect(TCPMSG::Server* server, TCPMSG::Connection* connection) {
    if (!peer_allowed(connection->get_address())) {
        log("KPXAPIServer::on_connect:Peer not allowed, connection refused" +
                peer_suffix(connection),
            1);
        server->close(connection);
    }
    return false;
}

bool KPXAPIServerImpl::on_timeout(TCPMSG::Server*) {
    m_callback->receiving_thread_alive();
    // While dying, come back to see whether the handlers are gone.
    return m_die;
}

bool KPXAPIServerImpl::on_disconnect(TCPMSG::Server*, TCPMSG::Connection* connection,
                                     const std::string& reason) {
    if (!reason.empty()) {
        log("Unclean disconnect - " + reason + peer_suffix(connection), 1);
    }
    const auto found = m_conn_handler.find(connection);
    if (found != m_conn_handler.end()) {
        const std::string handler = found->second;
        log("Handler disconnected" + handler_suffix(handler, connection), 0);
        // Only while the name still leads here: a name taken over by a new
        // connection has lost nothing.
        const auto by_name = m_handler_conn.find(handler);
        const bool named = by_name != m_handler_conn.end() && by_name->second == connection;
        forget(connection);
        if (named) {
            m_callback->handler_disconnected(handler);
        }
    } else {
        log("Unknown handler disconnected" + peer_suffix(connection), 1);
    }
    return true;
}

bool KPXAPIServerImpl::on_message(TCPMSG::Server* server, TCPMSG::Connection* connection,
                                  const std::string& bytes) {
    m_callback->receiving_thread_alive();
    try {
        std::shared_ptr<KPXClientIn::Message> message = KPXClientIn::decode(bytes);
        if (message->m_msgtype == KPXClientIn::HEARTBEAT_REQ) {
            const auto* heartbeat =
                dynamic_cast<const KPXClientIn::HeartbeatRequest*>(message.get());
            if (heartbeat != nullptr) {
                {
                    ServerLock lock(server);
                    register_heartbeat(server, connection, heartbeat->m_handler,
                                       message->get_version());
                }
                send_message(heartbeat->m_handler,
                             std::make_shared<KPXClientOut::HeartbeatReply>());
                return false;
            }
        }
        std::string handler;
        bool known = false;
        {
            ServerLock lock(server);
            const auto found = m_conn_handler.find(connection);
            if (found != m_conn_handler.end()) {
                handler = found->second;
                known = true;
            }
        }
        if (known) {
            m_callback->message_received(handler, std::move(message));
        } else {
            log("KPXAPIServer::on_messageMessage from unknown handler dropped" +
                    peer_suffix(connection),
                1);
        }
    } catch (const std::exception& e) {
        log_exception("Exception caught in KPXAPIServer::on_message()", e,
                      ", SERIALISED MSG:" + hex_dump(bytes) + peer_suffix(connection));
    } catch (...) {
        log_unexpected("Exception caught in KPXAPIServer::on_message()",
                       " SERIALISED MSG:" + hex_dump(bytes) + peer_suffix(connection));
        throw;
    }
    return false;
}

// Registrations.

void KPXAPIServerImpl::register_heartbeat(TCPMSG::Server* server, TCPMSG::Connection* connection,
                                          const std::string& handler, const MsgVer& version) {
    const auto by_connection = m_conn_handler.find(connection);
    const auto by_name = m_handler_conn.find(handler);
    if (by_connection == m_conn_handler.end() && by_name == m_handler_conn.end()) {
        add_handler(handler, connection, version);
        return;
    }
    const bool renamed = by_connection != m_conn_handler.end() && by_connection->second != handler;
    const bool taken = by_name != m_handler_conn.end() && by_name->second != connection;
    if (!renamed && !taken) {
        return;  // a later heartbeat never changes the stored version
    }
    if (taken) {
        // The name moves to the new connection; only its old connection is
        // dropped, every other handler stays.
        TCPMSG::Connection* old = by_name->second;
        log("KPXAPIServer::on_message:Handler name already registered, dropping previous "
            "connection" +
                handler_suffix(handler, old),
            1);
        forget(old);
        // What was sent to the old connection will not be answered.
        m_callback->handler_disconnected(handler);
        if (!old->disconnect_sent()) {
            try {
                server->disconnect(old);
            } catch (const TCPMSG::Exception& e) {
                log(e.to_string(), 1);
            }
        }
    }
    if (renamed) {
        forget(connection);
    }
    add_handler(handler, connection, version);
}

void KPXAPIServerImpl::add_handler(const std::string& handler, TCPMSG::Connection* connection,
                                   const MsgVer& version) {
    m_handler_conn[handler] = connection;
    m_conn_handler[connection] = handler;
    m_conn_msgver[connection] = version;
    log("KPXAPIServer::on_message:Added new handler" + handler_suffix(handler, connection), 0);
}

void KPXAPIServerImpl::forget(TCPMSG::Connection* connection) {
    const auto found = m_conn_handler.find(connection);
    if (found != m_conn_handler.end()) {
        const auto named = m_handler_conn.find(found->second);
        if (named != m_handler_conn.end() && named->second == connection) {
            m_handler_conn.erase(named);
        }
        m_conn_handler.erase(found);
    }
    m_conn_msgver.erase(connection);
}

std::vector<KPXAPIServerImpl::Registration> KPXAPIServerImpl::registrations() {
    std::vector<Registration> all;
    for (const auto& entry : m_handler_conn) {
        const auto version = m_conn_msgver.find(entry.second);
        if (version == m_conn_msgver.end()) {
            log("KPXAPIServer::event_thread_fn: Unable to send, message version missing on one of "
                "the handlers.",
                1);
            continue;
        }
        all.push_back(Registration{entry.first, entry.second, version->second});
    }
    return all;
}

bool KPXAPIServerImpl::peer_allowed(const std::string& address) const {
    const std::vector<std::string>& allowed = m_settings.allowed_peers;
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

// Logging.

void KPXAPIServerImpl::log(const std::string& text, int level) {
    boost::lock_guard<boost::mutex> lock(m_log_mutex);
    m_callback->log(text, level);
}

void KPXAPIServerImpl::log_exception(const std::string& place, const std::exception& e,
                                     const std::string& tail) {
    log(place + ", exception type : " + type_name(e) + ", details: " + e.what() + tail, 1);
}

void KPXAPIServerImpl::log_unexpected(const std::string& place, const std::string& tail) {
    log(place + kUnexpected + tail, 2);
}

std::string KPXAPIServerImpl::peer_suffix(TCPMSG::Connection* connection) {
    return " (" + connection->get_address() + ":" + std::to_string(connection->get_port()) + ")";
}

std::string KPXAPIServerImpl::handler_suffix(const std::string& handler,
                                             TCPMSG::Connection* connection) {
    return " (" + handler + "," + connection->get_address() + ":" +
           std::to_string(connection->get_port()) + ")";
}

}  // namespace KPXAPI
