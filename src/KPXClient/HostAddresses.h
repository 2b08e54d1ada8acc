#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/TimeSource.h"
#include "platform/AsyncResolver.h"

namespace PLUV {

// The client thread's addresses of the hosts it connects to, so that no name
// look-up ever runs on the client thread: names are looked up by an
// asynchronous resolver on a thread of its own and their answers kept for a
// while.
//
// Lifetimes (from the moment the client thread takes the answer in):
// - an address is served for kPositiveMs; from kRefreshMs on, each find()
//   still serves it and a look-up renews it in the background, so steady
//   traffic never waits. A renewal that fails keeps the address to the end
//   of its life and is tried again kNegativeMs later;
// - a failed look-up (not found, timed out, bad name) is served as FAILED
//   for kNegativeMs, so that a dead name server is not asked at every
//   message, then asked again.
// A name has at most one look-up at a time, however often it is asked for.
//
// Threads: find(), take_answered() and stop() belong to one thread (the
// client thread). Answers cross from the resolver thread through a mailbox
// under a mutex; wake is called on the resolver thread after each answer,
// with no lock held, up to the return of stop().
class HostAddresses {
public:
    static constexpr std::int64_t kPositiveMs = 30000;
    static constexpr std::int64_t kRefreshMs = 15000;
    static constexpr std::int64_t kNegativeMs = 1000;

    enum class State { READY, PENDING, FAILED };
    struct Answer {
        State state;
        std::string address;  // dotted, READY
        std::string error;    // FAILED: why (the resolver's text)
    };

    // servers: empty for the system's name servers; tests give their own
    // ("127.0.0.1:PORT"). clock: the clock the lifetimes run on.
    explicit HostAddresses(std::function<void()> wake, const std::string& servers = std::string(),
                           const ONX::TimeSource& clock = ONX::TimeSource::system());
    // Stops the resolver.
    ~HostAddresses();
    HostAddresses(const HostAddresses&) = delete;
    HostAddresses& operator=(const HostAddresses&) = delete;

    // The address of host. A numeric address is READY at once and asks no
    // one. Otherwise the kept answer while it lives; a missing or dead one
    // starts a look-up and is PENDING until an answer has arrived (wake, then
    // take_answered). After stop() a name without a live answer is FAILED.
    Answer find(const std::string& host);

    // The hosts whose look-up ended (either way) since the last call, each
    // once, so that the connects that waited for them can go on.
    std::vector<std::string> take_answered();

    // Ends the resolver thread; look-ups still pending end FAILED
    // (cancelled). Idempotent.
    void stop();

private:
    struct Entry {
        std::string address;  // dotted; empty: none
        std::int64_t good_until_ms = 0;
        std::int64_t refresh_at_ms = 0;
        std::string error;  // of the last failure while there was no address
        std::int64_t failed_until_ms = 0;
        bool asking = false;
    };
    struct Result {
        std::string host;
        int error;
        std::uint32_t address;
        std::string text;
    };

    std::int64_t now_ms() const;
    // Takes in the answers that arrived.
    void collect();
    void apply(Result& result, std::int64_t now_ms);
    // Starts a look-up of host; false (and the entry FAILED) when the
    // resolver takes none.
    bool ask(const std::string& host, Entry& entry, std::int64_t now_ms);
    void prune(std::int64_t now_ms);
    // Resolver thread.
    void arrived(const std::string& host, int error, std::uint32_t address,
                 const std::string& text);

    const std::function<void()> m_wake;
    const ONX::TimeSource& m_clock;
    std::string m_start_error;  // the resolver could not start

    // Client thread.
    std::unordered_map<std::string, Entry> m_entries;
    std::vector<std::string> m_answered;
    std::vector<Result> m_taken;
    std::int64_t m_next_prune_ms = 0;

    std::mutex m_mutex;
    std::vector<Result> m_mailbox;

    platform::AsyncResolver m_resolver;
};

}  // namespace PLUV
