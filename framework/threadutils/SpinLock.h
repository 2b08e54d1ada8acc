#pragma once

#include <atomic>
#include <cstdint>

namespace threadUtilsNs {

// A recursive spin lock for short steps: a thread that finds it held by
// another yields the processor and tries again. The free case costs one
// compare-and-swap.
class SpinLock {
public:
    SpinLock() : m_owner(0), m_depth(0) {}
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock();
    // Must be called by the owner.
    void unlock();

private:
    std::atomic<uint32_t> m_owner;  // 0 when free
    int32_t m_depth;                // the owner's extra entries
};

}  // namespace threadUtilsNs
