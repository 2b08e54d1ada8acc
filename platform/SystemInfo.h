#pragma once

#include <cstdint>

namespace platform {

// Facts about the machine, the process and the calling thread.
class SystemInfo {
public:
    // The memory page size in bytes.
    static std::uint64_t page_size();
    // The identifier of this process.
    static std::int64_t process_id();
    // The kernel's identifier of the calling thread (unique in the system
    // while the thread lives).
    static std::int64_t current_thread_id();
    // Gives up the rest of the calling thread's time slice.
    static void yield();
    // The resident-set limits of the process in bytes (soft and hard; the
    // largest value means no limit). False when they cannot be read.
    static bool resident_set_limits(std::uint64_t& soft, std::uint64_t& hard);
};

}  // namespace platform
