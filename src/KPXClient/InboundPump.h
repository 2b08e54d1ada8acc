#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Mutex.h"
#include "kpxapi/InMessage.h"

namespace ONX {
class Timer;
}

namespace PLUV {

// The client's inbound API queues and the pump that empties them on the
// client thread.
//
// Two queues: vehicle-maintenance and OTFC notifications wait in the second
// while the primary web service has no room for them; everything else
// (replies, requests, the ends of handlers' connections) goes on the first.
// A notification that finds the second queue full is refused: it goes on
// the first queue marked REFUSED, so that it is answered or logged in turn,
// behind what its handler sent before it.
//
// Threads. route, push_first, depth, messages and close may be called from
// any thread (the API receiving thread, the client thread, a stop hook);
// each queue has a mutex of its own. Every other member is the client
// thread's. route and push_first wake the pump (the wake hook, one command
// for a batch) only for the entry that found its queue empty: the pump
// comes back by itself while entries are left. With wait, push_first holds
// its caller while the first queue is at its limit, until the pump makes
// room or close is called; the second queue never holds anyone.
//
// A run (run, client thread) dispatches up to kBatch first-queue entries,
// taken under the lock in one go, and wakes itself again when more are
// left; only when the first queue is empty does it serve the second: up to
// kBatch notifications while the notification outlet has room. While the
// outlet cannot be had (no web-service session, or none for now after a
// failed connect) the notifications are let go at once, dispatched with the
// refusal "no web-service session", never held: the handlers' dispatch
// caches and answers "failed" or logs them. Runs do not nest: a run that a
// dispatch starts (a session's input processing) returns at once.
//
// Timer. The pump's 1 ms timer (lent by the owner) drives runs between
// commands. park_when_idle stops it when the owner has nothing unwritten
// and both queues and the batch are empty; arm restarts it, and the owner
// arms it for every event that may leave work (a command, a socket event, a
// timer). A message that finds its queue empty wakes the pump by command,
// so a parked timer never strands an entry.
class InboundPump {
public:
    // One inbound API message with its handler, waiting for the client thread.
    struct Entry {
        enum Kind : std::uint8_t {
            MESSAGE,       // dispatched by type
            REFUSED,       // a notification the second queue had no room for
            DISCONNECTED,  // the handler's connection ended (no message)
        };
        std::string handler;
        std::shared_ptr<KPXAPI::KPXClientIn::Message> message;
        std::uint32_t enqueue_time = 0;  // milliseconds of the monotonic clock
        Kind kind = MESSAGE;
        std::uint64_t disconnected_us = 0;  // DISCONNECTED: when, monotonic
    };

    // Whether the web service takes a notification now.
    enum class Outlet {
        ROOM,  // post it
        FULL,  // it has no room: leave the rest queued
        NONE,  // it cannot be had: let it go unposted
    };

    struct Hooks {
        // Any thread: a pump command, at once (priority) or at the
        // scheduler's next wake.
        std::function<void(bool priority)> wake;
        // Client thread: the entry with why it is not posted (null: post it).
        std::function<void(Entry& entry, const char* refusal)> dispatch;
        // Client thread: asked before each notification of the second queue.
        std::function<Outlet()> notification_outlet;
    };

    // Entries a queue holds: at this bound the API receiving thread waits for
    // room in the first queue, and notifications are refused by the second.
    static constexpr std::size_t kDefaultLimit = 10000;
    // Entries of one queue one run dispatches at most.
    static constexpr std::size_t kBatch = 64;

    explicit InboundPump(Hooks hooks) : m_hooks(std::move(hooks)) {}
    InboundPump(const InboundPump&) = delete;
    InboundPump& operator=(const InboundPump&) = delete;

    // ---- Any thread.
    // Queues the entry on its queue (refused by a full second queue: on the
    // first); with wait, a full first queue holds the caller.
    void route(Entry entry, bool wait);
    void push_first(Entry entry, bool wait);
    // Entries waiting in queue 0 or 1.
    std::size_t depth(int queue);
    // The handlers' messages not yet dispatched or taken: those queued and
    // the rest of a run's batch (a run counts its batch down at its end);
    // the ends of connections are not messages.
    std::size_t messages() const { return m_messages.load(); }
    // Before any entry is queued (a limit of 0 is taken as 1).
    void set_limit(std::size_t limit) { m_limit = limit == 0 ? 1 : limit; }
    // Ends every wait for room (at shutdown); later pushes never wait.
    void close();

    // ---- Client thread.
    void run();
    // Restarts the timer when it is parked.
    void arm();
    // Parks the timer when nothing is left to do and unwritten is false.
    void park_when_idle(bool unwritten);
    void set_timer(ONX::Timer* timer) {
        m_timer = timer;
        m_parked = false;
    }
    ONX::Timer* timer() const { return m_timer; }
    // Takes every entry not yet dispatched, first queue (with the batch's
    // rest) before the second, each queue in order.
    std::vector<Entry> take_all();

private:
    bool take(int queue, Entry& entry);
    // Takes up to kBatch first-queue entries; true when more are left.
    bool take_batch();
    bool empty();
    void dispatch(Entry& entry, const char* refusal);
    void serve_notifications();

    Hooks m_hooks;
    std::deque<Entry> m_queue;
    std::deque<Entry> m_queue2;
    ONX::Mutex m_mutex;
    ONX::Mutex m_mutex2;
    std::condition_variable_any m_space;
    // Threads waiting for room in the first queue (under its mutex).
    int m_waiting = 0;
    std::size_t m_limit = kDefaultLimit;
    std::atomic<bool> m_closing{false};
    // Counted up under a queue's lock before a message is queued, down once
    // it has left the pump: a reader on another thread never finds fewer
    // than are held, and never a count below zero.
    std::atomic<std::size_t> m_messages{0};
    // The first-queue entries taken and not yet dispatched (from m_next on):
    // a dispatch that throws leaves the rest for the next run.
    std::vector<Entry> m_batch;
    std::size_t m_next = 0;
    bool m_running = false;
    bool m_parked = false;
    ONX::Timer* m_timer = nullptr;
};

}  // namespace PLUV
