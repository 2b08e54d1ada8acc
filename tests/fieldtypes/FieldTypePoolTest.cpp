/*
 * Checks FieldTypePool_T, a fixed-size pool that lends FieldItem slots from a free list and takes
 * them back. A fresh pool lends its slots in array order and returns null once all are lent. The
 * slot returned last is lent next, and get_field with an address binds the lent field to that
 * address. CountedFieldType counts live instances in a static atomic, so the tests can see that
 * the pool creates get_pool_size() objects up front and deletes every one of them, lent or not. A
 * threaded test checks that concurrent borrowing never hands one slot to two holders.
 */
#include "fieldtypes/FieldTypePool.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/FieldTypePool_T.h"
#include "fieldtypes/Int32FieldType.h"

namespace {

using QOR_NAMESPACE::BaseFieldType;
using QOR_NAMESPACE::FieldItem;
using QOR_NAMESPACE::FieldTypePool_T;

// Counts live objects, to see what a pool creates and deletes.
class CountedFieldType : public BaseFieldType {
public:
    // Raised by every constructor and lowered by every destructor; it is shared by all tests, so
    // each one expects it back at 0 once its pool's scope ends.
    static std::atomic<int> live;
    CountedFieldType() : BaseFieldType(E_HVN_TYPE_INT32) { ++live; }
    ~CountedFieldType() override { --live; }
    // Conversion stubs: only construction and destruction matter here, so reading always succeeds
    // and writing produces zero bytes.
    bool xml_to_znqb(const pugi::xml_node*, uint64_t*) override { return true; }
    uint32_t znqb_to_xml(unsigned char*, uint32_t) const override { return 0; }
};
std::atomic<int> CountedFieldType::live{0};

TEST(FieldTypePool, LendsFiveThenNullAndReusesTheSlotReturnedLast) {
    FieldTypePool_T<QOR_NAMESPACE::Int32FieldType> pool(5);
    ASSERT_EQ(pool.get_pool_size(), 5);
    unsigned char value[5][4];
    std::vector<FieldItem*> lent;
    for (int i = 0; i < 5; ++i) {
        FieldItem* item = pool.get_field(value[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->field->get_address(), value[i]);
        EXPECT_EQ(item->field->get_type(), E_HVN_TYPE_INT32);
        lent.push_back(item);
    }
    // A fresh pool lends slot 0 first, then 1, ...
    for (int i = 1; i < 5; ++i) {
        // Slots are contiguous FieldItem entries, so the offset from slot 0 gives each lent slot's
        // index.
        EXPECT_EQ(lent[i], lent[0] + i);
    }
    // With all five lent, both get_field overloads report exhaustion as null instead of growing
    // the pool.
    EXPECT_EQ(pool.get_field(value[0]), nullptr);
    EXPECT_EQ(pool.get_field(), nullptr);
    pool.return_field(lent[2]);
    // A null return is tolerated and adds nothing to the free list; the next two calls lend
    // lent[2] and then null, not a null slot.
    pool.return_field(nullptr);
    FieldItem* again = pool.get_field(value[4]);
    // The slot returned last is lent first, and it is rebound to value[4] instead of keeping
    // value[2].
    EXPECT_EQ(again, lent[2]);
    EXPECT_EQ(again->field->get_address(), value[4]);
    EXPECT_EQ(pool.get_field(value[0]), nullptr);
}

TEST(FieldTypePool, SizeLimits) {
    struct Case {
        uint16_t requested;
        uint16_t size;
    } cases[] = {{0, 0}, {1, 1}, {511, 511}, {512, 0}, {600, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        {
            FieldTypePool_T<CountedFieldType> pool(c.requested);
            EXPECT_EQ(pool.get_pool_size(), c.size);
            // live matching the size shows that every slot's object is built in the constructor,
            // not when it is first lent.
            EXPECT_EQ(CountedFieldType::live.load(), c.size);
            if (c.size == 0) {
                EXPECT_EQ(pool.get_field(), nullptr);
            }
        }
        EXPECT_EQ(CountedFieldType::live.load(), 0);
    }
}

TEST(FieldTypePool, DestroyingDeletesLentObjectsToo) {
    {
        // Two of the three slots are still lent when the pool goes out of scope; live falling to 0
        // shows the destructor deletes them too, so no item may be used after its pool is gone.
        FieldTypePool_T<CountedFieldType> pool(3);
        ASSERT_NE(pool.get_field(), nullptr);
        ASSERT_NE(pool.get_field(), nullptr);
        EXPECT_EQ(CountedFieldType::live.load(), 3);
    }
    EXPECT_EQ(CountedFieldType::live.load(), 0);
}

TEST(FieldTypePool, BorrowAndReturnFromSeveralThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // Eight threads share five slots. Each thread rebinds the lent field to its own stack variable
    // on every borrow.
    FieldTypePool_T<QOR_NAMESPACE::Int32FieldType> pool(5);
    std::atomic<int> in_use{0};
    std::atomic<int> max_in_use{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int32_t value = 0;
            for (int i = 0; i < kRounds; ++i) {
                FieldItem* item = pool.get_field(reinterpret_cast<unsigned char*>(&value));
                if (item == nullptr) {
                    // Exhaustion is expected under contention; the round simply counts as skipped.
                    continue;  // all five lent at this moment
                }
                int now = ++in_use;
                int seen = max_in_use.load();
                // Lock-free running maximum: compare_exchange_weak reloads seen on failure, so the
                // loop ends once max_in_use is at least now.
                while (now > seen && !max_in_use.compare_exchange_weak(seen, now)) {
                }
                // The object is ours alone while lent: bind, write, read back.
                auto* field = static_cast<QOR_NAMESPACE::Int32FieldType*>(item->field);
                *field = t * kRounds + i;
                // If another thread held the same slot, its rebind or write could show up here as
                // a wrong address or a wrong value.
                if (field->get_address() != reinterpret_cast<unsigned char*>(&value) ||
                    value != t * kRounds + i) {
                    failed = true;
                }
                // in_use is lowered before the return, so its peak never counts a slot that is
                // already back in the pool.
                --in_use;
                pool.return_field(item);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed.load());
    // in_use counts holders across all threads, so a peak above 5 would mean one slot was lent
    // twice at once.
    EXPECT_LE(max_in_use.load(), 5);
    // Every slot is back on the free list exactly once.
    std::set<FieldItem*> slots;
    // After all threads have joined, five distinct non-null items followed by null show that no
    // slot was lost or duplicated.
    for (int i = 0; i < 5; ++i) {
        FieldItem* item = pool.get_field();
        ASSERT_NE(item, nullptr);
        slots.insert(item);
    }
    EXPECT_EQ(slots.size(), 5u);
    EXPECT_EQ(pool.get_field(), nullptr);
}

}  // namespace
