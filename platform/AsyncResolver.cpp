/*
 * Runs c-ares on a thread of its own. lookup queues a request under the mutex and sets the event;
 * the thread's loop takes the queue, starts each query, then waits on the event and on the sockets
 * c-ares asks it to watch through on_socket. Started requests stay in m_active in start order,
 * each with a deadline kBoundMs ahead: expire answers overdue ones TIMED_OUT, and on_host answers
 * the rest and erases them. Because of answer's flag, each request reports once, whichever of
 * on_host, expire or shutdown comes first. stop sets the flags, wakes the thread and joins it, and
 * the thread destroys the channel on its way out.
 */
#include "platform/AsyncResolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

#include "platform/Clock.h"

namespace platform {

// The iterator to its own element in m_active lets on_host erase it without a search, and owner
// lets the static c-ares callback reach the resolver.
struct AsyncResolver::Request {
    std::string host;
    Callback callback;
    std::int64_t deadline_us = 0;
    bool answered = false;
    AsyncResolver* owner = nullptr;
    RequestList::iterator self;
};

namespace {

// c-ares' process-wide set-up; nothing to undo on this system.
int library_init() {
    // A function-local static, so ares_library_init runs on the first call only and every later
    // start gets the same result.
    static const int rc = ::ares_library_init(ARES_LIB_INIT_ALL);
    return rc;
}

// Folds c-ares statuses into Error values. For example, ARES_ENODATA becomes NOT_FOUND, and
// ARES_EDESTRUCTION, reported while the channel is being destroyed, becomes CANCELLED.
int error_of(int status) {
    switch (status) {
        case ARES_SUCCESS:
            return AsyncResolver::OK;
        case ARES_ENOTFOUND:
        case ARES_ENODATA:
        case ARES_ENONAME:
            return AsyncResolver::NOT_FOUND;
        case ARES_EBADNAME:
            return AsyncResolver::BAD_NAME;
        case ARES_ETIMEOUT:
            return AsyncResolver::TIMED_OUT;
        case ARES_ECANCELLED:
        case ARES_EDESTRUCTION:
            return AsyncResolver::CANCELLED;
        default:
            return AsyncResolver::FAILED;
    }
}

ares_channel channel_of(void* channel) {
    return static_cast<ares_channel>(channel);
}

// The text of an OK answer; an object that outlives the call, because answer takes the text by
// reference.
const std::string kEmpty;

}  // namespace

AsyncResolver::AsyncResolver() = default;

// stop joins the thread, which destroys the channel itself and clears m_channel, so only a channel
// left behind by a failed start remains here.
AsyncResolver::~AsyncResolver() {
    stop();
    if (m_channel != nullptr) {  // started, but the thread could not be
        ::ares_destroy(channel_of(m_channel));
    }
}

int AsyncResolver::start(const std::string& servers, std::string* error_text) {
    auto fail = [error_text](int error, const std::string& text) {
        if (error_text != nullptr) {
            *error_text = text;
        }
        return error;
    };
    if (m_started) {
        return fail(FAILED, "name resolver already started");
    }
    // Set before any step that can fail, so a failed start cannot be tried again.
    m_started = true;
    int rc = library_init();
    if (rc != ARES_SUCCESS) {
        return fail(error_of(rc), ::ares_strerror(rc));
    }
    if (m_poller.creation_error() != 0) {
        return fail(FAILED, std::strerror(m_poller.creation_error()));
    }
    // The event is watched like any socket, so lookup and stop can end the thread's wait.
    if ((rc = m_event.open()) != 0 || (rc = m_poller.add(m_event.fd(), Poller::READABLE, false))) {
        return fail(FAILED, std::strerror(rc));
    }

    ares_options options{};
    options.timeout = kTryMs;
    options.tries = kTries;
    // Hosts file first, whatever the system's switch file says.
    char lookups[] = "fb";
    options.lookups = lookups;
    options.sock_state_cb = &AsyncResolver::on_socket;
    options.sock_state_cb_data = this;
    const int mask =
        ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS | ARES_OPT_SOCK_STATE_CB;
    ares_channel channel = nullptr;
    rc = ::ares_init_options(&channel, &options, mask);
    if (rc != ARES_SUCCESS) {
        return fail(error_of(rc), ::ares_strerror(rc));
    }
    // Stored before the server list is set, so a failure from here on still leaves the channel for
    // the destructor to destroy.
    m_channel = channel;
    if (!servers.empty()) {
        rc = ::ares_set_servers_ports_csv(channel, servers.c_str());
        if (rc != ARES_SUCCESS) {
            return fail(error_of(rc), ::ares_strerror(rc));
        }
    }
    if ((rc = m_thread.start(&AsyncResolver::thread_main, this)) != 0) {
        return fail(FAILED, std::strerror(rc));
    }
    // Turned on only once the thread runs, so lookup returns false after any failed start.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepting = true;
    return OK;
}

bool AsyncResolver::lookup(const std::string& host, Callback callback) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_accepting) {
            return false;
        }
        Request request;
        request.host = host;
        request.callback = std::move(callback);
        m_incoming.push_back(std::move(request));
    }
    // Set after the mutex is released. The thread resets the event before taking the queue, so
    // this set cannot be lost.
    m_event.set();
    return true;
}

