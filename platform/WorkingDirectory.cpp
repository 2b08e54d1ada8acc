/*
 * Changes the process's current directory and makes relative paths absolute against it.
 */
#include "platform/WorkingDirectory.h"

#include <errno.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

int WorkingDirectory::change(const char* path) {
    if (path == nullptr)
        return EFAULT;
    return chdir(path) == 0 ? 0 : errno;
}

std::string WorkingDirectory::absolute(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) == nullptr)
        return path;
    std::string full(current);
    // The slash is added only when the directory lacks one, so "/" and "a" give "/a", not "//a".
    if (full.empty() || full.back() != '/')
        full += '/';
    return full + path;
}

}  // namespace platform
