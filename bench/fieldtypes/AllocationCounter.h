// Counts the heap allocations made through the global operator new in this
// program, so a benchmark can report allocations per call.

#pragma once

#include <atomic>
#include <cstdint>

namespace benchsupport {

extern std::atomic<uint64_t> g_allocations;

inline uint64_t allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace benchsupport
