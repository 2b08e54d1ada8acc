#include "src/KPXClient/InboundPump.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "framework/MutexGuard.h"
#include "framework/TimeSource.h"
#include "framework/Timer.h"

namespace PLUV {

namespace {

namespace In = KPXAPI::KPXClientIn;

bool second_queue(KPXAPI::t_msgtype type) {
    return type == In::OTFC_REQ || type == In::VEHICLE_MAINTENANCE_NOTIFICATION_REQ ||
           type == In::VEHICLE_MAINTENANCE_NOTIFICATION2_REQ;
}

bool is_message(const InboundPump::Entry& entry) {
    return entry.kind != InboundPump::Entry::DISCONNECTED;
}

}  // namespace

// ---- Any thread.

void InboundPump::route(Entry entry, bool wait) {
    entry.enqueue_time = static_cast<std::uint32_t>(ONX::current_time_us() / 1000);
    if (entry.message && second_queue(entry.message->m_msgtype)) {
        bool queued = false;
        bool first_one = false;
        {
            ONX::MutexGuard guard(m_mutex2);
            if (m_queue2.size() < m_limit) {
                first_one = m_queue2.empty();
                ++m_messages;
                m_queue2.push_back(std::move(entry));
                queued = true;
            }
        }
        if (queued) {
            // Later ones find the pump awake: its timer runs while the queue
            // holds anything.
            if (first_one) {
                m_hooks.wake(true);
            }
            return;
        }
        // No room: the notification cannot be posted in reasonable time.
        entry.kind = Entry::REFUSED;
    }
    push_first(std::move(entry), wait);
}

void InboundPump::push_first(Entry entry, bool wait) {
    bool first_one = false;
    {
        std::unique_lock<ONX::Mutex> lock(m_mutex);
        if (wait && m_queue.size() >= m_limit) {
            ++m_waiting;
            while (m_queue.size() >= m_limit && !m_closing.load()) {
                m_space.wait_for(lock, std::chrono::seconds(1));
            }
            --m_waiting;
        }
        first_one = m_queue.empty();
        if (is_message(entry)) {
            ++m_messages;
        }
        m_queue.push_back(std::move(entry));
    }
    // The pump takes the queue in batches and comes back while entries are
    // left: only the entry that found it empty needs to wake it.
    if (first_one) {
        m_hooks.wake(true);
    }
}

std::size_t InboundPump::depth(int queue) {
    ONX::MutexGuard guard(queue == 0 ? m_mutex : m_mutex2);
    return queue == 0 ? m_queue.size() : m_queue2.size();
}

void InboundPump::close() {
    m_closing.store(true);
    m_space.notify_all();
}

// ---- Client thread.

bool InboundPump::take(int queue, Entry& entry) {
    std::deque<Entry>& entries = queue == 0 ? m_queue : m_queue2;
    ONX::MutexGuard guard(queue == 0 ? m_mutex : m_mutex2);
    if (entries.empty()) {
        return false;
    }
    entry = std::move(entries.front());
    entries.pop_front();
    if (is_message(entry)) {
        --m_messages;
    }
    return true;
}

bool InboundPump::take_batch() {
    m_batch.clear();
    m_next = 0;
    bool left = false;
    bool waiting = false;
    {
        ONX::MutexGuard guard(m_mutex);
        while (!m_queue.empty() && m_batch.size() < kBatch) {
            m_batch.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        left = !m_queue.empty();
        waiting = m_waiting != 0 && !m_batch.empty();
    }
    if (waiting) {
        m_space.notify_all();
    }
    return left;
}

bool InboundPump::empty() {
    return m_next >= m_batch.size() && depth(0) == 0 && depth(1) == 0;
}

void InboundPump::dispatch(Entry& entry, const char* refusal) {
    if (entry.kind == Entry::REFUSED && refusal == nullptr) {
        refusal = "the notification queue is full";
    }
    m_hooks.dispatch(entry, refusal);
}

void InboundPump::run() {
    if (m_running) {
        return;
    }
    m_running = true;
    try {
        // Entries a failed dispatch left behind go first.
        bool more = m_next < m_batch.size();
        if (!more) {
            more = take_batch();
        }
        if (m_next < m_batch.size()) {
            // One count for the batch, not one a message: the receiving
            // thread counts up on the same atomic.
            std::size_t gone = 0;
            try {
                while (m_next < m_batch.size()) {
                    Entry entry = std::move(m_batch[m_next++]);
                    gone += is_message(entry) ? 1 : 0;
                    dispatch(entry, nullptr);
                }
            } catch (...) {
                m_messages -= gone;
                throw;
            }
            m_messages -= gone;
            if (more) {
                m_hooks.wake(true);
            }
        } else {
            serve_notifications();
        }
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
}

void InboundPump::serve_notifications() {
    for (std::size_t served = 0; served < kBatch; ++served) {
        if (depth(1) == 0) {
            return;
        }
        // Notifications for the web service wait while it has no room; while
        // it cannot be had they are let go at once, not held.
        const Outlet outlet = m_hooks.notification_outlet();
        if (outlet == Outlet::FULL) {
            return;
        }
        Entry entry;
        if (!take(1, entry)) {
            return;
        }
        dispatch(entry, outlet == Outlet::NONE ? "no web-service session" : nullptr);
    }
    // The web service still has room: keep draining.
    if (depth(1) != 0) {
        m_hooks.wake(false);
    }
}

void InboundPump::arm() {
    if (m_parked && m_timer != nullptr) {
        m_timer->start_ms(1, true);
        m_parked = false;
    }
}

void InboundPump::park_when_idle(bool unwritten) {
    // Nothing waits for the pump: its timer stops until the next message
    // (which wakes it) or the next event that may leave bytes unwritten.
    if (!unwritten && m_timer != nullptr && !m_parked && empty()) {
        m_timer->stop();
        m_parked = true;
    }
}

std::vector<InboundPump::Entry> InboundPump::take_all() {
    std::vector<Entry> entries;
    for (; m_next < m_batch.size(); ++m_next) {
        entries.push_back(std::move(m_batch[m_next]));
    }
    m_batch.clear();
    m_next = 0;
    for (int queue = 0; queue < 2; ++queue) {
        std::deque<Entry> taken;
        {
            ONX::MutexGuard guard(queue == 0 ? m_mutex : m_mutex2);
            taken.swap(queue == 0 ? m_queue : m_queue2);
        }
        for (Entry& entry : taken) {
            entries.push_back(std::move(entry));
        }
    }
    m_messages -=
        static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), is_message));
    m_space.notify_all();
    return entries;
}

}  // namespace PLUV
