#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace PLUV {

class GroupWorker;

// Bounds and tracks the self-deleting worker threads of one kind. At most
// max_running workers run at once; up to max_waiting more wait in order and
// start as running ones end. The group is shared: every worker keeps it
// alive until its run has ended, so the owner may let it go at any time.
// shutdown() drops the waiting workers and waits (bounded) for the running
// ones. Every operation may be called from any thread.
class WorkerThreadGroup : public std::enable_shared_from_this<WorkerThreadGroup> {
public:
    static std::shared_ptr<WorkerThreadGroup> create(std::size_t max_running,
                                                     std::size_t max_waiting);
    ~WorkerThreadGroup();
    WorkerThreadGroup(const WorkerThreadGroup&) = delete;
    WorkerThreadGroup& operator=(const WorkerThreadGroup&) = delete;

    // Starts the worker, or queues it when max_running already run; the
    // group then owns it and `worker` is empty. False when the group is shut
    // down or the queue is full: `worker` still holds it. A thread that
    // cannot be created throws what ONX::ActiveObject::start throws; the
    // worker is deleted.
    bool launch(std::unique_ptr<GroupWorker>& worker);

    // Drops the waiting workers, refuses new ones and waits at most
    // timeout_ms for the running ones to end; true when none runs any more.
    bool shutdown(int timeout_ms);

    // Waits at most timeout_ms until no worker runs or waits (the group
    // stays open); true when that is so.
    bool wait_idle(int timeout_ms);

    std::size_t running();
    std::size_t waiting();

private:
    friend class GroupWorker;

    WorkerThreadGroup(std::size_t max_running, std::size_t max_waiting);
    // Called by a worker's thread after the worker has been deleted.
    void finished();
    // Starts a worker already counted as running; when its thread cannot be
    // created, uncounts and deletes it and, with pass_failure, rethrows.
    void start(GroupWorker* worker, bool pass_failure);

    const std::size_t m_max_running;
    const std::size_t m_max_waiting;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running = 0;
    bool m_closed = false;
    std::deque<GroupWorker*> m_waiting;
};

}  // namespace PLUV
