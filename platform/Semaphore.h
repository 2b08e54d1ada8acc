#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

// A counting semaphore with a maximum count, and waits on several semaphores
// at once (any one of them, or all of them together).
//
// A semaphore with the maximum 1 behaves as an auto-reset event: a post wakes
// one waiter, and a post with no waiter stays pending for the next wait.
//
// Thread-safe. Time-outs are in milliseconds on the monotonic clock.
class Semaphore {
public:
    static const uint32_t kInfinite = 0xFFFFFFFFu;
    static const uint32_t kDefaultMaximum = 2147483647u;

    explicit Semaphore(uint32_t initial = 0, uint32_t maximum = kDefaultMaximum);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Raises the count by 1 and wakes a waiter. Returns false, changing
    // nothing, when the count is already at the maximum.
    bool post();

    // Takes one count, waiting at most timeout_ms for it. Returns false on
    // time-out.
    bool wait(uint32_t timeout_ms = kInfinite);

    // Takes one count of the first of sems[0..count) that has one, waiting at
    // most timeout_ms. Returns its index, or -1 on time-out. Every pointer
    // must be valid and count above 0.
    static int wait_any(Semaphore* const* sems, size_t count, uint32_t timeout_ms);

    // Takes one count of every one of sems[0..count) at once, waiting at most
    // timeout_ms until all have one. Returns false on time-out. The pointers
    // must be valid and distinct and count above 0.
    static bool wait_all(Semaphore* const* sems, size_t count, uint32_t timeout_ms);

    // The current count (for tests and diagnostics).
    uint32_t count() const;

private:
    bool try_take_locked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    uint32_t m_count;
    uint32_t m_maximum;
    uint32_t m_waiters;
};

}  // namespace platform
