#include "framework/threadutils/RecursiveMutex.h"

#include <errno.h>

#include <new>

#include "framework/threadutils/Exception.h"
#include "framework/threadutils/ThreadId.h"
#include "platform/Thread.h"

namespace threadUtilsNs {

RecursiveMutex* create_mutex() {
    RecursiveMutex* mutex = new (std::nothrow) RecursiveMutex;
    if (mutex == nullptr) {
        throw Exception("create_mutex: create event failure", ENOMEM);
    }
    return mutex;
}

namespace {

// Tries before a thread that finds the mutex held waits on its event.
constexpr int kSpins = 64;

bool try_take(RecursiveMutex* mutex, uint32_t me) {
    uint32_t expected = 0;
    return mutex->owner.compare_exchange_strong(expected, me, std::memory_order_seq_cst);
}

}  // namespace

void lock_mutex(RecursiveMutex* mutex) {
    if (mutex == nullptr) {
        throw Exception("lock_mutex: wait failure", EINVAL);
    }
    const uint32_t me = current_thread_id();
    uint32_t expected = 0;
    if (mutex->owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
        return;
    }
    if (expected == me) {
        ++mutex->depth;
        return;
    }
    for (int i = 0; i < kSpins; ++i) {
        platform::Thread::spin_pause();
        if (mutex->owner.load(std::memory_order_relaxed) == 0 && try_take(mutex, me)) {
            return;
        }
    }
    // Counted before the last look, so that an unlock after that look sees
    // the count and sets the event; a set that finds nobody waiting stays
    // pending and costs one extra round of this loop.
    mutex->waiters.fetch_add(1, std::memory_order_seq_cst);
    while (!try_take(mutex, me)) {
        mutex->event.wait(platform::Semaphore::kInfinite);
    }
    mutex->waiters.fetch_sub(1, std::memory_order_relaxed);
}

void unlock_mutex(RecursiveMutex* mutex) {
    if (mutex->depth > 0) {
        --mutex->depth;
        return;
    }
    mutex->owner.store(0, std::memory_order_seq_cst);
    if (mutex->waiters.load(std::memory_order_seq_cst) != 0) {
        mutex->event.post();
    }
}

RecursiveMutex* yield_mutex(RecursiveMutex* mutex, uint32_t ms) {
    if (mutex == nullptr) {
        throw Exception("lock_mutex: wait failure", EINVAL);
    }
    const int32_t depth = mutex->depth;
    mutex->depth = 0;
    unlock_mutex(mutex);
    platform::Thread::sleep_ms(ms);
    lock_mutex(mutex);
    mutex->depth = depth;
    return mutex;
}

void destroy_mutex(RecursiveMutex* mutex) {
    delete mutex;
}

}  // namespace threadUtilsNs
