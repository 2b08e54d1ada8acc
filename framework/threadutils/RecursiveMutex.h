#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Semaphore.h"

namespace threadUtilsNs {

// A recursive mutex: the owner's thread identifier, taken by compare-and-swap,
// an auto-reset event on which other threads wait, and the owner's extra
// entries. The free case costs one compare-and-swap and no system call. A
// thread that finds the mutex held spins briefly (its holders keep it for
// microseconds), then counts itself as a waiter and waits on the event; an
// unlock sets the event only when a waiter is counted, so an uncontended
// unlock is a plain store. Each lock_mutex needs its unlock_mutex; the
// unlocking thread is not checked.
struct RecursiveMutex {
    RecursiveMutex() : owner(0), event(0, 1), depth(0), waiters(0) {}

    std::atomic<uint32_t> owner;    // 0 when free
    platform::Semaphore event;      // auto-reset: one set wakes one waiter
    int32_t depth;                  // the owner's extra entries
    std::atomic<uint32_t> waiters;  // threads that may be waiting on the event
};

// Throws Exception "create_mutex: create event failure".
RecursiveMutex* create_mutex();

// Takes the mutex, waiting without limit while another thread holds it.
// Throws Exception "lock_mutex: wait failure" when the wait fails.
void lock_mutex(RecursiveMutex* mutex);

// Drops one entry; the last one frees the mutex and wakes one waiter, if any.
void unlock_mutex(RecursiveMutex* mutex);

// Frees the mutex completely whatever the caller's depth, sleeps ms
// milliseconds (0 only gives up the processor), takes it again and restores
// the depth. Returns the mutex. Throws as lock_mutex.
RecursiveMutex* yield_mutex(RecursiveMutex* mutex, uint32_t ms);

void destroy_mutex(RecursiveMutex* mutex);

}  // namespace threadUtilsNs
