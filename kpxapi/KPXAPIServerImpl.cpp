/*
 * Runs the API server on two threads around a socket server. The event thread takes queued
 * requests in batches and does all listening, sending and disconnecting; the run thread drives the
 * socket server and receives its connect, timeout, disconnect and message callbacks. Public calls
 * check the handler registry, push a request and return. Sends to one handler that arrive in a row
 * are encoded together without the server lock and written as one run of frames. A handler joins
 * the registry through its heartbeat, which fixes the version used to encode what is sent to it.
 * Shutdown is the die request: stop listening, notify every connection, wait for the run thread,
 * then delete the socket server.
 */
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
// How long the run thread sleeps before looking again, either when there is nothing to run (not
// listening, no handler) or after a socket error.
constexpr int kIdleSleepMs = 500;
// The event and run threads work in short bursts, each started by a wake-up
// that a reply waits for: in short turns they run as soon as they are woken,
// not after the rest of the turn of a busy thread on their processor.
constexpr std::uint32_t kBurstSliceUs = 100;
// How long the die request waits for handlers to answer its notice before
// it closes what is left.
constexpr int kDieWaitMs = 1000;
// Capacity reserved up front for the encode buffers, so a typical message is encoded without the
// buffer regrowing.
constexpr std::size_t kEncodeReserve = 4096;
// The frames buffer gives back what it grew to beyond this after a send.
constexpr std::size_t kFramesKept = 1 << 20;
// Undecodable bodies are logged as a hex dump of at most this many bytes.
constexpr std::size_t kDumpLimit = 512;

// Appended to the log text for exceptions not derived from std::exception; such lines are logged
// at level 2.
const char kUnexpected[] =
    ", unexpected exception, might need to restart the application to avoid unexpected "
    "behaviour!!!";

// Takes the socket server's lock for a scope (none when there is no server).
class ServerLock {
public:
    // A null server is allowed, so code running before listen or after die needs no check of its
    // own.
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

// Demangles the exception's dynamic type for the log. If demangling fails (non-zero status), the
// raw typeid name is used instead. The buffer is freed in both cases.
std::string type_name(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : typeid(e).name();
    std::free(name);
    return text;
}

// Example: a 2000-byte body shows its first 512 bytes, then "(first 512 of 2000 bytes)"; an empty
// body gives "(none)".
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

// Only stores the arguments. The event thread is started by start(), which the owning KPXAPIServer
// calls after construction, so the thread never sees a half-built object.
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

// Queues the die request and gives the event thread 1000 ms. If it has not finished by then, the
// thread is interrupted and joined. do_die disables interruption, so the join still waits for the
// tear-down to complete. Exceptions are logged here and never leave the destructor.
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
    // Sends from the thread that defers its wake-ups go out in its batch.
    const bool deferrable = request.type == QUEUE_SEND || request.type == QUEUE_SEND_ALL;
    // Only send and send-all requests are marked deferrable, so listen, disconnect and die
    // requests always wake the event thread at once.
    m_queue.push(std::move(request), deferrable);
}

void KPXAPIServerImpl::defer_send_wakeups() {
    m_queue.defer_wakeups();
}

void KPXAPIServerImpl::release_send_wakeups() {
    m_queue.release_wakeups();
}

// m_listening is set by the event thread only after the server listens, so a call made before a
// queued listen has run is queued too. do_listen then finds the server already listening and
// returns.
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

// The registry is checked now; if the handler has gone by the time the event thread runs the
// request, do_disconnect logs that it cannot be found.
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
    // A null message is refused with the same "not connected" line as an unknown handler.
    if (message == nullptr || !is_handler_connected(handler)) {
        log("KPXAPIServerImpl::send_message:Unable to send when handler not connected", 1);
        return false;
    }
    push(Request{QUEUE_SEND, handler, std::move(message)});
    return true;
}

bool KPXAPIServerImpl::send_message_all(std::shared_ptr<KPXClientOut::Message> message) {
    // Refused when the registry is empty at the moment of the call; handlers that register later
    // do not get this message.
    if (message == nullptr || handler_count() == 0) {
        log("KPXAPIServerImpl::send_message_all:Unable to send when no handler connected", 1);
        return false;
    }
    push(Request{QUEUE_SEND_ALL, std::string(), std::move(message)});
    return true;
}

