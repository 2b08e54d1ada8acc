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

void lock_mutex(RecursiveMutex* mutex) {
    if (mutex == nullptr) {
        throw Exception("lock_mutex: wait failure", EINVAL);
    }
    const uint32_t me = current_thread_id();
    for (;;) {
        uint32_t expected = 0;
        if (mutex->owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
            return;
        }
        if (expected == me) {
            ++mutex->depth;
            return;
        }
        mutex->event.wait(platform::Semaphore::kInfinite);
    }
}

void unlock_mutex(RecursiveMutex* mutex) {
    if (mutex->depth > 0) {
        --mutex->depth;
        return;
    }
    mutex->owner.store(0, std::memory_order_release);
    mutex->event.post();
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
