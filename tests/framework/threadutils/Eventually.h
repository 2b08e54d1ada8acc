/*
 * Test helpers for waiting on other threads: eventually polls a condition every millisecond until
 * it holds or a deadline passes, and elapsed_ms measures steady-clock time since a given point.
 */
#pragma once

#include <chrono>

#include "platform/Thread.h"

namespace threadutils_test {

// Polls cond until it holds or the (generous) deadline has passed.
template <typename Cond>
bool eventually(Cond cond, int timeout_ms = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero timeout.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        platform::Thread::sleep_ms(1);
    }
    return true;
}

inline long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since)
                                 .count());
}

}  // namespace threadutils_test
