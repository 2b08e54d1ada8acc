#pragma once

#include "framework/RWLock.h"

// Holds an ONX::RWLock for writing for the life of a block.
class WriteLockGuard {
public:
    explicit WriteLockGuard(ONX::RWLock& lock) : m_lock(&lock) { m_lock->acquire_write_lock(); }
    ~WriteLockGuard() { m_lock->release_write_lock(); }

    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;

private:
    ONX::RWLock* m_lock;
};

namespace ONX {
using ::WriteLockGuard;
}
