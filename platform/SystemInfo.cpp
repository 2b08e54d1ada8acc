/*
 * Static queries about the process and the calling thread, each a direct system call. The
 * exception is page_size, which reads sysconf once into a function-local static initialised on
 * first use.
 */
#include "platform/SystemInfo.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::uint64_t SystemInfo::page_size() {
    static const std::uint64_t size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::int64_t SystemInfo::process_id() {
    return getpid();
}

// Not cached: a forked child's thread has an identifier of its own.
std::int64_t SystemInfo::current_thread_id() {
    return syscall(SYS_gettid);
}

void SystemInfo::yield() {
    sched_yield();
}

bool SystemInfo::resident_set_limits(std::uint64_t& soft, std::uint64_t& hard) {
    rlimit limits{};
    if (getrlimit(RLIMIT_RSS, &limits) != 0) {
        return false;
    }
    // RLIM_INFINITY becomes the largest uint64_t value.
    soft = static_cast<std::uint64_t>(limits.rlim_cur);
    hard = static_cast<std::uint64_t>(limits.rlim_max);
    return true;
}

}  // namespace platform
