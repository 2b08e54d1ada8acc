/*
 * Does the work, deletes the worker, then tells its group, if any, that it finished.
 */
#include "src/KPXClient/GroupWorker.h"

#include "src/KPXClient/WorkerThreadGroup.h"

namespace PLUV {

void GroupWorker::run() {
    work();
    std::shared_ptr<WorkerThreadGroup> group = std::move(m_group);
    delete this;
    if (group) {
        group->finished();
    }
}

}  // namespace PLUV
