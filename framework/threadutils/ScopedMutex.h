#pragma once

#include "framework/threadutils/RecursiveMutex.h"

namespace threadUtilsNs {

// Holds a RecursiveMutex for its scope: the constructor locks it (throwing as
// lock_mutex), the destructor unlocks one entry. Given no mutex it does
// nothing.
class ScopedMutex {
public:
    explicit ScopedMutex(RecursiveMutex* mutex) : m_mutex(mutex) {
        if (m_mutex != nullptr) {
            lock_mutex(m_mutex);
        }
    }
    ~ScopedMutex() {
        if (m_mutex != nullptr) {
            unlock_mutex(m_mutex);
        }
    }
    ScopedMutex(const ScopedMutex&) = delete;
    ScopedMutex& operator=(const ScopedMutex&) = delete;

private:
    RecursiveMutex* m_mutex;
};

}  // namespace threadUtilsNs
