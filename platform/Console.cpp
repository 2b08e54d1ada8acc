/*
 * Sends text to the standard output or error descriptors through File::write_descriptor, so
 * console writes get its retries; print_err drops both status and errno.
 */
#include "platform/Console.h"

#include <string.h>
#include <unistd.h>

namespace platform {

File::WriteStatus Console::write_out(const char* data, size_t length, int* error) noexcept {
    return File::write_descriptor(STDOUT_FILENO, data, length, error);
}

File::WriteStatus Console::write_err(const char* data, size_t length, int* error) noexcept {
    return File::write_descriptor(STDERR_FILENO, data, length, error);
}

void Console::print_err(const char* text) noexcept {
    int ignored = 0;
    write_err(text, strlen(text), &ignored);
}

}  // namespace platform
