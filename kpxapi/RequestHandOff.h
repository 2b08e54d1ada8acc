#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/AdaptiveSpin.h"
#include "platform/Clock.h"

namespace KPXAPI {

// The hand-off of requests from any thread to one consumer thread (the API
// server's event thread): producers append to a vector, the consumer takes
// the whole vector at once, so a burst costs it one wake-up and one lock.
//
// Threads. push from any thread. take_all from the consumer only. The
// deferring thread (named by defer_wakeups, called from that thread) alone
// calls release_wakeups.
//
// Locks. The mutex guards the queue and the consumer's waiting flag. No
// other lock is taken while it is held, so a caller may hold any lock of its
// own when it pushes. Notifications go out after the mutex is released.
//
// No lost wake-up. The consumer tests for an empty queue and marks itself
// waiting under the mutex, and waits on the condition in the same hold; a
// producer queues and reads the mark under the same mutex. So an item queued
// before the test is seen by it, and one queued after it finds the consumer
// marked and notifies it. The producer that notifies clears the mark, so a
// burst of pushes to a sleeping consumer notifies it once.
//
// Deferred wake-ups. An item pushed as deferrable from the deferring thread
// is queued without waking the consumer; that thread calls release_wakeups
// once its batch is complete (an event loop: at the end of each pass), which
// wakes the consumer once if it waits and anything is queued. Every other
// push wakes it at once, and takes the deferred items along.
//
// Spin. While items have been coming soon after the consumer ran out of
// them, take_all first looks for the next one for a little while
// (AdaptiveSpin) before it waits. It looks only for what would have woken
// it, so deferred items still go out together, and the wait that follows is
// the guarded one above.
template <typename T>
class RequestHandOff {
public:
    RequestHandOff() = default;
    RequestHandOff(const RequestHandOff&) = delete;
    RequestHandOff& operator=(const RequestHandOff&) = delete;

    // Queues the item behind every other. A deferrable item pushed from the
    // deferring thread does not wake the consumer; anything else wakes it
    // when it waits.
    void push(T item, bool deferrable) {
        const bool deferred = deferrable && m_deferring_thread.load(std::memory_order_relaxed) ==
                                                std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(item));
        if (deferred) {
            lock.unlock();
            m_wake_deferred = true;
            return;
        }
        wake(lock);
    }

    // The calling thread's deferrable pushes no longer wake the consumer.
    void defer_wakeups() {
        m_deferring_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    // On the deferring thread: wakes the consumer when it waits and the
    // thread deferred a wake-up since its last release; nothing otherwise.
    void release_wakeups() {
        if (!m_wake_deferred) {
            return;
        }
        m_wake_deferred = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_items.empty()) {
            wake(lock);
        }
    }

    // On the consumer: waits up to wait_ms for an item and moves every
    // queued one, in push order, into *batch (cleared first); false when the
    // time ran out with nothing queued.
    bool take_all(std::vector<T>* batch, int wait_ms) {
        batch->clear();
        const std::int64_t began = platform::Clock::monotonic_us();
        if (m_spin.window_us() != 0) {
            std::int64_t spent = 0;
            m_spin.spin(
                -1, [this] { return m_wake_due.load(std::memory_order_acquire); }, &spent);
        }
        bool got = true;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
            while (m_items.empty()) {
                m_waiting = true;
                if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout &&
                    m_items.empty()) {
                    got = false;
                    break;
                }
            }
            m_waiting = false;
            if (got) {
                m_wake_due.store(false, std::memory_order_relaxed);
                batch->swap(m_items);
            }
        }
        m_spin.wait_ended(static_cast<std::uint64_t>(platform::Clock::monotonic_us() - began), got);
        return got;
    }

    // For tests: whether the consumer waits on the condition and no push
    // has woken it yet.
    bool consumer_waiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

private:
    // The one wake-up: the queue holds an item that must wake the consumer.
    // Called with the mutex held through lock; releases it.
    void wake(std::unique_lock<std::mutex>& lock) {
        m_wake_due.store(true, std::memory_order_release);
        const bool waiting = m_waiting;
        m_waiting = false;
        lock.unlock();
        if (waiting) {
            m_changed.notify_one();
        }
    }

    // A plain condition: the consumer's wait need not be interruptible, and
    // its notify takes no lock of its own.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_items;
    // The consumer waits on the condition and no push has woken it yet
    // (mutex).
    bool m_waiting = false;
    // The queue holds an item that would wake the consumer: set with the
    // mutex held, cleared by the consumer when it takes the queue; its spin
    // reads it without the mutex.
    std::atomic<bool> m_wake_due{false};
    ONX::AdaptiveSpin m_spin;  // the consumer's
    // The thread whose deferrable pushes do not wake the consumer, and
    // (touched by that thread only) whether it pushed one since its last
    // release.
    std::atomic<std::thread::id> m_deferring_thread{std::thread::id()};
    bool m_wake_deferred = false;
};

}  // namespace KPXAPI
