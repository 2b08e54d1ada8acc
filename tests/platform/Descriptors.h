#pragma once

#include <dirent.h>

namespace testsupport {

// The entries of /proc/self/fd: the process's open descriptors plus a
// constant few (the directory's own and its two names). Compare counts,
// not absolute values.
inline int count_open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

}  // namespace testsupport
