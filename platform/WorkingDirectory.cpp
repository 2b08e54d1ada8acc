#include "platform/WorkingDirectory.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

int WorkingDirectory::change(const char* path) {
    if (path == nullptr)
        return EFAULT;
    return chdir(path) == 0 ? 0 : errno;
}

}  // namespace platform
