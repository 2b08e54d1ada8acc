/*
 * Takes the owner slot by compare-and-swap. A failed swap leaves the current owner in expected,
 * which separates a re-entry by the same thread (depth rises) from contention (yield, then retry).
 */
#include "framework/threadutils/SpinLock.h"

#include "framework/threadutils/ThreadId.h"
#include "platform/Thread.h"

namespace threadUtilsNs {

void SpinLock::lock() {
    const uint32_t me = current_thread_id();
    for (;;) {
        uint32_t expected = 0;
        if (m_owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
            return;
        }
        if (expected == me) {
            ++m_depth;
            return;
        }
        platform::Thread::yield();
    }
}

void SpinLock::unlock() {
    if (m_depth > 0) {
        --m_depth;
        return;
    }
    m_owner.store(0, std::memory_order_release);
}

}  // namespace threadUtilsNs
