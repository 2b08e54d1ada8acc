#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Whole-file reads and replacing writes through plain descriptors. Every
// call returns 0 or the errno of the failure (reads: the byte count, or -1
// with *error set). Calls are virtual so that tests can inject failures; the
// process uses system().
class FileSystem {
public:
    virtual ~FileSystem();

    // Opens an existing file for reading; *fd is set on success.
    virtual int open_read(const char* path, int* fd);
    // Size and permission bits of an open file.
    virtual int stat(int fd, std::uint64_t* size, unsigned* mode);
    // Size and last-write time (whole seconds since 1970 UTC) of an open
    // file; *regular tells whether it is a plain file (not a directory or a
    // device).
    virtual int stat_times(int fd, std::uint64_t* size, std::int64_t* modified, bool* regular);
    // Permission bits of a named file.
    virtual int stat_path(const char* path, unsigned* mode);
    // Up to `length` bytes; 0 at the end of the file; -1 and *error on failure.
    // An interrupted call is repeated.
    virtual long read(int fd, char* data, std::size_t length, int* error);
    // Creates a file for writing with exactly `mode` (the umask does not
    // apply). exclusive: fails with EEXIST when the name exists; otherwise
    // an existing file is truncated.
    virtual int create(const char* path, unsigned mode, bool exclusive, int* fd);
    // Writes all bytes (short writes continued, interruptions repeated).
    virtual int write(int fd, const char* data, std::size_t length);
    // Flushes the file's data to the disk.
    virtual int sync(int fd);
    virtual int close(int fd);
    // Moves `from` over `to`, replacing it atomically.
    virtual int rename_replace(const char* from, const char* to);
    virtual int remove(const char* path);

    static FileSystem& system();
};

}  // namespace platform
