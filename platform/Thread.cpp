/*
 * Wraps a pthread around a heap State held by both the Thread handle and the started thread; a
 * count of two is dropped once by each side. thread_main records the kernel thread id, runs the
 * function, then sets done under the lock and wakes waiters before releasing its reference. join
 * waits for that flag when given a limit and then calls pthread_join, while detach and the
 * destructor let go without waiting. Priority calls target the kernel id, which they wait for
 * until thread_main has stored it.
 */
#include "platform/Thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

// Shared by the handle and the running thread; whoever lets go last frees it.
struct Thread::State {
    pthread_t thread;
    Function fn;
    void* arg;
    std::atomic<pid_t> tid{0};
    // One reference belongs to the handle, dropped by join or detach. The other belongs to the
    // thread, dropped at the end of thread_main.
    std::atomic<int> refs{2};
    // Set when the function has returned. A bounded join waits for it and
    // then joins for good: a plain join is one that every tool understands.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;

    void release() {
        // Whichever side brings the count from 1 to 0 deletes the state. acq_rel makes the other
        // side's writes visible before the delete.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
};

void* Thread::thread_main(void* p) {
    auto* state = static_cast<State*>(p);
    // Stored before the function runs, so kernel_id, which spins until this is nonzero, never
    // waits on the function itself.
    state->tid.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
    state->fn(state->arg);
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->done = true;
        state->ended.notify_all();
    }
    state->release();
    return nullptr;
}

Thread::Thread() : m_state(nullptr) {}

Thread::~Thread() {
    if (m_state != nullptr) {
        detach();
    }
}

int Thread::start(Function fn, void* arg) {
    if (m_state != nullptr || fn == nullptr) {
        return EINVAL;
    }
    State* state = new (std::nothrow) State;
    if (state == nullptr) {
        return ENOMEM;
    }
    state->fn = fn;
    state->arg = arg;
    int rc = pthread_create(&state->thread, nullptr, thread_main, state);
    // When pthread_create fails, no thread holds the state. It is therefore deleted here despite
    // the count of two, and the handle stays empty.
    if (rc != 0) {
        delete state;
        return rc;
    }
    m_state = state;
    return 0;
}

int Thread::join(uint32_t timeout_ms) {
    if (m_state == nullptr) {
        return EINVAL;
    }
    // A bounded join from the thread itself returns EDEADLK, since its wait could never see done.
    // Example: with 200 ms and the function still running at the deadline, ETIMEDOUT is returned
    // and the handle keeps its state for a later join.
    if (timeout_ms != kInfinite) {
        if (pthread_equal(m_state->thread, pthread_self())) {
            return EDEADLK;
        }
        std::unique_lock<std::mutex> hold(m_state->lock);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!m_state->ended.wait_until(hold, deadline, [this] { return m_state->done; })) {
            return ETIMEDOUT;
        }
    }
    // Unbounded, or the function has returned: only the thread's exit is left.
    const int rc = pthread_join(m_state->thread, nullptr);
    // On failure the state is kept, so join or detach may be called again.
    if (rc == 0) {
        m_state->release();
        m_state = nullptr;
    }
    return rc;
}

int Thread::detach() {
    if (m_state == nullptr) {
        return EINVAL;
    }
    int rc = pthread_detach(m_state->thread);
    // The reference is dropped whether or not pthread_detach succeeded.
    m_state->release();
    m_state = nullptr;
    return rc;
}

// Precondition: m_state is set; every caller checks it first.
int Thread::kernel_id() {
    pid_t tid;
    while ((tid = m_state->tid.load(std::memory_order_acquire)) == 0) {
        sched_yield();
    }
    return tid;
}

int Thread::set_nice(int nice) {
    if (m_state == nullptr) {
        return EINVAL;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(kernel_id()), nice) != 0) {
        return errno;
    }
    return 0;
}

int Thread::get_nice(int* nice) {
    if (m_state == nullptr || nice == nullptr) {
        return EINVAL;
    }
    // errno is cleared first because -1 is also a valid niceness; only a nonzero errno marks
    // failure.
    errno = 0;
    int value = getpriority(PRIO_PROCESS, static_cast<id_t>(kernel_id()));
    if (value == -1 && errno != 0) {
        return errno;
    }
    *nice = value;
    return 0;
}

int Thread::set_affinity(uint64_t mask) {
    if (m_state == nullptr) {
        return EINVAL;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit n of mask selects CPU n, so only CPUs 0 to 63 can be named.
    for (unsigned cpu = 0; cpu < 64; ++cpu) {
        if ((mask >> cpu) & 1u) {
            CPU_SET(cpu, &set);
        }
    }
    return pthread_setaffinity_np(m_state->thread, sizeof(set), &set);
}

namespace {

// The kernel's struct sched_attr (its first version); the C library has no
// declaration that goes with <sched.h>.
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};
constexpr uint64_t kSchedFlagResetOnFork = 0x01;

}  // namespace

int Thread::set_current_slice_us(uint32_t slice_us) {
    // The policy and niceness are read first: the call sets them all.
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof(attr), 0) != 0) {
        return errno;
    }
    attr.size = sizeof(attr);
    // Of the flags read, only reset-on-fork is kept. Policy and niceness go back as read, and
    // sched_runtime is replaced with nanoseconds (500 us becomes 500000). Pid 0 in both calls
    // means the calling thread.
    attr.sched_flags &= kSchedFlagResetOnFork;
    attr.sched_runtime = static_cast<uint64_t>(slice_us) * 1000u;
    if (syscall(SYS_sched_setattr, 0, &attr, 0) != 0) {
        return errno;
    }
    return 0;
}

void Thread::yield() {
    sched_yield();
}

void Thread::sleep_ms(uint32_t ms) {
    // Zero yields the time slice instead of sleeping.
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep writes the time left back into ts, so an interrupted sleep resumes for the
    // remainder only; any other failure ends the sleep. Example: 2500 ms is 2 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
