/*
 * Tests BlockingQueue: a bounded FIFO of void* items with create_queue, put_queue, get_queue and
 * destroy_queue. put_queue blocks while the queue is full. A blocked producer is woken once takes
 * bring the size down to the low-water mark. get_queue waits up to a timeout in milliseconds and
 * returns null if the wait runs out. Producers and consumers run on threads from create_thread and
 * are joined with wait_thread or wait_all_thread. Argument structs such as Put, Producer and
 * Consumer are passed to these threads through a void pointer.
 */
#include "framework/threadutils/BlockingQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/threadutils/Exception.h"
#include "framework/threadutils/Thread.h"
#include "tests/framework/threadutils/Eventually.h"

using namespace threadUtilsNs;
using threadutils_test::elapsed_ms;
using threadutils_test::eventually;

namespace {

// Items are integers cast to pointers; 0 is null, which ManyProducersAndConsumersLoseNothing uses
// to stop, so real items start at 1.
void* item(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Reads the queue's own counter under its lock, so the value is consistent while a producer thread
// changes it.
uint32_t waiting_producers(BlockingQueue* q) {
    q->lock.lock();
    uint32_t n = q->waiting_producers;
    q->lock.unlock();
    return n;
}

struct Put {
    BlockingQueue* queue;
    void* item;
};

void put_one(void* arg) {
    auto* p = static_cast<Put*>(arg);
    put_queue(p->queue, p->item);
}

TEST(BlockingQueue, IsFirstInFirstOut) {
    BlockingQueue* q = create_queue(1000);
    // 666 is 1000 * 2 / 3 in integer arithmetic; each case in
    // BlockedProducerWakesAtTheLowWaterMark fits the same rule.
    EXPECT_EQ(666u, q->low_water_mark);
    for (uintptr_t i = 1; i <= 5; ++i) {
        put_queue(q, item(i));
    }
    EXPECT_EQ(5u, queue_size(q));
    for (uintptr_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(item(i), get_queue(q, 0));
    }
    EXPECT_EQ(0u, queue_size(q));
    destroy_queue(q);
}

TEST(BlockingQueue, ZeroMaximumIsRefused) {
    try {
        create_queue(0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        std::string text;
        // get returns a code of 0 here and fills text with the message.
        EXPECT_EQ(0, e.get(&text));
        EXPECT_EQ("create_queue, invalid max size", text);
    }
}

// A producer blocked on a full queue is woken by the take that brings the
// queue down to the low-water mark, and not before.
TEST(BlockingQueue, BlockedProducerWakesAtTheLowWaterMark) {
    struct Case {
        uint32_t maximum;
        uint32_t takes_until_wake;
    };
    // Trace for {6, 2}: the mark is 4; after one take the size is 5 and the producer still waits;
    // the second take leaves 4 and wakes it.
    const Case cases[] = {{3, 1}, {1, 1}, {6, 2}, {1000, 334}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        BlockingQueue* q = create_queue(c.maximum);
        for (uintptr_t i = 1; i <= c.maximum; ++i) {
            put_queue(q, item(i));
        }
        Put put{q, item(9999)};
        Thread* producer = create_thread(put_one, &put);
        // Waits until the producer is really blocked; otherwise the takes could run before it
        // waits, and the wake would go untested.
        ASSERT_TRUE(eventually([&] { return waiting_producers(q) == 1; }));
        for (uint32_t take = 1; take <= c.takes_until_wake; ++take) {
            EXPECT_EQ(item(take), get_queue(q, 0));
            // This is checked at once after get_queue returns, so the count must already be 0 when
            // the waking take comes back.
            EXPECT_EQ(take == c.takes_until_wake ? 0u : 1u, waiting_producers(q)) << take;
        }
        EXPECT_TRUE(wait_thread(producer));
        const uint32_t left = c.maximum - c.takes_until_wake;
        // The remaining original items plus the formerly blocked one.
        ASSERT_EQ(left + 1, queue_size(q));
        for (uint32_t i = 0; i < left; ++i) {
            EXPECT_EQ(item(c.takes_until_wake + 1 + i), get_queue(q, 0));
        }
        // The blocked item comes last, behind every item that was put before it.
        EXPECT_EQ(item(9999), get_queue(q, 0));
        destroy_queue(q);
    }
}

TEST(BlockingQueue, ConsumerTimeOutThenLaterItems) {
    BlockingQueue* q = create_queue(10);
    auto start = std::chrono::steady_clock::now();
    // No item: the wait lasts the full 10 ms and gives null.
    EXPECT_EQ(nullptr, get_queue(q, 10));
    EXPECT_GE(elapsed_ms(start), 10);

    // The timed-out consumer stays counted; the put signals for it, and the
    // item is still taken at once.
    put_queue(q, item(1));
    // A timeout of 0 still returns an item that is already there.
    EXPECT_EQ(item(1), get_queue(q, 0));

    // The left-over signal does not end a later wait early.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, get_queue(q, 50));
    EXPECT_GE(elapsed_ms(start), 50);
    destroy_queue(q);
}

struct Consumer {
    BlockingQueue* queue;
    std::vector<uintptr_t> got;
};

void consume_until_zero(void* arg) {
    auto* c = static_cast<Consumer*>(arg);
    for (;;) {
        // kInfinite makes the consumer wait until an item or the null stop item arrives.
        auto v = reinterpret_cast<uintptr_t>(get_queue(c->queue, kInfinite));
        if (v == 0) {
            return;
        }
        c->got.push_back(v);
    }
}

struct Producer {
    BlockingQueue* queue;
    uintptr_t first;
    uintptr_t count;
};

void produce_range(void* arg) {
    auto* p = static_cast<Producer*>(arg);
    for (uintptr_t i = 0; i < p->count; ++i) {
        put_queue(p->queue, item(p->first + i));
    }
}

// Many producers and consumers on a small queue: every item arrives exactly
// once, and each producer's items arrive in order.
TEST(BlockingQueue, ManyProducersAndConsumersLoseNothing) {
    const uintptr_t kPerProducer = 5000;
    const int kProducers = 4;
    const int kConsumers = 3;
    BlockingQueue* q = create_queue(4);
    std::vector<Producer> producers(kProducers);
    std::vector<Consumer> consumers(kConsumers);
    std::vector<Thread*> threads;
    for (int i = 0; i < kConsumers; ++i) {
        consumers[i].queue = q;
        threads.push_back(create_thread(consume_until_zero, &consumers[i]));
    }
    std::vector<Thread*> producer_threads;
    for (int i = 0; i < kProducers; ++i) {
        // Each producer's values start 50000 apart: producer 0 puts 1..5000, producer 1 puts
        // 50001..55000, and so on.
        producers[i] = Producer{q, 1 + i * kPerProducer * 10, kPerProducer};
        producer_threads.push_back(create_thread(produce_range, &producers[i]));
    }
    // Stop items are put only after every producer has finished, so in FIFO order they follow all
    // real items and no consumer stops early.
    wait_all_thread(producer_threads.data(), kProducers);
    // A null item tells a consumer to stop (this test's own convention).
    for (int i = 0; i < kConsumers; ++i) {
        put_queue(q, nullptr);
    }
    wait_all_thread(threads.data(), kConsumers);

    size_t total = 0;
    std::vector<int> seen(kProducers * kPerProducer, 0);
    for (const Consumer& c : consumers) {
        total += c.got.size();
        std::vector<uintptr_t> last_here(kProducers, 0);
        for (uintptr_t v : c.got) {
            // Decoding example: v = 50003 gives producer 50002 / 50000 = 1 and index 2.
            uintptr_t producer = (v - 1) / (kPerProducer * 10);
            uintptr_t index = (v - 1) % (kPerProducer * 10);
            ASSERT_LT(producer, static_cast<uintptr_t>(kProducers));
            ASSERT_LT(index, kPerProducer);
            ++seen[producer * kPerProducer + index];
            // Within one consumer, each producer's values must rise, because each producer puts
            // its items in order.
            EXPECT_TRUE(last_here[producer] == 0 || v > last_here[producer]);
            last_here[producer] = v;
        }
    }
    EXPECT_EQ(static_cast<size_t>(kProducers * kPerProducer), total);
    for (int n : seen) {
        // Each of the 20000 items was taken exactly once, none lost or duplicated.
        ASSERT_EQ(1, n);
    }
    destroy_queue(q);
}

}  // namespace
