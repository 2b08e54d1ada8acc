#pragma once

#include <cstddef>

#include "platform/File.h"

namespace platform {

// The process's standard output and standard error, written unbuffered with
// the same short-write and interruption handling as File::write.
class Console {
public:
    static File::WriteStatus write_out(const char* data, size_t length, int* error) noexcept;
    static File::WriteStatus write_err(const char* data, size_t length, int* error) noexcept;

    // Writes a zero-terminated text to standard error, ignoring failure.
    static void print_err(const char* text) noexcept;
};

}  // namespace platform
