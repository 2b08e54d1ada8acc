/*
 * Readers and writers announce themselves in two atomic counters and spin with yields until the
 * other side's count is zero; the recursive mutex lets only one writer thread compete at a time.
 */
#include "framework/RWLock.h"

#include "platform/SystemInfo.h"

namespace ONX {

RWLock::~RWLock() = default;

void RWLock::acquire_read_lock() {
    m_readers.increment();
    while (m_writers.get() > 0) {
        platform::SystemInfo::yield();
    }
}

void RWLock::release_read_lock() {
    m_readers.decrement();
}

void RWLock::acquire_write_lock() {
    m_writer_lock.lock();
    m_writers.increment();
    while (m_readers.get() > 0) {
        // Drops its count while yielding, so readers that have already counted themselves can
        // finish rather than both sides spinning forever.
        m_writers.decrement();
        platform::SystemInfo::yield();
        m_writers.increment();
    }
}

bool RWLock::try_write_lock() {
    if (!m_writer_lock.try_lock()) {
        return false;
    }
    m_writers.increment();
    if (m_readers.get() < 1) {
        return true;
    }
    m_writers.decrement();
    m_writer_lock.unlock();
    return false;
}

void RWLock::release_write_lock() {
    m_writers.decrement();
    m_writer_lock.unlock();
}

}  // namespace ONX
