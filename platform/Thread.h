#pragma once

#include <cstdint>

namespace platform {

// A thread of the operating system that runs one function.
//
// The object is the handle of the thread: it can be joined (without limit
// or for a bounded time) or detached, and it carries the thread's scheduling
// settings. Destroying a handle whose thread was neither joined nor detached
// detaches the thread; the thread itself runs on until its function returns.
//
// A handle is used by one thread at a time.
class Thread {
public:
    typedef void (*Function)(void* arg);

    // Wait without limit.
    static const uint32_t kInfinite = 0xFFFFFFFFu;

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a new thread that calls fn(arg). Returns 0, or the system's error
    // code, in which case the handle stays unstarted. A handle starts once.
    int start(Function fn, void* arg);

    // True between a successful start and join/detach.
    bool joinable() const { return m_state != nullptr; }

    // Waits for the thread to end. timeout_ms bounds the wait for the
    // thread's function to return (kInfinite: no bound); what is left of the
    // thread after that, its exit, is always waited for. Returns 0 when the thread has ended (the
    // handle is then no longer joinable), ETIMEDOUT when it is still running, or another error code
    // (EINVAL when the handle is not joinable, EDEADLK when a thread joins itself).
    int join(uint32_t timeout_ms = kInfinite);

    // Lets the thread run on with nobody to join it. Returns 0 or EINVAL when
    // the handle is not joinable.
    int detach();

    // Sets the scheduling niceness of the thread (-20 highest .. 19 lowest).
    // Returns 0 or the system's error code (EINVAL when not joinable).
    int set_nice(int nice);
    // Reads the thread's niceness into *nice. Returns 0 or an error code.
    int get_nice(int* nice);

    // Restricts the thread to the processors whose bits are set in mask
    // (bit 0 = processor 0). Returns 0 or the system's error code.
    int set_affinity(uint64_t mask);

    // Asks the system to run the calling thread in turns of about slice_us
    // microseconds (0: the system's default). A thread that works in short
    // bursts and is woken to do so then takes the processor soon after it
    // wakes, instead of waiting behind a busy thread for the rest of that
    // thread's turn; its share of the processor stays what its niceness
    // gives. Kernels that know no such turns ignore it. Returns 0 or the
    // system's error code.
    static int set_current_slice_us(uint32_t slice_us);

    // Gives up the processor to another ready thread.
    static void yield();
    // A hint to the processor that the caller is spinning on a value another
    // thread will change; no system call.
    static void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // Sleeps the calling thread for ms milliseconds (0 only yields).
    static void sleep_ms(uint32_t ms);

private:
    struct State;
    static void* thread_main(void* state);
    // Returns the kernel's id of the started thread, waiting for the thread to
    // publish it when it has not run yet.
    int kernel_id();

    State* m_state;
};

}  // namespace platform
