/*
 * Tests ONX::Mutex as a recursive lock and MutexGuard as a holder tied to a scope. free_for_others
 * has a second thread call try_lock and unlock at once if that succeeds. Each check therefore
 * shows whether the mutex is held without blocking the calling thread.
 */
#include "framework/Mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/MutexGuard.h"

namespace {

using ONX::Mutex;

// Whether another thread can take the mutex now (it gives it back at once).
bool free_for_others(Mutex& mutex) {
    auto other = std::async(std::launch::async, [&mutex] {
        if (!mutex.try_lock()) {
            return false;
        }
        mutex.unlock();
        return true;
    });
    // A try_lock that does not return within 30 seconds is reported as a failure and counted as
    // not free.
    if (other.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "try_lock waited";
        return false;
    }
    return other.get();
}

TEST(MutexTest, RecursiveForTheHolder) {
    Mutex mutex;
    EXPECT_TRUE(free_for_others(mutex));
    mutex.lock();
    mutex.lock();
    // try_lock by the holder succeeds and adds a third hold, so three unlocks are needed: after
    // two the mutex is still taken.
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_FALSE(free_for_others(mutex));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(free_for_others(mutex));
    mutex.unlock();
    EXPECT_TRUE(free_for_others(mutex));
}

TEST(MutexTest, GuardReleasesWhenLeftByAnException) {
    Mutex mutex;
    try {
        MutexGuard guard(mutex);
        EXPECT_FALSE(free_for_others(mutex));
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(free_for_others(mutex));
}

TEST(MutexTest, GuardsSerialiseThreads) {
    Mutex mutex;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                MutexGuard guard(mutex);
                MutexGuard again(mutex);  // recursion inside a guarded block
                // This read and write are not atomic, so the total reaches 4 × 50000 = 200000 only
                // if the guards keep the threads from interleaving.
                counter = counter + 1;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
