#pragma once

#include <cstdint>

#include "framework/threadutils/RecursiveMutex.h"

namespace TCPMSG {

// Frees a recursive lock the calling thread holds, whatever its depth, for
// the scope, then takes it again at the same depth. The library waits on
// sockets and calls message callbacks this way, so that other threads can use
// the server meanwhile.
class ScopedUnlock {
public:
    explicit ScopedUnlock(threadUtilsNs::RecursiveMutex* lock)
        : m_lock(lock), m_depth(lock->depth) {
        m_lock->depth = 0;
        threadUtilsNs::unlock_mutex(m_lock);
    }
    ~ScopedUnlock() {
        threadUtilsNs::lock_mutex(m_lock);
        m_lock->depth = m_depth;
    }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    threadUtilsNs::RecursiveMutex* m_lock;
    std::int32_t m_depth;
};

}  // namespace TCPMSG