void AsyncResolver::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accepting = false;
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        m_event.set();
        m_thread.join();
    }
}

void AsyncResolver::thread_main(void* self) {
    static_cast<AsyncResolver*>(self)->run();
}

void AsyncResolver::run() {
    ares_channel channel = channel_of(m_channel);
    Poller::Ready ready[16];
    bool stopping = false;
    while (!stopping) {
        // Reset before taking, so that a request queued after the take sets
        // the event again.
        m_event.reset();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The whole queue is taken by one swap, keeping the mutex held only briefly; m_taken
            // is always empty before the swap.
            m_taken.swap(m_incoming);
            stopping = m_stopping;
        }
        if (stopping) {
            break;
        }
        for (Request& request : m_taken) {
            begin(std::move(request));
        }
        m_taken.clear();

        // Overdue requests are answered before the wait is computed, so wait_us sees only
        // unanswered deadlines.
        const std::int64_t now_us = Clock::monotonic_us();
        expire(now_us);
        int error = 0;
        const int count = m_poller.wait(ready, 16, wait_us(now_us), &error);
        bool socket_ready = false;
        for (int i = 0; i < count; ++i) {
            if (ready[i].fd == m_event.fd()) {
                continue;  // the loop's top takes what it announced
            }
            socket_ready = true;
            const short broken = Poller::ERROR | Poller::HANGUP;
            // An error or hang-up counts as readable, so c-ares reads the socket and meets the
            // failure itself.
            const bool readable = (ready[i].revents & (Poller::READABLE | broken)) != 0;
            const bool writable = (ready[i].revents & Poller::WRITABLE) != 0;
            ::ares_process_fd(channel, readable ? ready[i].fd : ARES_SOCKET_BAD,
                              writable ? ready[i].fd : ARES_SOCKET_BAD);
        }
        if (!socket_ready) {  // c-ares' own time-outs and retries
            ::ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
    }

    // Every pending look-up is called back CANCELLED from in here.
    ::ares_destroy(channel);
    m_channel = nullptr;
    // Requests taken in the final pass were never started; they are answered CANCELLED here.
    for (Request& request : m_taken) {
        answer(request, CANCELLED, 0, ::ares_strerror(ARES_ECANCELLED));
    }
    m_taken.clear();
    // Answered at the bound, their c-ares queries went with the channel.
    m_active.clear();
}

void AsyncResolver::begin(Request&& request) {
    // An empty host is answered BAD_NAME at once and never enters m_active.
    if (request.host.empty()) {  // c-ares would ask for the root
        answer(request, BAD_NAME, 0, ::ares_strerror(ARES_EBADNAME));
        return;
    }
    // For example, a request begun at 10,000,000 us gets a deadline of 12,500,000 us.
    request.deadline_us = Clock::monotonic_us() + kBoundMs * std::int64_t{1000};
    request.owner = this;
    // Appending keeps start order and therefore deadline order. std::list elements do not move, so
    // &*it stays valid for c-ares until on_host erases it.
    auto it = m_active.insert(m_active.end(), std::move(request));
    it->self = it;
    // May call back at once (hosts file, a numeric address, a bad name). To
    // order the answers c-ares connects a datagram socket to each address it
    // got (the route's source address); that sends nothing.
    ::ares_gethostbyname(channel_of(m_channel), it->host.c_str(), AF_INET, &AsyncResolver::on_host,
                         &*it);
}

