/*
 * Wraps platform::Semaphore in functions that check their arguments and report failures by
 * throwing Exception. The waits are delegated to wait, wait_any and wait_all. A negative index
 * from wait_any is treated as the end of the time-out.
 */
#include "framework/threadutils/Semaphore.h"

#include <errno.h>

#include <algorithm>
#include <new>

#include "framework/threadutils/Exception.h"

namespace threadUtilsNs {

namespace {

// A set is usable only when it is non-null, non-empty and holds no null entry.
bool valid_set(Semaphore* const* semaphores, uint32_t count) {
    return semaphores != nullptr && count > 0 &&
           std::find(semaphores, semaphores + count, nullptr) == semaphores + count;
}

}  // namespace

Semaphore* create_semaphore() {
    Semaphore* semaphore = new (std::nothrow) Semaphore(0, Semaphore::kDefaultMaximum);
    if (semaphore == nullptr) {
        throw Exception("create_semaphore: creation failure", ENOMEM);
    }
    return semaphore;
}

bool get_semaphore(Semaphore* semaphore, uint32_t timeout_ms) {
    if (semaphore == nullptr) {
        throw Exception("get_semaphore: failed", EINVAL);
    }
    return semaphore->wait(timeout_ms);
}

bool release_semaphore(Semaphore* semaphore) {
    // A null semaphore yields false without posting anything.
    return semaphore != nullptr && semaphore->post();
}

uint32_t get_any_semaphore(Semaphore* const* semaphores, uint32_t count, uint32_t timeout_ms) {
    if (!valid_set(semaphores, count)) {
        throw Exception("get_any_semaphore: error", EINVAL);
    }
    int index = Semaphore::wait_any(semaphores, count, timeout_ms);
    if (index >= 0) {
        return static_cast<uint32_t>(index);
    }
    // An infinite wait that still returns no index is treated as an error rather than a time-out,
    // so it throws instead of returning kWaitTimeout.
    if (timeout_ms == kInfinite) {
        throw Exception("get_any_semaphore: error (timeout)", ETIMEDOUT);
    }
    return kWaitTimeout;
}

void get_all_semaphore(Semaphore* const* semaphores, uint32_t count) {
    bool ok = valid_set(semaphores, count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        // Each entry is searched for among the later entries, so the check is quadratic in count.
        // For {a, b, a}, the search from index 0 finds a again and fails.
        ok = std::find(semaphores + i + 1, semaphores + count, semaphores[i]) == semaphores + count;
    }
    if (!ok || !Semaphore::wait_all(semaphores, count, kInfinite)) {
        throw Exception("get_all_semaphore: error", EINVAL);
    }
}

bool close_semaphore(Semaphore* semaphore) {
    if (semaphore == nullptr) {
        return false;
    }
    delete semaphore;
    return true;
}

}  // namespace threadUtilsNs
