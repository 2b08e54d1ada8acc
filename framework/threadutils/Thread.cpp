/*
 * Wraps platform::Thread behind an opaque handle. create_thread allocates and starts the thread.
 * The wait functions join it and then delete the handle, so a handle cannot be used again after a
 * successful wait. stop_thread only joins with a limit and never deletes.
 */
#include "framework/threadutils/Thread.h"

#include <errno.h>

#include <new>

#include "framework/threadutils/Exception.h"
#include "platform/Thread.h"

namespace threadUtilsNs {

struct Thread {
    platform::Thread thread;
};

Thread* create_thread(ThreadFunction fn, void* arg) {
    Thread* handle = new (std::nothrow) Thread;
    // An allocation failure is reported as ENOMEM through the same throw as a failed start. The
    // handle is deleted before the throw, and deleting null has no effect.
    int rc = handle == nullptr ? ENOMEM : handle->thread.start(fn, arg);
    if (rc != 0) {
        delete handle;
        throw Exception("create_thread: error starting thread", rc);
    }
    return handle;
}

bool wait_thread(Thread* thread) {
    if (thread == nullptr) {
        throw Exception("wait_thread: error waiting", EINVAL);
    }
    // A thread that stop_thread saw end is already joined.
    int rc = thread->thread.joinable() ? thread->thread.join() : 0;
    if (rc != 0) {
        throw Exception("wait_thread: error waiting", rc);
    }
    delete thread;
    return true;
}

void wait_all_thread(Thread* const* threads, uint32_t count) {
    if (threads == nullptr && count > 0) {
        throw Exception("wait_all_thread: error", EINVAL);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A handle joined by an earlier, interrupted call is not joinable any
        // more and counts as ended.
        if (threads[i] == nullptr) {
            throw Exception("wait_all_thread: error", EINVAL);
        }
        if (threads[i]->thread.joinable()) {
            int rc = threads[i]->thread.join();
            if (rc != 0) {
                throw Exception("wait_all_thread: error", rc);
            }
        }
    }
    // Handles are deleted only after every join has succeeded. A throw midway therefore leaves all
    // handles alive for a retry, which skips the ones already joined.
    for (uint32_t i = 0; i < count; ++i) {
        delete threads[i];
    }
}

void stop_thread(Thread* thread, uint32_t ms) {
    if (thread == nullptr || !thread->thread.joinable()) {
        return;
    }
    thread->thread.join(ms);
}

}  // namespace threadUtilsNs
