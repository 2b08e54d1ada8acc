#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// A signed 64-bit counter changed only by interlocked operations. Every
// operation is sequentially consistent, so counters can be used for
// handshakes between threads (each side raises its own count and then reads
// the other's).
class AtomicCounter {
public:
    explicit AtomicCounter(std::int64_t initial = 0) : m_value(initial) {}

    AtomicCounter(const AtomicCounter&) = delete;
    AtomicCounter& operator=(const AtomicCounter&) = delete;

    // Adds one and returns the new value.
    std::int64_t increment() { return m_value.fetch_add(1) + 1; }
    // Subtracts one and returns the new value.
    std::int64_t decrement() { return m_value.fetch_sub(1) - 1; }
    std::int64_t get() const { return m_value.load(); }
    void set(std::int64_t value) { m_value.store(value); }

private:
    std::atomic<std::int64_t> m_value;
};

}  // namespace platform
