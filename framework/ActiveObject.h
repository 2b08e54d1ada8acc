#ifndef FRAMEWORK_ACTIVEOBJECT_H_
#define FRAMEWORK_ACTIVEOBJECT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/LogHandle.h"
#include "framework/Mutex.h"
#include "platform/Thread.h"

class StructuredExceptionGuard;

namespace ONX {

// A thread object: start() creates a thread that installs the structured-
// exception guard for itself and then calls the virtual run(). A subclass's
// run() normally deletes the object at its end, so nobody waits for or
// deletes an active object from outside. run() may also be called directly,
// on the caller's thread.
//
// The threads themselves are not left to run on unseen: the process keeps
// every one that start() created until it is joined, by join_all() at the
// process's end (~Process, and an exit handler that waits up to 10 s for
// threads still running when the process ends another way) or, once it has
// ended, by a later start().
class ActiveObject {
public:
    ActiveObject();
    virtual ~ActiveObject();
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

    // Creates the thread; ThreadCreateException (ERR_10537) when it cannot.
    // start() touches nothing of the object once run() may have begun.
    virtual void start();

    // The thread body. An exception escaping it ends the process.
    virtual void run() = 0;

    // Priority of the object's thread as a level from idle to time-critical:
    // -15, -2, -1, 0, 1, 2 or 15 (nice 19, 10, 5, 0, -5, -10, -20). Returns 0
    // when the thread runs at that level afterwards, else -1 (any other
    // level, no thread, or a refusal of the system).
    int set_thread_priority(short priority);

    // The level of the object's thread (0 when it cannot be read or lies
    // between the levels).
    int get_thread_priority();

    // Ideal processor 1 to 64 (0 leaves it; Linux keeps no such hint, so a
    // started thread accepts any) and a mask of processors 0 to 15 (0 leaves
    // the affinity as it is). Returns 0, or -1 when refused.
    int set_thread_affinity(unsigned short ideal_processor, unsigned short affinity_mask);

    // The system's error code of the last refused priority or affinity.
    int last_error() const { return m_last_error; }

    // Any thread but an active object's own: waits until the run() of every
    // object started so far has returned (objects those start meanwhile
    // included) and joins their threads. timeout_ms bounds the wait
    // (platform::Thread::kInfinite: no bound); false when a run() had not
    // returned by then: its thread is left running, and the others too, and
    // each one still running is named in a WRN line "Thread still running
    // after <timeout_ms> ms: <name>" (when there is a log manager).
    static bool join_all(std::uint32_t timeout_ms = platform::Thread::kInfinite);

protected:
    // The name join_all() gives the thread, taken when start() runs: the
    // object's type unless a subclass says more.
    virtual std::string thread_name() const;

private:
    struct Started;
    struct StartedThreads;
    static StartedThreads& started_threads();
    static void thread_routine(void* object);
    // Joins the threads whose run() has returned.
    static void reap();
    // The WRN line of join_all() for each thread still running.
    static void name_running(const std::vector<std::string>& names, std::uint32_t timeout_ms);

    LogHandle m_log_handle;
    StructuredExceptionGuard* m_se_guard = nullptr;
    // The thread; owned by the process's list of started threads, which
    // outlives the object.
    Started* m_started = nullptr;
    Mutex m_start_gate;  // held by start() until the thread handle is in place
    int m_last_error = 0;
};

}  // namespace ONX

#endif  // FRAMEWORK_ACTIVEOBJECT_H_
