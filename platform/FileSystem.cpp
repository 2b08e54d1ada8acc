/*
 * Thin wrappers over POSIX descriptor calls: each returns 0 and fills its out-parameters only
 * after the call succeeded, or returns the errno of the failed call and leaves them untouched. A
 * caller opens with open_read or create, queries with stat or stat_times, reads or writes, then
 * syncs and closes. rename_replace and remove act on names. Writing is delegated to
 * File::write_descriptor. system() hands out the one process-wide instance, and subclasses can
 * override any call.
 */
#include "platform/FileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/File.h"

namespace platform {

FileSystem::~FileSystem() = default;

FileSystem& FileSystem::system() {
    // A function-local static is built on the first call, and that initialisation is thread-safe.
    static FileSystem instance;
    return instance;
}

int FileSystem::open_read(const char* path, int* fd) {
    // O_CLOEXEC keeps the descriptor out of any program started by exec.
    const int opened = ::open(path, O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        return errno;
    }
    *fd = opened;
    return 0;
}

int FileSystem::stat(int fd, std::uint64_t* size, unsigned* mode) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    *mode = static_cast<unsigned>(st.st_mode & 07777);
    return 0;
}

int FileSystem::stat_times(int fd, std::uint64_t* size, std::int64_t* modified, bool* regular) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    *modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    *regular = S_ISREG(st.st_mode);
    return 0;
}

int FileSystem::stat_path(const char* path, unsigned* mode) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        return errno;
    }
    *mode = static_cast<unsigned>(st.st_mode & 07777);
    return 0;
}

long FileSystem::read(int fd, char* data, std::size_t length, int* error) {
    for (;;) {
        const ssize_t n = ::read(fd, data, length);
        if (n >= 0) {
            // 0 means end of file, and is also returned when length is 0.
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

int FileSystem::create(const char* path, unsigned mode, bool exclusive, int* fd) {
    // open applies the mode only when it creates the file, so fchmod below also sets it on an
    // existing file that O_TRUNC emptied.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int opened = ::open(path, flags, static_cast<mode_t>(mode));
    if (opened < 0) {
        return errno;
    }
    // The umask may have narrowed the mode given to open.
    if (::fchmod(opened, static_cast<mode_t>(mode)) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(opened);
        return error;
    }
    *fd = opened;
    return 0;
}

int FileSystem::write(int fd, const char* data, std::size_t length) {
    int error = 0;
    // A failure that recorded no errno becomes EIO, so a failed write never returns 0.
    return File::write_descriptor(fd, data, length, &error) == File::WriteStatus::Ok
               ? 0
               : (error != 0 ? error : EIO);
}

int FileSystem::sync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int FileSystem::close(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

int FileSystem::rename_replace(const char* from, const char* to) {
    // rename replaces an existing target atomically, provided both names are on one file system.
    return ::rename(from, to) == 0 ? 0 : errno;
}

int FileSystem::remove(const char* path) {
    return ::unlink(path) == 0 ? 0 : errno;
}

}  // namespace platform
