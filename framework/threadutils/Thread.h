#pragma once

#include <cstdint>

namespace threadUtilsNs {

// The opaque handle of a thread started by create_thread.
struct Thread;

typedef void (*ThreadFunction)(void* arg);

// Starts a thread that calls fn(arg). Throws Exception "create_thread: error
// starting thread" with the system's error code.
Thread* create_thread(ThreadFunction fn, void* arg);

// Waits without limit for the thread to end, then releases the handle and
// returns true. Throws Exception "wait_thread: error waiting" when the wait
// fails (the handle is then kept).
bool wait_thread(Thread* thread);

// Waits without limit for all the threads to end, then releases every
// handle. Throws Exception "wait_all_thread: error" when a wait fails.
void wait_all_thread(Thread* const* threads, uint32_t count);

// Waits at most ms milliseconds for the thread to end. A thread cannot be
// ended safely from outside on this platform (it could hold locks or be
// half-way through changing shared data), so one still running then is left
// to finish by itself; its handle stays valid for wait_thread. A missing
// handle does nothing. The handle is not released.
void stop_thread(Thread* thread, uint32_t ms);

}  // namespace threadUtilsNs
