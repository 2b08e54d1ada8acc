#pragma once

#include <pthread.h>

namespace platform {

// A mutex that the thread holding it may lock again; it becomes free for
// other threads only after as many unlocks as locks. Not copyable.
class RecursiveMutex {
public:
    RecursiveMutex();
    ~RecursiveMutex();

    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // Waits without limit until the calling thread holds the mutex.
    void lock();
    // Takes the mutex when that needs no wait (also when the calling thread
    // already holds it) and returns true; otherwise returns false at once.
    bool try_lock();
    // Releases one hold of the calling thread.
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

}  // namespace platform
