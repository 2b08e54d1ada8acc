#include "platform/ProcessPriority.h"

#include <errno.h>
#include <sys/resource.h>

namespace platform {

namespace {
const int kNice[] = {19, 10, 0, -5, -10, -20};
}

int ProcessPriority::nice_of(unsigned priority_class) {
    return priority_class >= 1 && priority_class <= 6 ? kNice[priority_class - 1] : 0;
}

int ProcessPriority::set_class(unsigned priority_class) {
    if (priority_class < 1 || priority_class > 6)
        return EINVAL;
    // With who 0, Linux changes the calling thread (its task), see above.
    return setpriority(PRIO_PROCESS, 0, nice_of(priority_class)) == 0 ? 0 : errno;
}

}  // namespace platform
