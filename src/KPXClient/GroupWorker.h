#pragma once

#include <memory>

#include "framework/ActiveObject.h"

namespace PLUV {

class WorkerThreadGroup;

// A self-deleting worker thread counted by a WorkerThreadGroup: run() does
// the work, deletes the object and then tells the group, so a group that
// reports no running worker has no worker object left either. Without a
// group (run() called directly, or a worker started by hand) it only works
// and deletes itself.
class GroupWorker : public ONX::ActiveObject {
public:
    GroupWorker() = default;
    ~GroupWorker() override = default;

    void run() final;

protected:
    // The thread's work. Exceptions must not escape it.
    virtual void work() = 0;

private:
    friend class WorkerThreadGroup;
    std::shared_ptr<WorkerThreadGroup> m_group;
};

}  // namespace PLUV
