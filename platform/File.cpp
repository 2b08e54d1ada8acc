/*
 * Wraps one descriptor opened for appending, with close releasing it at most once. A shared write
 * loop retries short and interrupted writes for any descriptor, and rename refuses to overwrite,
 * falling back to link and unlink where the no-replace flag is unsupported.
 */
#include "platform/File.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

File::~File() {
    close();
}

int File::open_append(const char* path) noexcept {
    close();
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP);
    if (fd < 0) {
        return errno;
    }
    m_fd = fd;
    return 0;
}

File::WriteStatus File::write(const char* data, size_t length, int* error) noexcept {
    return write_descriptor(m_fd, data, length, error);
}

int File::close() noexcept {
    if (m_fd < 0) {
        return 0;
    }
    int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error, so it is
    // never retried.
    return ::close(fd) == 0 ? 0 : errno;
}

File::WriteStatus File::write_descriptor(int fd, const char* data, size_t length,
                                         int* error) noexcept {
    int interrupted = 0;
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<size_t>(n);
            // Only consecutive interruptions count: four EINTRs, a partial write, then four more
            // EINTRs still finish.
            interrupted = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (++interrupted >= kMaxInterrupted) {
                if (error != nullptr) {
                    *error = EINTR;
                }
                return WriteStatus::Interrupted;
            }
            continue;
        }
        // A write returning 0 made no progress without an errno, so it fails with error 0.
        if (error != nullptr) {
            *error = n < 0 ? errno : 0;
        }
        return WriteStatus::Failed;
    }
    return WriteStatus::Ok;
}

int File::rename(const char* from, const char* to) noexcept {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only an unsupported flag or call falls back; any other error, such as EEXIST, is returned.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // File systems without the no-replace flag: a hard link fails on an
    // existing name, and removing the old name completes the move.
    if (::link(from, to) != 0) {
        return errno;
    }
    if (::unlink(from) != 0) {
        int err = errno;
        ::unlink(to);
        return err;
    }
    return 0;
}

}  // namespace platform