// Registry reads.

std::set<std::string> KPXAPIServerImpl::get_handlers() {
    // These reads go straight to the registry, not through the event thread, so they show whatever
    // the run thread has registered so far.
    return m_registry.names();
}

std::size_t KPXAPIServerImpl::handler_count() {
    return m_registry.size();
}

bool KPXAPIServerImpl::is_handler_connected(const std::string& handler) {
    return m_registry.contains(handler);
}

bool KPXAPIServerImpl::get_handler_version(const std::string& handler, MsgVer& version) {
    return m_registry.find_version(handler, version);
}

std::uint16_t KPXAPIServerImpl::get_port() {
    // Read once, so the check and the call use the same pointer. Returns 0 when there is no server
    // or the flag says not listening, even if a stopped server still exists.
    TCPMSG::Server* server = m_server;
    if (server == nullptr || !m_listening) {
        return 0;
    }
    return server->get_port();
}

// The event thread.

void KPXAPIServerImpl::event_thread_fn() {
    // Short slices let this thread run soon after a wake-up; see kBurstSliceUs.
    platform::Thread::set_current_slice_us(kBurstSliceUs);
    std::vector<Request> batch;
    for (;;) {
        // Waits up to 5000 ms and takes every queued request at once. The alive callback fires
        // after each wait, even an empty one, so a quiet server still reports at least every 5
        // seconds.
        const bool got = m_queue.take_all(&batch, kRequestWaitMs);
        m_callback->sending_thread_alive();
        // run_batch returns false only after handling the die request, which ends this thread.
        if (got && !run_batch(batch)) {
            return;
        }
    }
}

// Runs the requests in queue order. A die request ends the batch at once; any requests after it in
// the batch are dropped.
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
            // Example: sends to A, A, B, A form a run of the first two, then B alone, then the
            // last A. Only adjacent sends to the same handler are joined, so each handler's
            // messages keep their order.
            std::size_t last = i + 1;
            while (last < batch.size() && batch[last].type == QUEUE_SEND &&
                   batch[last].handler == request.handler) {
                ++last;
            }
            do_send_run(m_server, batch, i, last);
            i = last;
            continue;
        }
        // Every other request runs alone under the server lock. Listen attempts are counted across
        // batches in m_listen_attempts.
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
    // QUEUE_DIE never reaches here, because run_batch handles it first.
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

// If a server already exists, this only retries listening on it. Otherwise it tries to create one,
// counting the attempt against m_listen_retry_max.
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
    // Attempts count from 1. With a maximum of 3, attempts 1 to 3 try to create the server and
    // attempt 4 ends the process.
    ++*attempts;
    const std::string where = " port:" + std::to_string(m_port) + " interface:" + m_interface;
    const std::string attempt =
        std::to_string(*attempts) + "/" + std::to_string(m_listen_retry_max) + where + ")";
    if (*attempts - 1 < m_listen_retry_max) {
        log("KPXAPIServer::QUEUE_LISTEN create TCPMSG::Server (attempt:" + attempt, 0);
        try {
            // Passes this object as the callback target, along with the 3000 ms select wait and
            // the configured send timeout.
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
        // m_die is cleared so that a server created after an earlier die is run again by the run
        // thread.
        m_die = false;
        // The run thread is started once and kept; it reads m_server again on every turn.
        if (!m_run_thread.joinable()) {
            m_run_thread = boost::thread(&KPXAPIServerImpl::run_thread_fn, this);
        }
        return;
    }
    log("KPXAPIServer::QUEUE_LISTEN create failed, retry TCPMSG::Server (attempt:" + attempt, 1);
    // After a failed creation, this thread sleeps and then queues a new listen request through the
    // public call. The next attempt therefore runs in a later batch, after any requests already
    // queued.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(m_listen_retry_sleep_ms));
    listen();
}