void AsyncResolver::answer(Request& request, int error, std::uint32_t address,
                           const std::string& text) {
    if (request.answered) {
        return;
    }
    request.answered = true;
    // The callback is moved out and called with no resolver lock held, so it may call lookup,
    // which takes m_mutex.
    Callback callback = std::move(request.callback);
    if (callback) {
        callback(error, address, text);
    }
}

void AsyncResolver::on_host(void* arg, int status, int timeouts, ::hostent* host) {
    Request& request = *static_cast<Request*>(arg);
    AsyncResolver& self = *request.owner;
    int error = error_of(status);
    std::uint32_t address = 0;
    if (error == OK) {
        if (host != nullptr && host->h_addrtype == AF_INET && host->h_addr_list != nullptr &&
            host->h_addr_list[0] != nullptr) {
            in_addr first{};
            std::memcpy(&first, host->h_addr_list[0], sizeof first);
            address = ntohl(first.s_addr);
        } else {
            // A successful reply that has no IPv4 address is reported as NOT_FOUND, with the
            // ENODATA text.
            error = NOT_FOUND;
            status = ARES_ENODATA;
        }
    }
    // If expire already answered this request TIMED_OUT, answer does nothing; either way the entry
    // leaves m_active here.
    self.answer(request, error, address, error == OK ? kEmpty : ::ares_strerror(status));
    self.m_active.erase(request.self);
}

// Deadlines rise along the list, so the scan stops at the first one still ahead. Answered entries
// stay in m_active until c-ares calls on_host for them.
void AsyncResolver::expire(std::int64_t now_us) {
    for (Request& request : m_active) {
        if (request.deadline_us > now_us) {
            break;
        }
        answer(request, TIMED_OUT, 0, ::ares_strerror(ARES_ETIMEOUT));
    }
}

// Limits c-ares' own next time-out by the earliest unanswered deadline. For example, a deadline
// 1,500,000 us away gives a limit of 1 s plus 500,000 us. ares_timeout returns the smaller of the
// two, or null when neither exists, which means waiting without limit (-1).
std::int64_t AsyncResolver::wait_us(std::int64_t now_us) {
    std::int64_t wait = -1;
    for (const Request& request : m_active) {
        if (!request.answered) {
            wait = request.deadline_us > now_us ? request.deadline_us - now_us : 0;
            break;
        }
    }
    timeval limit{};
    timeval* limit_p = nullptr;
    if (wait >= 0) {
        limit.tv_sec = static_cast<time_t>(wait / 1000000);
        limit.tv_usec = static_cast<suseconds_t>(wait % 1000000);
        limit_p = &limit;
    }
    timeval next{};
    const timeval* chosen = ::ares_timeout(channel_of(m_channel), limit_p, &next);
    if (chosen == nullptr) {
        return -1;
    }
    return std::int64_t{chosen->tv_sec} * 1000000 + chosen->tv_usec;
}

void AsyncResolver::on_socket(void* data, int fd, int readable, int writable) {
    static_cast<AsyncResolver*>(data)->watch(fd, readable != 0, writable != 0);
}

void AsyncResolver::watch(int fd, bool readable, bool writable) {
    if (!readable && !writable) {
        m_poller.remove(fd);  // c-ares closes it next
        return;
    }
    const short events =
        static_cast<short>((readable ? Poller::READABLE : 0) | (writable ? Poller::WRITABLE : 0));
    // modify is tried first, and a socket the poller does not know yet is added instead.
    if (m_poller.modify(fd, events, false) == Poller::not_registered()) {
        m_poller.add(fd, events, false);
    }
}

}  // namespace platform
