/*
 * Checks SmartPointer's reference counting by watching when ReferenceCounted objects get deleted.
 * Each Tracked object bumps a counter the test owns from its destructor, so a test can assert how
 * many deletions have happened after each handle operation. The cases cover null handles,
 * self-assignment, replacing the held object, base and derived conversion, moves and concurrent
 * copies.
 */
#include "framework/SmartPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/ReferenceCounted.h"

namespace {

using ONX::ReferenceCounted;
using ONX::SmartPointer;

// Counts its own deletions.
class Tracked : public ReferenceCounted {
public:
    // The counter must outlive the object, because the destructor writes through it.
    explicit Tracked(int* deleted) : m_deleted(deleted) {}
    ~Tracked() override { ++*m_deleted; }

    // Lets one Tracked keep the next alive, forming the chain that
    // AssigningWhatTheOldObjectKeepsAlive replaces link by link.
    SmartPointer<Tracked> next;

private:
    int* m_deleted;
};

// The extra field lets ConvertedHandlesShareTheCount see that a downcast handle reaches the real
// Derived object.
class Derived : public Tracked {
public:
    using Tracked::Tracked;
    int value = 7;
};

TEST(SmartPointerTest, NullChangesNothing) {
    SmartPointer<Tracked> a;
    SmartPointer<Tracked> b(nullptr);
    SmartPointer<Tracked> c(a);
    a = b;
    c = nullptr;
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(static_cast<Tracked*>(c), nullptr);
}

TEST(SmartPointerTest, LastHandleDeletes) {
    int deleted = 0;
    {
        SmartPointer<Tracked> first(new Tracked(&deleted));
        {
            SmartPointer<Tracked> second(first);
            EXPECT_EQ(second.get(), first.get());
        }
        EXPECT_EQ(deleted, 0) << "one handle is left";
        // Assigning the pointer already held must not release before acquiring, or the count would
        // hit zero and delete the object.
        first = first.get();  // the pointer it holds: no change
        const SmartPointer<Tracked>& same = first;
        // Self copy-assignment, the same hazard for the copy operator.
        first = same;
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(SmartPointerTest, ObjectNeverHandedOverStaysAlive) {
    int deleted = 0;
    // Never given to a handle, so only the delete below destroys it; the count after the block is
    // 1, not 2.
    Tracked* loose = new Tracked(&deleted);
    { SmartPointer<Tracked> other(new Tracked(&deleted)); }
    EXPECT_EQ(deleted, 1) << "handed over and released: deleted at once";
    delete loose;
}

TEST(SmartPointerTest, AssigningAnotherObjectReleasesTheOld) {
    int deleted_a = 0;
    int deleted_b = 0;
    SmartPointer<Tracked> p(new Tracked(&deleted_a));
    p = new Tracked(&deleted_b);
    EXPECT_EQ(deleted_a, 1);
    EXPECT_EQ(deleted_b, 0);
    SmartPointer<Tracked> q;
    q = p;
    p = nullptr;
    EXPECT_EQ(deleted_b, 0);
    q = SmartPointer<Tracked>();
    EXPECT_EQ(deleted_b, 1);
}

// The new object is kept alive only through the object being replaced.
TEST(SmartPointerTest, AssigningWhatTheOldObjectKeepsAlive) {
    int deleted = 0;
    SmartPointer<Tracked> head(new Tracked(&deleted));
    head->next = new Tracked(&deleted);
    head->next->next = new Tracked(&deleted);

    // The old head holds the only reference to its next, so the new reference must be taken before
    // the old object is released.
    head = head->next;  // copy assignment from a member of the old head
    EXPECT_EQ(deleted, 1);
    head = head->next.get();  // raw pointer assignment, same situation
    EXPECT_EQ(deleted, 2);
    // Two links are gone, so head is the third object, whose next was never set.
    ASSERT_NE(head.get(), nullptr);
    EXPECT_EQ(head->next.get(), nullptr);
    head = nullptr;
    EXPECT_EQ(deleted, 3);
}

TEST(SmartPointerTest, ConvertedHandlesShareTheCount) {
    int deleted = 0;
    SmartPointer<Tracked> base(new Derived(&deleted));
    // A Derived handle built from a base handle; the count lives in the object, so every handle
    // type shares it.
    SmartPointer<Derived> derived(base);
    EXPECT_EQ(derived->value, 7);
    base = nullptr;
    EXPECT_EQ(deleted, 0);
    SmartPointer<Tracked> back(derived);
    derived = nullptr;
    EXPECT_EQ(deleted, 0);
    back = nullptr;
    EXPECT_EQ(deleted, 1);
}

TEST(SmartPointerTest, MovesTransferTheReference) {
    int deleted = 0;
    SmartPointer<Tracked> a(new Tracked(&deleted));
    SmartPointer<Tracked> b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    SmartPointer<Tracked> c(new Tracked(&deleted));
    c = std::move(b);
    EXPECT_EQ(deleted, 1) << "c's first object";
    EXPECT_EQ(b.get(), nullptr);
    SmartPointer<Tracked>& alias = c;
    // Self move-assignment must keep the object rather than release it.
    c = std::move(alias);
    EXPECT_EQ(deleted, 1);
    c = SmartPointer<Tracked>();
    EXPECT_EQ(deleted, 2);
}

// Handles to one object copied and dropped on many threads: the object is
// deleted once, by the last release.
TEST(SmartPointerTest, SharedAcrossThreads) {
    std::atomic<int> deleted_count{0};
    struct Shared : ReferenceCounted {
        std::atomic<int>* deleted;
        explicit Shared(std::atomic<int>* d) : deleted(d) {}
        ~Shared() override { ++*deleted; }
    };
    SmartPointer<Shared> root(new Shared(&deleted_count));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread captures its own copy by value, so the object stays referenced while the
        // loops add and drop references.
        threads.emplace_back([copy = root] {
            for (int i = 0; i < 20000; ++i) {
                SmartPointer<Shared> a(copy);
                SmartPointer<Shared> b;
                b = a;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // After join the threads' copies are gone, so root holds the last reference and clearing it
    // deletes once.
    EXPECT_EQ(deleted_count.load(), 0);
    root = nullptr;
    EXPECT_EQ(deleted_count.load(), 1);
}

}  // namespace
