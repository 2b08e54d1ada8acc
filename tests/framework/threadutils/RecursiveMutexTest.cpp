#include "framework/threadutils/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>

#include "framework/threadutils/Exception.h"
#include "framework/threadutils/ScopedMutex.h"
#include "framework/threadutils/Thread.h"
#include "tests/framework/threadutils/Eventually.h"

using namespace threadUtilsNs;
using threadutils_test::eventually;

namespace {

struct Contender {
    RecursiveMutex* mutex;
    std::atomic<bool> waiting{false};
    std::atomic<bool> got_it{false};
};

void take_once(void* arg) {
    auto* c = static_cast<Contender*>(arg);
    c->waiting = true;
    lock_mutex(c->mutex);
    c->got_it = true;
    unlock_mutex(c->mutex);
}

// The owner holds the mutex three times over; yielding frees it completely so
// that another thread takes it during the sleep, and afterwards the owner
// still needs three unlocks.
TEST(RecursiveMutex, YieldLetsOthersInAndKeepsTheDepth) {
    RecursiveMutex* m = create_mutex();
    lock_mutex(m);
    lock_mutex(m);
    lock_mutex(m);
    EXPECT_EQ(2, m->depth);

    Contender c;
    c.mutex = m;
    Thread* other = create_thread(take_once, &c);
    ASSERT_TRUE(eventually([&] { return c.waiting.load(); }));
    ASSERT_TRUE(eventually([&] {
        yield_mutex(m, 1);
        return c.got_it.load();
    }));
    EXPECT_TRUE(wait_thread(other));

    EXPECT_EQ(2, m->depth);
    const uint32_t me = m->owner.load();
    EXPECT_NE(0u, me);
    unlock_mutex(m);
    unlock_mutex(m);
    EXPECT_EQ(me, m->owner.load());
    unlock_mutex(m);
    EXPECT_EQ(0u, m->owner.load());
    destroy_mutex(m);
}

struct Counter {
    RecursiveMutex* mutex;
    long value = 0;
    int rounds = 0;
};

void count_nested(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    for (int i = 0; i < c->rounds; ++i) {
        ScopedMutex outer(c->mutex);
        ScopedMutex inner(c->mutex);
        long v = c->value;
        if (i % 64 == 0) {
            yield_mutex(c->mutex, 0);
            v = c->value;  // others may have counted meanwhile
        }
        c->value = v + 1;
    }
}

TEST(RecursiveMutex, ExcludesOtherThreads) {
    Counter counter;
    counter.mutex = create_mutex();
    counter.rounds = 20000;
    Thread* threads[4];
    for (Thread*& t : threads) {
        t = create_thread(count_nested, &counter);
    }
    wait_all_thread(threads, 4);
    EXPECT_EQ(4 * 20000L, counter.value);
    EXPECT_EQ(0u, counter.mutex->owner.load());
    destroy_mutex(counter.mutex);
}

// Unlocks that nobody waits for leave the event alone: no system call, and no
// stale set that would send the next contended locker round once for
// nothing. A thread that does wait is counted and woken by the unlock.
TEST(RecursiveMutex, OnlyAnUnlockWithAWaiterSetsTheEvent) {
    RecursiveMutex* m = create_mutex();
    for (int i = 0; i < 1000; ++i) {
        lock_mutex(m);
        lock_mutex(m);
        unlock_mutex(m);
        unlock_mutex(m);
    }
    EXPECT_EQ(0u, m->event.count());
    EXPECT_EQ(0u, m->waiters.load());

    lock_mutex(m);
    Contender c;
    c.mutex = m;
    Thread* other = create_thread(take_once, &c);
    ASSERT_TRUE(eventually([&] { return m->waiters.load() == 1; }));
    EXPECT_FALSE(c.got_it.load());
    unlock_mutex(m);
    ASSERT_TRUE(eventually([&] { return c.got_it.load(); }));
    EXPECT_TRUE(wait_thread(other));
    EXPECT_EQ(0u, m->waiters.load());
    EXPECT_EQ(0u, m->owner.load());
    destroy_mutex(m);
}

TEST(RecursiveMutex, ScopedMutexWithoutMutexDoesNothingAndMissingMutexThrows) {
    { ScopedMutex none(nullptr); }
    try {
        lock_mutex(nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        std::string text;
        e.get(&text);
        EXPECT_EQ("lock_mutex: wait failure", text);
    }
}

}  // namespace
