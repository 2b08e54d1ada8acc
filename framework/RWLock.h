#pragma once

#include "platform/AtomicCounter.h"
#include "platform/RecursiveMutex.h"

namespace ONX {

// Reader/writer lock that prefers readers and spins (yielding its time slice)
// instead of blocking. Any number of readers may hold it together; a writer
// holds it alone. A reader counts itself before it waits, so it holds off a
// writer that comes later; a writer steps back while readers are present.
// A steady stream of readers can therefore keep a writer waiting.
//
// The writer side is recursive for the thread that holds it. A thread must
// not ask for the write lock while it holds a read lock.
class RWLock {
public:
    RWLock() = default;
    virtual ~RWLock();

    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    void acquire_read_lock();
    void release_read_lock();

    void acquire_write_lock();
    // Takes the write lock when no other writer holds it and no reader is
    // present, and returns true; otherwise returns false at once.
    bool try_write_lock();
    void release_write_lock();

private:
    platform::AtomicCounter m_readers;
    platform::AtomicCounter m_writers;
    platform::RecursiveMutex m_writer_lock;
};

}  // namespace ONX
