#include "platform/SharedLibrary.h"

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool SharedLibrary::open(const char* path, int* error) {
    if (path == nullptr || path[0] != '/') {
        *error = EINVAL;
        return false;
    }
    // A name holding a slash is taken as a path: no search happens.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        dlerror();  // clear the loader's pending message
        // The loader keeps no errno: ask the file itself why.
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
        } else {
            ::close(fd);
            *error = ENOEXEC;
        }
        return false;
    }
    m_handle = handle;
    return true;
}

void* SharedLibrary::find(const char* name, int* error) const {
    if (m_handle == nullptr || name == nullptr) {
        *error = ENOENT;
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(m_handle, name);
    if (entry == nullptr) {
        dlerror();
        *error = ENOENT;
        return nullptr;
    }
    return entry;
}

}  // namespace platform
