#pragma once

#include "framework/Mutex.h"

// Holds an ONX::Mutex for the life of a block, also when the block is left
// by an exception.
class MutexGuard {
public:
    explicit MutexGuard(ONX::Mutex& mutex) : m_mutex(&mutex) { m_mutex->lock(); }
    ~MutexGuard() { m_mutex->unlock(); }

    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    ONX::Mutex* m_mutex;
};

namespace ONX {
using ::MutexGuard;
}
