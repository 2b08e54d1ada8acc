#pragma once

#include "framework/RWLock.h"

// Holds an ONX::RWLock for reading for the life of a block.
class ReadLockGuard {
public:
    explicit ReadLockGuard(ONX::RWLock& lock) : m_lock(&lock) { m_lock->acquire_read_lock(); }
    ~ReadLockGuard() { m_lock->release_read_lock(); }

    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

private:
    ONX::RWLock* m_lock;
};

namespace ONX {
using ::ReadLockGuard;
}
