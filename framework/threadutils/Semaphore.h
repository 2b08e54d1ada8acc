#pragma once

#include <cstdint>

#include "platform/Semaphore.h"

namespace threadUtilsNs {

// Counting semaphores that start at 0 with the maximum count 2,147,483,647.
typedef platform::Semaphore Semaphore;

// A time-out that never ends.
const uint32_t kInfinite = 0xFFFFFFFFu;
// What get_any_semaphore returns when a finite time-out has passed.
const uint32_t kWaitTimeout = 258;

// Throws Exception "create_semaphore: creation failure".
Semaphore* create_semaphore();

// Takes one count, waiting at most timeout_ms. Returns false on time-out.
// Throws Exception "get_semaphore: failed" for a missing semaphore.
bool get_semaphore(Semaphore* semaphore, uint32_t timeout_ms = kInfinite);

// Raises the count by 1; false when that is not possible.
bool release_semaphore(Semaphore* semaphore);

// Waits until one of semaphores[0..count) can be taken, takes it and returns
// its index; returns kWaitTimeout when a finite time-out has passed. Throws
// Exception "get_any_semaphore: error" for a bad argument.
uint32_t get_any_semaphore(Semaphore* const* semaphores, uint32_t count,
                           uint32_t timeout_ms = kInfinite);

// Waits without limit until all of semaphores[0..count) can be taken together
// and takes them. Throws Exception "get_all_semaphore: error" for a bad
// argument (none, a missing or a repeated semaphore).
void get_all_semaphore(Semaphore* const* semaphores, uint32_t count);

// Frees the semaphore; false for a missing one.
bool close_semaphore(Semaphore* semaphore);

}  // namespace threadUtilsNs