void KPXAPIServerImpl::do_stop_listen(TCPMSG::Server* server) {
    // Without a listening server nothing happens, and m_listening is left as it is.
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
    // Looked up again here, because the handler may have gone since disconnect() checked.
    TCPMSG::Connection* connection = m_registry.connection_of(handler);
    if (server == nullptr || connection == nullptr) {
        log("KPXAPIServer::event_thread_fn:Unable to disconnect, can't find handler:" + handler, 1);
        return;
    }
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
        // Skips connections forgotten since the copy was made and those already sent the notice,
        // so no connection is sent the notice twice in this loop.
        if (m_registry.handler_of(r.connection) == nullptr || r.connection->disconnect_sent()) {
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
    // Looked up again, because the handler may have gone since send_message() checked.
    TCPMSG::Connection* connection = m_registry.connection_of(handler);
    if (server == nullptr || connection == nullptr) {
        log("KPXAPIServer::event_thread_fn:Unable to send, can't find handler:" + handler, 1);
        return;
    }
    // The version from the handler's registration heartbeat decides how the message is encoded.
    const MsgVer* version = m_registry.version_of(connection);
    if (version == nullptr) {
        log("KPXAPIServer::event_thread_fn:Unable to send, can't find message version info for "
            "the handler:" +
                handler,
            1);
        return;
    }
    send_to(server, Registration{handler, connection, *version}, message, "QUEUE_SEND");
}

void KPXAPIServerImpl::do_send_all(TCPMSG::Server* server, KPXClientOut::Message& message) {
    if (server == nullptr) {
        return;
    }
    // A write that waits frees the lock, and the run thread may change the
    // registry meanwhile: walk a copy and skip those gone since.
    for (const Registration& r : registrations()) {
        // A recipient that fails in send_to is only logged; the loop goes on to the rest.
        if (m_registry.handler_of(r.connection) == nullptr) {
            continue;
        }
        send_to(server, r, message, "QUEUE_SEND_ALL");
    }
}

// Sends the run of requests batch[first, last) to one handler. All of them are encoded into
// m_frames without the server lock. Then, under the lock, they are written in one call if the
// handler still has the same connection and version.
void KPXAPIServerImpl::do_send_run(TCPMSG::Server* server, std::vector<Request>& batch,
                                   std::size_t first, std::size_t last) {
    const std::string& handler = batch[first].handler;
    // Read without the server lock, which the run thread may hold meanwhile.
    const HandlerRegistry::Peer peer = m_registry.find_peer(handler);
    TCPMSG::Connection* const connection = peer.connection;
    const MsgVer& version = peer.version;
    const std::string& address = peer.address;
    const std::uint16_t port = peer.port;
    // With no server, connection or version, each request goes through do_send instead, which logs
    // its own refusal.
    if (server == nullptr || connection == nullptr || !peer.versioned) {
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
        // A message that fails to encode is logged and left out; the others in the run are still
        // sent.
        if (append_frame(*batch[i].message, version, address, port)) {
            framed.push_back(batch[i].message.get());
        }
    }
    if (!framed.empty()) {
        ServerLock lock(server);
        // Checked again under the lock, because the run thread may have dropped or replaced the
        // connection while the frames were being made.
        const MsgVer* now = m_registry.connection_of(handler) == connection
                                ? m_registry.version_of(connection)
                                : nullptr;
        // Compared with the version the frames were encoded for; a different version would need a
        // different encoding.
        if (now == nullptr || !(*now == version)) {
            // Registered afresh while the frames were made: one at a time, as
            // the registry now says.
            for (KPXClientOut::Message* message : framed) {
                do_send(server, handler, *message);
            }
        } else {
            try {
                // Every frame goes out in one call. On failure, one line is logged for each framed
                // message, using the address and port read before the write.
                server->send_frames(connection, m_frames.data(), m_frames.size());
            } catch (const std::exception& e) {
                for (KPXClientOut::Message* message : framed) {
                    log_send_failure("QUEUE_SEND", e, *message, peer_suffix(address, port));
                }
            } catch (...) {
                log_unexpected("Exception caught in KPXAPIServer::event_thread_fn QUEUE_SEND",
                               peer_suffix(address, port));
                // Exceptions not derived from std::exception are logged and rethrown.
                throw;
            }
        }
    }
    // Checked after every run. A run that grew the buffer to 5 MB has it freed; a buffer of 1 MiB
    // or less is kept for reuse.
    if (m_frames.capacity() > kFramesKept) {
        // A rare large message does not keep its memory.
        std::string().swap(m_frames);
    }
}

// Appends one frame to m_frames: header room first, then the encoded body, then the header filled
// in with the body length. On failure, the buffer is cut back to where this frame began, so
// earlier frames stay whole. Returns whether the frame was added.
bool KPXAPIServerImpl::append_frame(KPXClientOut::Message& message, const MsgVer& version,
                                    const std::string& address, std::uint16_t port) {
    const std::size_t start = m_frames.size();
    try {
        if (m_frames.capacity() < kEncodeReserve) {
            m_frames.reserve(kEncodeReserve);
        }
        m_frames.resize(start + TCPMSG::Frame::kHeaderSize);
        // Encoding starts after the header room, so pos begins at the current buffer size, not at
        // 0.
        msgpos_t pos = static_cast<msgpos_t>(m_frames.size());
        message.serialise(m_frames, pos, true, version);
        const std::size_t length = m_frames.size() - start - TCPMSG::Frame::kHeaderSize;
        // The checks a single send makes, with its texts.
        auto* header = reinterpret_cast<unsigned char*>(&m_frames[start]);
        // Given the body's start and length, fills in the header room in front of it. An exception
        // thrown here is handled like an encode failure.
        TCPMSG::Frame::write_checked_header(header + TCPMSG::Frame::kHeaderSize, length, header);
        return true;
    } catch (const std::exception& e) {
        // Removes this frame's partial bytes so the frames before it can still be sent.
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

// TCPMSG exceptions get a short line with the message's job id and type. Any other exception goes
// through log_exception, which adds the demangled type. Example: job 42 of type 3 is shown as
// "MESSAGE (JOBID:42 TYPE:3)".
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

// Encodes into the reused m_encoded from position 0, using the recipient's version, and writes it
// as one message. std::exception failures are logged and not rethrown, so one recipient's failure
// does not stop do_send_all.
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

// Stops listening, sends every connection the disconnect notice, and gives the run thread 1000 ms
// to see the handlers go. If it has not ended by then, the rest are closed, the registry is
// cleared and the run thread is interrupted. The socket server is deleted only after the run
// thread has been joined.
void KPXAPIServerImpl::do_die(TCPMSG::Server* server) {
    // The destructor's own bounded wait may interrupt this thread: the
    // tear-down runs to its end regardless.
    boost::this_thread::disable_interruption keep_going;
    if (server == nullptr) {
        return;
    }
    {
        ServerLock lock(server);
        // Set under the lock. The run thread then stops once no handler is left, and on_timeout
        // returns true so it comes back to check.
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
            // With the registry cleared, handler_count() is 0, so the run thread's loop ends at
            // its next check.
            m_registry.clear();
        }
        m_run_thread.interrupt();
        m_run_thread.join();
    }
    // Runs after the join, so the run thread never uses a deleted server.
    delete server;
    // Later requests find no server and do nothing.
    m_server = nullptr;
}

// The run thread.

void KPXAPIServerImpl::run_thread_fn() {
    // Each turn reads m_server again. The loop ends when there is no server, or when dying with no
    // handler left. While not listening and with no handler, it only sleeps.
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
                // The on_connect, on_timeout, on_disconnect and on_message callbacks below run on
                // this thread.
                server->run();
            } catch (const TCPMSG::Exception& e) {
                // Nothing to wait on (no listener, no connection) is not news.
                if (e.code() != EINVAL) {
                    log(e.to_string(), 1);
                    boost::this_thread::sleep_for(boost::chrono::milliseconds(kIdleSleepMs));
                }
            } catch (const boost::thread_interrupted&) {
                // Interruption is passed to the outer catch, which ends the thread without
                // logging.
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
    // A peer not on the allowed list is closed as soon as it connects. Any allowed connection is
    // kept, but it is only registered by its first heartbeat.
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
    // A non-empty reason means the connection ended uncleanly; it is logged with the peer.
    if (!reason.empty()) {
        log("Unclean disconnect - " + reason + peer_suffix(connection), 1);
    }
    const std::string* registered = m_registry.handler_of(connection);
    if (registered != nullptr) {
        // Copied so the name stays usable after the entry is forgotten.
        const std::string handler = *registered;
        // Only while the name still leads here: a name taken over by a new
        // connection has lost nothing.
        const bool named = m_registry.connection_of(handler) == connection;
        // Forgotten and reported before the line is written: whoever reads
        // the line and then asks finds the handler gone and its end told, as
        // when every reader waited for the server lock.
        m_registry.forget(connection);
        if (named) {
            m_callback->handler_disconnected(handler);
        }
        log("Handler disconnected" + handler_suffix(handler, connection), 0);
    } else {
        // A connection that never sent a heartbeat leaves nothing to forget and nothing to report
        // to the callback.
        log("Unknown handler disconnected" + peer_suffix(connection), 1);
    }
    return true;
}

// Decodes each message. A heartbeat registers its sender under the server lock, is answered with a
// queued heartbeat reply, and is never passed to the callback. Any other message reaches the
// callback only if its connection is registered. Always returns false.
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
                // Queued after the lock is released. send_message checks the registry, so the
                // reply goes to the connection just registered under this name.
                send_message(heartbeat->m_handler,
                             std::make_shared<KPXClientOut::HeartbeatReply>());
                return false;
            }
        }
        std::string handler;
        // The handler name is copied out, so the callback gets it without holding the server lock.
        if (m_registry.find_handler(connection, &handler)) {
            m_callback->message_received(handler, std::move(message));
        } else {
            log("KPXAPIServer::on_messageMessage from unknown handler dropped" +
                    peer_suffix(connection),
                1);
        }
    } catch (const std::exception& e) {
        // An undecodable or failing message is logged with a hex dump of its bytes and dropped;
        // the connection stays open.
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
    // The outcome depends on two lookups: by this connection and by the heartbeat's name. Example:
    // connection C, registered as A, sends a heartbeat naming B while D holds B. D is forgotten, B
    // is reported disconnected and D is sent the notice. Then A is forgotten from C, and C is
    // added as B.
    const std::string* by_connection = m_registry.handler_of(connection);
    TCPMSG::Connection* const by_name = m_registry.connection_of(handler);
    if (by_connection == nullptr && by_name == nullptr) {
        add_handler(handler, connection, version);
        return;
    }
    const bool renamed = by_connection != nullptr && *by_connection != handler;
    const bool taken = by_name != nullptr && by_name != connection;
    if (!renamed && !taken) {
        return;  // a later heartbeat never changes the stored version
    }
    if (taken) {
        // The name moves to the new connection; only its old connection is
        // dropped, every other handler stays.
        TCPMSG::Connection* old = by_name;
        log("KPXAPIServer::on_message:Handler name already registered, dropping previous "
            "connection" +
                handler_suffix(handler, old),
            1);
        m_registry.forget(old);
        // What was sent to the old connection will not be answered.
        m_callback->handler_disconnected(handler);
        // A connection that was already sent the notice is not sent it again.
        if (!old->disconnect_sent()) {
            try {
                server->disconnect(old);
            } catch (const TCPMSG::Exception& e) {
                log(e.to_string(), 1);
            }
        }
    }
    if (renamed) {
        // The connection's old name is dropped without handler_disconnected being reported for it.
        m_registry.forget(connection);
    }
    // The version stored is this heartbeat's version, so a handler that renames or takes over a
    // name gets its version updated.
    add_handler(handler, connection, version);
}

