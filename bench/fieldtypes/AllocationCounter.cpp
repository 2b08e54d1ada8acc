/*
 * Replaces the global scalar operator new and delete so each new call bumps g_allocations, takes
 * memory from malloc and gives it back through free.
 */
#include "bench/fieldtypes/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace benchsupport {

std::atomic<uint64_t> g_allocations{0};

}  // namespace benchsupport

void* operator new(std::size_t size) {
    benchsupport::g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for 1 byte instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
