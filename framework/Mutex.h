#pragma once

#include "platform/RecursiveMutex.h"

namespace ONX {

// The general lock of the framework. Recursive: the thread that holds it may
// lock it again and must unlock it as many times. Taken as a rule through
// MutexGuard. Reports no failure. Not copyable.
class Mutex {
public:
    Mutex() = default;
    ~Mutex() = default;

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit until the calling thread holds the mutex.
    void lock() { m_mutex.lock(); }
    // Takes the mutex when that needs no wait (also when the calling thread
    // holds it already) and returns true; otherwise false.
    bool try_lock() { return m_mutex.try_lock(); }
    // Releases one hold of the calling thread.
    void unlock() { m_mutex.unlock(); }

private:
    platform::RecursiveMutex m_mutex;
};

}  // namespace ONX
