/*
 * Limits how many self-deleting workers run at once, keeping a count and a FIFO queue of owned raw
 * pointers under one mutex. launch() counts a worker before its thread starts, or queues it.
 * start() gives the worker a shared reference to the group. finished(), called from an ending
 * worker's thread, passes that worker's slot straight to the next queued one, or else lowers the
 * count and wakes whoever waits on m_idle. shutdown() and wait_idle() both wait on that condition,
 * each with its own predicate.
 */
#include "src/KPXClient/WorkerThreadGroup.h"

#include <chrono>

#include "src/KPXClient/GroupWorker.h"

namespace PLUV {

std::shared_ptr<WorkerThreadGroup> WorkerThreadGroup::create(std::size_t max_running,
                                                             std::size_t max_waiting) {
    // make_shared cannot reach the private constructor. The group must be owned by a shared_ptr,
    // because start() calls shared_from_this().
    return std::shared_ptr<WorkerThreadGroup>(new WorkerThreadGroup(max_running, max_waiting));
}

// A limit of 0 running becomes 1 so that queued workers can still start. A max_waiting of 0 means
// nothing is ever queued, and launch refuses once the running limit is reached.
WorkerThreadGroup::WorkerThreadGroup(std::size_t max_running, std::size_t max_waiting)
    : m_max_running(max_running == 0 ? 1 : max_running), m_max_waiting(max_waiting) {}

WorkerThreadGroup::~WorkerThreadGroup() {
    // Only queued workers are owned here; running ones delete themselves and each holds a
    // reference that keeps the group alive until finished().
    for (GroupWorker* worker : m_waiting) {
        delete worker;
    }
}

bool WorkerThreadGroup::launch(std::unique_ptr<GroupWorker>& worker) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closed) {
            return false;
        }
        // With max_running 2, max_waiting 1 and two already running, the next launch queues its
        // worker and returns true. The one after that returns false and leaves the worker in the
        // caller's unique_ptr.
        if (m_running >= m_max_running) {
            if (m_waiting.size() >= m_max_waiting) {
                return false;
            }
            // A waiting worker holds no reference to the group, so a group
            // let go by its owner with workers waiting is still freed.
            m_waiting.push_back(worker.release());
            return true;
        }
        // The count goes up under the lock before the thread exists, so concurrent launches cannot
        // start more than m_max_running between them.
        ++m_running;
    }
    // The thread starts outside the lock. If creating it throws, start() has already uncounted and
    // deleted the worker before the exception leaves launch.
    start(worker.release(), true);
    return true;
}

void WorkerThreadGroup::start(GroupWorker* worker, bool pass_failure) {
    // The reference is set before the thread starts, so the thread always finds its group. It is
    // what keeps the group alive if the owner lets go while the worker runs.
    worker->m_group = shared_from_this();
    try {
        worker->start();
    } catch (...) {
        // ONX::ActiveObject::start has logged why; the worker never runs.
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
        worker->m_group.reset();
        delete worker;
        // Only launch() passes the failure on to its caller; finished() runs on an ending worker's
        // thread, where the failure stays here after the uncounting.
        if (pass_failure) {
            throw;
        }
    }
}

void WorkerThreadGroup::finished() {
    GroupWorker* next = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The ending worker's slot is reused, so m_running stays the same when a queued worker is
        // taken.
        if (!m_closed && !m_waiting.empty()) {
            // The ending worker's place passes to the next one.
            next = m_waiting.front();
            m_waiting.pop_front();
        } else {
            --m_running;
        }
    }
    if (next != nullptr) {
        start(next, false);
    } else {
        // Wakes shutdown() and wait_idle(); each checks its own predicate again under the lock.
        m_idle.notify_all();
    }
}

bool WorkerThreadGroup::shutdown(int timeout_ms) {
    std::deque<GroupWorker*> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closed = true;
    // The queue is emptied under the lock, but the workers are deleted after unlocking, so their
    // destructors never run with m_mutex held.
    dropped.swap(m_waiting);
    lock.unlock();
    for (GroupWorker* worker : dropped) {
        delete worker;
    }
    lock.lock();
    // The result is the predicate's value at the end: true once m_running reached 0 within
    // timeout_ms. A timeout of 0 just checks the current count.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return m_running == 0; });
}

bool WorkerThreadGroup::wait_idle(int timeout_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Unlike shutdown(), this also waits for the queue to drain. Workers launched during the wait
    // keep it from being idle.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return m_running == 0 && m_waiting.empty(); });
}

std::size_t WorkerThreadGroup::running() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_running;
}

std::size_t WorkerThreadGroup::waiting() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_waiting.size();
}

}  // namespace PLUV
