#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/EventFd.h"
#include "platform/Poller.h"
#include "platform/Thread.h"

struct hostent;

namespace platform {

// IPv4 name look-ups that never block the thread that asks: one c-ares
// channel on a thread of its own, whose loop waits on the channel's sockets
// and on an event that announces new requests and stop.
//
// A name is looked up in the hosts file first (/etc/hosts: "localhost" never
// asks a name server), then through DNS: the servers of the system's
// configuration (/etc/resolv.conf, read as c-ares reads it), or the servers
// given to start(). Only IPv4 addresses (A records) are asked for.
//
// Bounded: every look-up ends, with an answer or an error, within kBoundMs
// of being started, whatever the name servers do. c-ares gives each server
// kTryMs on the first try and twice that on the second (kTries tries), which
// with one silent server ends in its own time-out after about 3 x kTryMs;
// the bound also covers several servers and search domains, where c-ares
// alone would go on asking for much longer (such a look-up ends TIMED_OUT,
// and what c-ares still does for it is ignored).
//
// Thread safety: lookup() may be called from any thread. Callbacks run on
// the resolver thread, one at a time, with no lock of the resolver held, so
// a callback may call lookup() again. start() and stop() belong to the
// owner's thread.
class AsyncResolver {
public:
    // The outcome of a look-up (the text passed with it is c-ares' own).
    enum Error {
        OK = 0,
        NOT_FOUND = 1,  // the name does not exist, or has no IPv4 address
        BAD_NAME = 2,   // not a name DNS can carry ("a..b"): no server was asked
        TIMED_OUT = 3,  // no answer within the bound
        CANCELLED = 4,  // the resolver stopped first
        FAILED = 5,     // any other failure (server failure, refused, no memory...)
    };

    // (error, address in host byte order when error is OK, else 0, text that
    // describes the error, empty when OK).
    using Callback = std::function<void(int error, std::uint32_t address, const std::string& text)>;

    static constexpr int kTryMs = 700;
    static constexpr int kTries = 2;
    static constexpr int kBoundMs = 2500;

    AsyncResolver();
    // Stops the resolver.
    ~AsyncResolver();
    AsyncResolver(const AsyncResolver&) = delete;
    AsyncResolver& operator=(const AsyncResolver&) = delete;

    // Creates the channel and starts the thread. servers empty: the system's
    // configuration; otherwise the name servers to ask instead, as
    // "a.b.c.d[:port][,...]" (tests point the resolver at their own peer).
    // Returns 0, or an error (an Error value) with its text in *error_text.
    // A resolver starts once.
    int start(const std::string& servers = std::string(), std::string* error_text = nullptr);

    // Starts looking up host. Returns true when the look-up was accepted: its
    // callback is then called exactly once, on the resolver thread, at the
    // latest during stop() (CANCELLED). Returns false before start() or from
    // stop() on: the callback is never called.
    //
    // Callers answer a numeric address themselves
    // (Resolver::numeric_address); given one, the resolver answers it
    // without asking anyone.
    bool lookup(const std::string& host, Callback callback);

    // Ends the thread promptly, pending look-ups included: their callbacks
    // are called with CANCELLED on the resolver thread before stop() returns.
    // Idempotent. Never from a callback.
    void stop();

private:
    struct Request;
    using RequestList = std::list<Request>;

    static void thread_main(void* self);
    void run();
    void begin(Request&& request);
    void answer(Request& request, int error, std::uint32_t address, const std::string& text);
    void finish(RequestList::iterator it, int error, std::uint32_t address,
                const std::string& text);
    void expire(std::int64_t now_us);
    std::int64_t wait_us(std::int64_t now_us);
    void watch(int fd, bool readable, bool writable);

    static void on_host(void* arg, int status, int timeouts, ::hostent* host);
    static void on_socket(void* data, int fd, int readable, int writable);

    // Shared between callers and the resolver thread.
    std::mutex m_mutex;
    std::vector<Request> m_incoming;
    bool m_accepting = false;
    bool m_stopping = false;

    // The resolver thread's own (set up by start() before the thread runs).
    void* m_channel = nullptr;  // ares_channel
    EventFd m_event;
    Poller m_poller;
    Thread m_thread;
    std::vector<Request> m_taken;
    RequestList m_active;  // in start order, so their deadlines are in order
    bool m_started = false;
};

}  // namespace platform