void KPXAPIServerImpl::add_handler(const std::string& handler, TCPMSG::Connection* connection,
                                   const MsgVer& version) {
    m_registry.add(handler, connection, version);
    log("KPXAPIServer::on_message:Added new handler" + handler_suffix(handler, connection), 0);
}

std::vector<KPXAPIServerImpl::Registration> KPXAPIServerImpl::registrations() {
    std::vector<Registration> all;
    // copy_registrations returns the number of handlers that have no version; one line is logged
    // for each.
    for (std::size_t unversioned = m_registry.copy_registrations(&all); unversioned != 0;
         --unversioned) {
        log("KPXAPIServer::event_thread_fn: Unable to send, message version missing on one of "
            "the handlers.",
            1);
    }
    return all;
}

bool KPXAPIServerImpl::peer_allowed(const std::string& address) const {
    const std::vector<std::string>& allowed = m_settings.allowed_peers;
    // Exact text match on the address; an empty list allows every peer.
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

// Logging.

void KPXAPIServerImpl::log(const std::string& text, int level) {
    // Both threads log, so calls to the callback's log are serialised by this mutex.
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
    // Example: handler H gives " (H,address:port)" with the connection's own address and port.
    return " (" + handler + "," + connection->get_address() + ":" +
           std::to_string(connection->get_port()) + ")";
}

}  // namespace KPXAPI
