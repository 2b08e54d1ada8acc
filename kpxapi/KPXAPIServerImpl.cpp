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
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/Server.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace KPXAPI {

namespace {

// The event thread's longest wait for a request.
constexpr int kRequestWaitMs = 5000;
// The socket server's wait: the run thread's sign of life while idle.
constexpr int kSelectTimeoutMs = 3000;
constexpr int kIdleSleepMs = 500;
// The event and run threads work in short bursts, each started by a wake-up
// that a reply waits for: in short turns they run as soon as they are woken,
// not after the rest of the turn of a busy thread on their processor.
constexpr std::uint32_t kBurstSliceUs = 100;
// How long the die request waits for handlers to answer its notice before
// it closes what is left.
constexpr int kDieWaitMs = 1000;
constexpr std::size_t kEncodeReserve = 4096;
// The frames buffer gives back what it grew to beyond this after a send.
constexpr std::size_t kFramesKept = 1 << 20;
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

namespace {

// Sends that the deferring thread queues without waking the event thread.
bool deferrable(KPXAPIServerImpl::QUEUE_MSG_T type) {
    return type == KPXAPIServerImpl::QUEUE_SEND || type == KPXAPIServerImpl::QUEUE_SEND_ALL;
}

}  // namespace

void KPXAPIServerImpl::push(Request request) {
    const bool deferred =
        deferrable(request.type) &&
        m_deferring_thread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        m_queue.push_back(std::move(request));
        if (!deferred) {
            m_wake_due.store(true, std::memory_order_release);
            if (m_event_waiting) {
                m_event_waiting = false;
                wake = true;
            }
        }
    }
    if (deferred) {
        m_wake_deferred = true;
    }
    if (wake) {
        m_queue_changed.notify_one();
    }
}

void KPXAPIServerImpl::defer_send_wakeups() {
    m_deferring_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void KPXAPIServerImpl::release_send_wakeups() {
    if (!m_wake_deferred) {
        return;
    }
    m_wake_deferred = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        if (!m_queue.empty()) {
            m_wake_due.store(true, std::memory_order_release);
            if (m_event_waiting) {
                m_event_waiting = false;
                wake = true;
            }
        }
    }
    if (wake) {
        m_queue_changed.notify_one();
    }
}

bool KPXAPIServerImpl::pop_all(std::vector<Request>* batch) {
    batch->clear();
    const std::int64_t began = platform::Clock::monotonic_us();
    if (m_event_spin.window_us() != 0) {
        std::int64_t spent = 0;
        m_event_spin.spin(
            -1, [this] { return m_wake_due.load(std::memory_order_acquire); }, &spent);
    }
    bool got = true;
    {
        std::unique_lock<std::mutex> lock(m_queue_mutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMs);
        // The emptiness test and the wait are under the mutex, and the
        // waiting flag with them, so no push is missed.
        while (m_queue.empty()) {
            m_event_waiting = true;
            if (m_queue_changed.wait_until(lock, deadline) == std::cv_status::timeout &&
                m_queue.empty()) {
                got = false;
                break;
            }
        }
        m_event_waiting = false;
        if (got) {
            m_wake_due.store(false, std::memory_order_relaxed);
            batch->swap(m_queue);
        }
    }
    m_event_spin.wait_ended(static_cast<std::uint64_t>(platform::Clock::monotonic_us() - began),
                            got);
    return got;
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
    std::lock_guard<std::mutex> lock(m_registry_mutex);
    for (const auto& entry : m_handler_conn) {
        names.insert(entry.first);
    }
    return names;
}

std::size_t KPXAPIServerImpl::handler_count() {
    std::lock_guard<std::mutex> lock(m_registry_mutex);
    return m_handler_conn.size();
}

bool KPXAPIServerImpl::is_handler_connected(const std::string& handler) {
    std::lock_guard<std::mutex> lock(m_registry_mutex);
    return m_handler_conn.count(handler) != 0;
}

bool KPXAPIServerImpl::get_handler_version(const std::string& handler, MsgVer& version) {
    std::lock_guard<std::mutex> lock(m_registry_mutex);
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
    platform::Thread::set_current_slice_us(kBurstSliceUs);
    std::vector<Request> batch;
    for (;;) {
        const bool got = pop_all(&batch);
        m_callback->sending_thread_alive();
        if (got && !run_batch(batch)) {
            return;
        }
    }
}

bool KPXAPIServerImpl::run_batch(std::vector<Request>& batch) {
    std::size_t i = 0;
    while (i < batch.size()) {
        Request& request = batch[i];
        if (request.type == QUEUE_DIE) {
            do_die(m_server);
            batch.clear();
            return false;
        }
        if (request.type == QUEUE_SEND) {
            std::size_t last = i + 1;
            while (last < batch.size() && batch[last].type == QUEUE_SEND &&
                   batch[last].handler == request.handler) {
                ++last;
            }
            do_send_run(m_server, batch, i, last);
            i = last;
            continue;
        }
        run_request(request, &m_listen_attempts);
        ++i;
    }
    batch.clear();
    return true;
}

void KPXAPIServerImpl::run_request(Request& request, int* attempts) {
    TCPMSG::Server* server = m_server;
    // A server created by this request was not locked by it.
    ServerLock lock(server);
    switch (request.type) {
        case QUEUE_LISTEN:
            do_listen(attempts);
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

void KPXAPIServerImpl::do_send_run(TCPMSG::Server* server, std::vector<Request>& batch,
                                   std::size_t first, std::size_t last) {
    const std::string& handler = batch[first].handler;
    TCPMSG::Connection* connection = nullptr;
    MsgVer version;
    bool versioned = false;
    std::string address;
    std::uint16_t port = 0;
    {
        // A connection in the maps is alive while the registry mutex is held:
        // it leaves them before it is deleted.
        std::lock_guard<std::mutex> lock(m_registry_mutex);
        const auto named = m_handler_conn.find(handler);
        if (named != m_handler_conn.end()) {
            connection = named->second;
            const auto found = m_conn_msgver.find(connection);
            if (found != m_conn_msgver.end()) {
                versioned = true;
                version = found->second;
            }
            address = connection->get_address();
            port = connection->get_port();
        }
    }
    if (server == nullptr || connection == nullptr || !versioned) {
        // Each request is turned down with its own line, as one at a time.
        ServerLock lock(server);
        for (std::size_t i = first; i < last; ++i) {
            do_send(server, handler, *batch[i].message);
        }
        return;
    }
    // Encoded without the server lock: the run thread reads on meanwhile.
    m_frames.clear();
    std::vector<KPXClientOut::Message*>& framed = m_framed;
    framed.clear();
    for (std::size_t i = first; i < last; ++i) {
        if (append_frame(*batch[i].message, version, address, port)) {
            framed.push_back(batch[i].message.get());
        }
    }
    if (!framed.empty()) {
        ServerLock lock(server);
        const auto named = m_handler_conn.find(handler);
        const auto found =
            named == m_handler_conn.end() ? m_conn_msgver.end() : m_conn_msgver.find(named->second);
        if (found == m_conn_msgver.end() || found->first != connection ||
            !(found->second == version)) {
            // Registered afresh while the frames were made: one at a time, as
            // the registry now says.
            for (KPXClientOut::Message* message : framed) {
                do_send(server, handler, *message);
            }
        } else {
            try {
                server->send_frames(connection, m_frames.data(), m_frames.size());
            } catch (const std::exception& e) {
                for (KPXClientOut::Message* message : framed) {
                    log_send_failure("QUEUE_SEND", e, *message, peer_suffix(address, port));
                }
            } catch (...) {
                log_unexpected("Exception caught in KPXAPIServer::event_thread_fn QUEUE_SEND",
                               peer_suffix(address, port));
                throw;
            }
        }
    }
    if (m_frames.capacity() > kFramesKept) {
        // A rare large message does not keep its memory.
        std::string().swap(m_frames);
    }
}

bool KPXAPIServerImpl::append_frame(KPXClientOut::Message& message, const MsgVer& version,
                                    const std::string& address, std::uint16_t port) {
    const std::size_t start = m_frames.size();
    try {
        if (m_frames.capacity() < kEncodeReserve) {
            m_frames.reserve(kEncodeReserve);
        }
        m_frames.resize(start + TCPMSG::Frame::kHeaderSize);
        msgpos_t pos = static_cast<msgpos_t>(m_frames.size());
        message.serialise(m_frames, pos, true, version);
        const std::size_t length = m_frames.size() - start - TCPMSG::Frame::kHeaderSize;
        // The checks a single send makes, with its texts.
        if (length == 0) {
            throw TCPMSG::InvalidMsgException("ConnectionImpl::send:Length cannot be zero");
        }
        if (length > TCPMSG::Frame::kMaxLength) {
            throw TCPMSG::InvalidMsgException("ConnectionImpl::send:string too large",
                                              static_cast<int>(length));
        }
        auto* header = reinterpret_cast<unsigned char*>(&m_frames[start]);
        TCPMSG::Frame::write_header(
            TCPMSG::Frame::checksum(header + TCPMSG::Frame::kHeaderSize, length),
            static_cast<std::uint32_t>(length), header);
        return true;
    } catch (const std::exception& e) {
        m_frames.resize(start);
        log_send_failure("QUEUE_SEND", e, message, peer_suffix(address, port));
    } catch (...) {
        m_frames.resize(start);
        log_unexpected("Exception caught in KPXAPIServer::event_thread_fn QUEUE_SEND",
                       peer_suffix(address, port));
        throw;
    }
    return false;
}

void KPXAPIServerImpl::log_send_failure(const char* request, const std::exception& e,
                                        KPXClientOut::Message& message, const std::string& suffix) {
    const std::string what = "MESSAGE (JOBID:" + std::to_string(message.m_correlation_id) +
                             " TYPE:" + std::to_string(message.m_msgtype) + ")";
    if (dynamic_cast<const TCPMSG::Exception*>(&e) != nullptr) {
        const char* head = std::string(request) == "QUEUE_SEND"
                               ? "KPXAPIServer::event_thread_fm QUEUE_SEND REASON:Exception - "
                               : "KPXAPIServer::event_thread_fn QUEUE_SEND_ALL REASON:Exception - ";
        log(head + std::string(e.what()) + " " + what + suffix, 1);
    } else {
        log_exception(std::string("Exception caught in KPXAPIServer::event_thread_fn ") + request,
                      e, ", " + what + suffix);
    }
}

void KPXAPIServerImpl::send_to(TCPMSG::Server* server, const Registration& to,
                               KPXClientOut::Message& message, const char* request) {
    // A failed write ends (and deletes) the connection: name it first.
    const std::string suffix = peer_suffix(to.connection);
    try {
        m_encoded.clear();
        if (m_encoded.capacity() < kEncodeReserve) {
            m_encoded.reserve(kEncodeReserve);
        }
        msgpos_t pos = 0;
        message.serialise(m_encoded, pos, true, to.version);
        server->send(to.connection, m_encoded.data(), static_cast<std::uint32_t>(m_encoded.size()));
    } catch (const std::exception& e) {
        log_send_failure(request, e, message, suffix);
    } catch (...) {
        log_unexpected(std::string("Exception caught in KPXAPIServer::event_thread_fn ") + request,
                       suffix);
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
            std::lock_guard<std::mutex> registry(m_registry_mutex);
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
    platform::Thread::set_current_slice_us(kBurstSliceUs);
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
        // Only while the name still leads here: a name taken over by a new
        // connection has lost nothing.
        const auto by_name = m_handler_conn.find(handler);
        const bool named = by_name != m_handler_conn.end() && by_name->second == connection;
        // Forgotten and reported before the line is written: whoever reads
        // the line and then asks finds the handler gone and its end told, as
        // when every reader waited for the server lock.
        forget(connection);
        if (named) {
            m_callback->handler_disconnected(handler);
        }
        log("Handler disconnected" + handler_suffix(handler, connection), 0);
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
            std::lock_guard<std::mutex> lock(m_registry_mutex);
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
    {
        std::lock_guard<std::mutex> lock(m_registry_mutex);
        m_handler_conn[handler] = connection;
        m_conn_handler[connection] = handler;
        m_conn_msgver[connection] = version;
    }
    log("KPXAPIServer::on_message:Added new handler" + handler_suffix(handler, connection), 0);
}

void KPXAPIServerImpl::forget(TCPMSG::Connection* connection) {
    std::lock_guard<std::mutex> lock(m_registry_mutex);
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
    return peer_suffix(connection->get_address(), connection->get_port());
}

std::string KPXAPIServerImpl::peer_suffix(const std::string& address, std::uint16_t port) {
    return " (" + address + ":" + std::to_string(port) + ")";
}

std::string KPXAPIServerImpl::handler_suffix(const std::string& handler,
                                             TCPMSG::Connection* connection) {
    return " (" + handler + "," + connection->get_address() + ":" +
           std::to_string(connection->get_port()) + ")";
}

}  // namespace KPXAPI
