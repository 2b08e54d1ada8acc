/*
 * Gives each thread, on its first call, the next number of a shared counter that starts at 1, and
 * keeps that number per thread afterwards.
 */
#include "framework/threadutils/ThreadId.h"

#include <atomic>

namespace threadUtilsNs {

namespace {
std::atomic<uint32_t> g_next_id{1};
thread_local uint32_t t_id = 0;
}  // namespace

uint32_t current_thread_id() {
    if (t_id == 0) {
        t_id = g_next_id.fetch_add(1, std::memory_order_relaxed);
    }
    return t_id;
}

}  // namespace threadUtilsNs
