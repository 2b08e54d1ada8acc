#include "platform/Semaphore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace platform {

namespace {

typedef std::chrono::steady_clock Clock;

// Waits on several semaphores share one condition: a post that finds such a
// waiter registered wakes all of them, and each looks at its own semaphores
// again. Single waits never touch it.
struct MultiWait {
    std::mutex mutex;
    std::condition_variable cond;
    std::atomic<int> waiters{0};
};

MultiWait& multi_wait() {
    // Kept for the life of the process: threads may still post during exit.
    static MultiWait* instance = new MultiWait;
    return *instance;
}

Clock::time_point deadline_after(uint32_t timeout_ms) {
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

Semaphore::Semaphore(uint32_t initial, uint32_t maximum)
    : m_count(std::min(initial, maximum)), m_maximum(maximum), m_waiters(0) {}

Semaphore::~Semaphore() {}

bool Semaphore::post() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_count >= m_maximum) {
            return false;
        }
        ++m_count;
        if (m_waiters > 0) {
            m_cond.notify_one();
        }
    }
    MultiWait& multi = multi_wait();
    if (multi.waiters.load() > 0) {
        std::lock_guard<std::mutex> guard(multi.mutex);
        multi.cond.notify_all();
    }
    return true;
}

bool Semaphore::try_take_locked() {
    if (m_count == 0) {
        return false;
    }
    --m_count;
    return true;
}

bool Semaphore::wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (try_take_locked()) {
        return true;
    }
    ++m_waiters;
    if (timeout_ms == kInfinite) {
        m_cond.wait(lock, [this] { return m_count > 0; });
    } else {
        m_cond.wait_until(lock, deadline_after(timeout_ms), [this] { return m_count > 0; });
    }
    --m_waiters;
    return try_take_locked();
}

uint32_t Semaphore::count() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_count;
}

namespace {

// Runs take() under the shared condition until it succeeds or the time-out
// has passed; take() is tried once more after the time-out.
template <typename Take>
bool wait_multi(Take take, uint32_t timeout_ms) {
    MultiWait& multi = multi_wait();
    Clock::time_point deadline =
        deadline_after(timeout_ms == Semaphore::kInfinite ? 0 : timeout_ms);
    std::unique_lock<std::mutex> lock(multi.mutex);
    multi.waiters.fetch_add(1);
    bool taken;
    for (;;) {
        taken = take();
        if (taken) {
            break;
        }
        if (timeout_ms == Semaphore::kInfinite) {
            multi.cond.wait(lock);
        } else if (multi.cond.wait_until(lock, deadline) == std::cv_status::timeout) {
            taken = take();
            break;
        }
    }
    multi.waiters.fetch_sub(1);
    return taken;
}

}  // namespace

int Semaphore::wait_any(Semaphore* const* sems, size_t count, uint32_t timeout_ms) {
    int found = -1;
    auto take_first = [&]() {
        for (size_t i = 0; i < count; ++i) {
            std::lock_guard<std::mutex> guard(sems[i]->m_mutex);
            if (sems[i]->try_take_locked()) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    return wait_multi(take_first, timeout_ms) ? found : -1;
}

bool Semaphore::wait_all(Semaphore* const* sems, size_t count, uint32_t timeout_ms) {
    // Lock the semaphores in address order so that two such waits cannot
    // deadlock, and take all counts only when every one has one.
    std::vector<Semaphore*> ordered(sems, sems + count);
    std::sort(ordered.begin(), ordered.end());
    auto take_all = [&ordered]() {
        for (Semaphore* s : ordered) {
            s->m_mutex.lock();
        }
        bool all = std::all_of(ordered.begin(), ordered.end(),
                               [](const Semaphore* s) { return s->m_count > 0; });
        for (Semaphore* s : ordered) {
            if (all) {
                --s->m_count;
            }
            s->m_mutex.unlock();
        }
        return all;
    };
    return wait_multi(take_all, timeout_ms);
}

}  // namespace platform
