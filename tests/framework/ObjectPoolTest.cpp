/*
 * Exercises ObjectPool, an allocator of fixed-size elements, through its allocate and release pair
 * and its element_size, block_capacity and block_count accessors. Each test builds its own pool,
 * except the Pooled class, whose static pool serves its operator new and delete. Requests up to
 * the pool's class size come from blocks opened only on demand and are handed back
 * last-released-first. Larger requests take memory that never joins the free list and leave the
 * block count alone. The cases cover the layout arithmetic, reuse order, oversize and
 * derived-class requests, a heap-sourced pool and use from four threads at once.
 */
#include "framework/ObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

using Source = ObjectPool::Source;

// One row of the layout table: the size the pool is built for, the rounded element size, the bytes
// a block offers, and how many elements fit in one block.
struct LayoutCase {
    std::size_t class_size;
    std::size_t element_size;
    std::size_t capacity;
    // per_block is capacity divided by element_size, rounded down: 4048 / 104 gives 38, and 8144 /
    // 4056 gives 2.
    std::size_t per_block;
};

// Block layout with 4,096-byte pages.
const LayoutCase kLayouts[] = {
    {96, 96, 4048, 42},    {192, 192, 4048, 21},  {100, 104, 4048, 38},  {1, 8, 4048, 506},
    {4048, 4048, 4048, 1}, {4049, 4056, 8144, 2}, {5000, 5000, 8144, 1}, {9000, 9000, 12240, 1},
};

// Fills exactly one block, then checks that one more allocation opens a second block and that
// every element can be written in full.
TEST(ObjectPoolTest, BlockLayout) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.class_size);
        // Class sizes round up to a multiple of 8 (100 to 104, 1 to 8, 4049 to 4056). Sizes above
        // 4048 get capacities of 8144 and 12240, one page more at each step.
        ObjectPool pool(c.class_size, Source::pool, 4096);
        EXPECT_EQ(pool.element_size(), c.element_size);
        EXPECT_EQ(pool.block_capacity(), c.capacity);
        EXPECT_EQ(pool.block_count(), 0u) << "no block before the first allocation";

        std::vector<char*> got;
        for (std::size_t i = 0; i < c.per_block; ++i) {
            got.push_back(static_cast<char*>(pool.allocate(c.class_size)));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(got.back()) % 8, 0u);
            if (i > 0) {
                // Consecutive allocations from a fresh block lie exactly one element apart.
                EXPECT_EQ(got[i] - got[i - 1], static_cast<std::ptrdiff_t>(c.element_size));
            }
        }
        EXPECT_EQ(pool.block_count(), 1u);
        char* next = static_cast<char*>(pool.allocate(c.class_size));
        EXPECT_EQ(pool.block_count(), 2u) << "element " << c.per_block + 1 << " opens a block";
        // The extra element comes from the new block, so it is not adjacent to the last element of
        // the full one.
        EXPECT_NE(next, got.back() + c.element_size);
        // Every byte of every element is usable.
        got.push_back(next);
        for (char* p : got) {
            std::fill(p, p + c.element_size, '\x5a');
        }
        // Releases the elements of both blocks so that the pool's free list holds them all before
        // the pool is destroyed.
        for (char* p : got) {
            pool.release(p, c.class_size);
        }
    }
}

// Releasing a and then b means the next two allocations return b first and then a, with no second
// block opened.
TEST(ObjectPoolTest, LastReleasedIsReusedFirst) {
    ObjectPool pool(64, Source::pool);
    void* a = pool.allocate(64);
    void* b = pool.allocate(64);
    pool.release(a, 64);
    pool.release(b, 64);
    EXPECT_EQ(pool.allocate(64), b);
    EXPECT_EQ(pool.allocate(64), a);
    EXPECT_EQ(pool.block_count(), 1u);
}

// A request one byte over the class size does not come from a block: the block count stays at the
// one block opened for the pooled element.
TEST(ObjectPoolTest, OversizeRequestGoesToTheHeap) {
    ObjectPool pool(64, Source::pool);
    void* pooled = pool.allocate(64);
    void* big = pool.allocate(65);
    std::fill(static_cast<char*>(big), static_cast<char*>(big) + 65, '\x11');
    EXPECT_EQ(pool.block_count(), 1u);
    pool.release(big, 65);
    EXPECT_NE(pool.allocate(64), big) << "the heap's memory never joins the free list";
    pool.release(pooled, 64);
}

// A pool built with Source::heap opens no block, even for a request that fits its class size.
TEST(ObjectPoolTest, HeapSourceTakesNoBlocks) {
    ObjectPool pool(64, Source::heap);
    void* a = pool.allocate(64);
    pool.release(a, 64);
    EXPECT_EQ(pool.block_count(), 0u);
}

// A pooled class and a larger class derived from it without a pool of its
// own, deleted through the base.
class Pooled {
public:
    virtual ~Pooled() = default;
    // Every size reaches the pool, including sizeof(Bigger) when a Bigger is created, because
    // Bigger inherits these operators.
    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    // With a virtual destructor, deleting through a Pooled pointer passes the size of the dynamic
    // type, so releasing a Bigger hands over sizeof(Bigger).
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }
    static ObjectPool s_pool;
    char data[40] = {};
};
// The pool's class size is sizeof(Pooled), so any request for a Bigger exceeds it.
ObjectPool Pooled::s_pool(sizeof(Pooled), Source::pool);

class Bigger : public Pooled {
public:
    char more[200];
    Bigger() { std::fill(more, more + sizeof more, '\x7f'); }
};

TEST(ObjectPoolTest, DerivedClassWithoutItsOwnPool) {
    Pooled* small = new Pooled;
    // sizeof(Bigger) exceeds the pool's class size, so this takes the oversize path.
    Pooled* big = new Bigger;
    const std::size_t blocks = Pooled::s_pool.block_count();
    delete small;
    Pooled* again = new Pooled;
    // The freed Pooled element is the first one reused.
    EXPECT_EQ(again, small);
    delete big;
    delete again;
    // Deleting the Bigger with its own larger size releases it on the oversize path, leaving the
    // block count as it was before the deletes.
    EXPECT_EQ(Pooled::s_pool.block_count(), blocks);
}

// Four threads each run 2000 rounds of eight allocations. Each thread stamps its elements with its
// own index and checks them before releasing them, so any element handed to two threads at once
// shows up as a clash.
TEST(ObjectPoolTest, ThreadsNeverShareAnElement) {
    ObjectPool pool(sizeof(std::uint64_t) * 4, Source::pool);
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint64_t*> held;
            for (int round = 0; round < 2000; ++round) {
                for (int i = 0; i < 8; ++i) {
                    auto* p = static_cast<std::uint64_t*>(pool.allocate(32));
                    // All four 64-bit words of the 32-byte element are written, covering the whole
                    // element.
                    std::fill(p, p + 4, static_cast<std::uint64_t>(t));
                    held.push_back(p);
                }
                for (std::uint64_t* p : held) {
                    // A word that differs from t means another thread wrote into this element
                    // while this thread held it.
                    if (std::any_of(p, p + 4,
                                    [t](std::uint64_t v) { return v != std::uint64_t(t); })) {
                        ++clashes;
                    }
                    pool.release(p, 32);
                }
                held.clear();
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(clashes.load(), 0);
}

}  // namespace
