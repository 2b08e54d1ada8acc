/*
 * Tests ONX::RWLock through its direct calls and through the ReadLockGuard and WriteLockGuard
 * scopes. Gate is a one-shot signal with a deadline. Reader holds a read lock on its own thread
 * between two Gates. try_write_elsewhere probes the lock from a fresh thread, so a hold by the
 * calling thread counts like anyone else's. The tests check that a writer waits for every reader,
 * that a reader waits for a writer, that try_write_lock fails under any hold, and that under mixed
 * load no writer ever shares the lock.
 */
#include "framework/RWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/ReadLockGuard.h"
#include "framework/WriteLockGuard.h"

namespace {

using ONX::RWLock;
// Upper bound for every wait, so a lock that never grants fails the test instead of hanging it.
constexpr auto kDeadline = std::chrono::seconds(30);

// A one-shot signal between threads.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Returns false only if the gate was not opened within kDeadline; the predicate also catches
    // an open() that happened before the wait began.
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, kDeadline, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A thread that holds a read lock until told to let go.
class Reader {
public:
    // The thread starts in the initializer and uses both gates at once, which works because
    // members are built in declaration order; m_thread must stay declared after them.
    explicit Reader(RWLock& lock)
        : m_thread([this, &lock] {
              lock.acquire_read_lock();
              m_holding.open();
              m_release.wait();
              lock.release_read_lock();
          }) {}
    // Opening m_release again is harmless after release() and lets a Reader leave scope without an
    // explicit release; the join keeps the thread from outliving the gates it uses.
    ~Reader() {
        m_release.open();
        m_thread.join();
    }
    bool wait_holding() { return m_holding.wait(); }
    void release() { m_release.open(); }

private:
    Gate m_holding;
    Gate m_release;
    std::thread m_thread;
};

// Returns whether another thread could take the write lock right now, giving it back at once on
// success; a probe past the deadline records a failure and then still blocks in get().
bool try_write_elsewhere(RWLock& lock) {
    auto other = std::async(std::launch::async, [&lock] {
        if (!lock.try_write_lock()) {
            return false;
        }
        lock.release_write_lock();
        return true;
    });
    EXPECT_EQ(other.wait_for(kDeadline), std::future_status::ready);
    return other.get();
}

TEST(RWLockTest, WriterWaitsForReaders) {
    RWLock lock;
    Reader first(lock);
    Reader second(lock);
    ASSERT_TRUE(first.wait_holding());
    ASSERT_TRUE(second.wait_holding());

    std::atomic<bool> written{false};
    auto writer = std::async(std::launch::async, [&] {
        WriteLockGuard guard(lock);
        written = true;
    });
    // Both readers hold, so neither the writer task nor this probe can get in.
    EXPECT_FALSE(lock.try_write_lock());
    first.release();
    // One remaining reader is still enough to keep every writer out.
    EXPECT_FALSE(lock.try_write_lock());
    EXPECT_FALSE(written);
    second.release();
    ASSERT_EQ(writer.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(written);
    // The writer's guard has released, so the lock is free again.
    EXPECT_TRUE(try_write_elsewhere(lock));
}

TEST(RWLockTest, ReaderWaitsForWriter) {
    RWLock lock;
    lock.acquire_write_lock();
    EXPECT_FALSE(try_write_elsewhere(lock));

    std::atomic<bool> read{false};
    auto reader = std::async(std::launch::async, [&] {
        ReadLockGuard guard(lock);
        read = true;
    });
    // The 50 ms wait only shows that the reader did not get in early; it cannot prove it never
    // would.
    EXPECT_NE(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
    EXPECT_FALSE(read);
    lock.release_write_lock();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(read);
}

TEST(RWLockTest, TryWriteLock) {
    RWLock lock;
    ASSERT_TRUE(lock.try_write_lock());
    EXPECT_FALSE(try_write_elsewhere(lock));
    lock.release_write_lock();
    {
        ReadLockGuard guard(lock);
        EXPECT_FALSE(try_write_elsewhere(lock));
    }
    EXPECT_TRUE(try_write_elsewhere(lock));
}

// Readers and writers mixed: a writer is always alone, readers never meet a
// writer.
TEST(RWLockTest, ExclusionUnderLoad) {
    RWLock lock;
    std::atomic<int> readers_in{0};
    std::atomic<int> writers_in{0};
    std::atomic<int> violations{0};
    long shared_value = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Every fourth round of each thread writes, staggered by t: 2000 rounds give each
                // thread 500 writes, so 4 threads make 2000, the total the final check expects.
                if ((i + t) % 4 == 0) {
                    WriteLockGuard guard(lock);
                    // fetch_add returns the count before this writer, so any nonzero value, or any
                    // reader inside, means two holders at once.
                    if (writers_in.fetch_add(1) != 0 || readers_in.load() != 0) {
                        ++violations;
                    }
                    shared_value = shared_value + 1;
                    writers_in.fetch_sub(1);
                } else {
                    ReadLockGuard guard(lock);
                    readers_in.fetch_add(1);
                    if (writers_in.load() != 0) {
                        ++violations;
                    }
                    // The volatile read makes each reader really touch the value that writers
                    // change.
                    volatile long seen = shared_value;
                    (void)seen;
                    readers_in.fetch_sub(1);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(shared_value, kThreads * kRounds / 4);
}

}  // namespace
