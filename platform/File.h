#pragma once

#include <cstddef>

namespace platform {

// An append-only file written through the system's unbuffered descriptor
// calls: once write() returns, the bytes have reached the operating system.
// Not copyable; the destructor closes the file and ignores any failure.
class File {
public:
    // Outcome of a write of a whole block.
    enum class WriteStatus {
        Ok,           // every byte was written
        Failed,       // a call failed; *error holds its errno (0: it wrote nothing)
        Interrupted,  // kMaxInterrupted calls in a row were interrupted by signals
    };

    // Consecutive interrupted calls after which a write gives up.
    static constexpr int kMaxInterrupted = 5;

    File() noexcept = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` for appending, creating it with mode 0640 (less the umask)
    // when it does not exist. A file already open is closed first (ignoring
    // failure). Returns 0, or the errno of the failed open (the file is then
    // not open).
    int open_append(const char* path) noexcept;

    // Writes all `length` bytes. A short write is continued with the rest and
    // an interrupted call is repeated; only a real error (or kMaxInterrupted
    // interruptions in a row) stops it. Writing to a file that is not open
    // fails with EBADF.
    WriteStatus write(const char* data, size_t length, int* error) noexcept;

    // Closes the file. Returns 0 or the errno of the failed close; either way
    // the descriptor is released and the file is no longer open.
    int close() noexcept;

    bool is_open() const noexcept { return m_fd >= 0; }

    // The same write as above on any descriptor (1 and 2 for the console).
    static WriteStatus write_descriptor(int fd, const char* data, size_t length,
                                        int* error) noexcept;

    // Renames `from` to `to` without ever replacing an existing `to`: when `to`
    // exists the call fails with EEXIST and `from` keeps its name. Returns 0
    // or the errno of the failure.
    static int rename(const char* from, const char* to) noexcept;

private:
    int m_fd = -1;
};

}  // namespace platform
