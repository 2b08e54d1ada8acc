/*
 * Exercises the threadUtilsNs semaphore and thread functions: timed and untimed gets, releases,
 * waiting on any or all of a set, and creating, joining and stopping threads. Failures arrive as
 * Exception objects, whose text message_of reads and whose code get returns. Workers share state
 * with the test only through the pointer passed to create_thread, which each worker casts back to
 * the struct the test passed.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "framework/threadutils/Exception.h"
#include "framework/threadutils/Semaphore.h"
#include "framework/threadutils/Thread.h"
#include "tests/framework/threadutils/Eventually.h"

using namespace threadUtilsNs;
using threadutils_test::elapsed_ms;

namespace {

// Exception::get fills a caller-owned string, so wrapping it lets a test compare the text in one
// expression.
std::string message_of(const Exception& e) {
    std::string text;
    e.get(&text);
    return text;
}

TEST(ThreadUtilsSemaphore, GetReleaseAndTimeOut) {
    Semaphore* s = create_semaphore();
    auto start = std::chrono::steady_clock::now();
    // A fresh semaphore has no count, so this 20 ms get times out, and it must have waited at
    // least that long.
    EXPECT_FALSE(get_semaphore(s, 20));
    EXPECT_GE(elapsed_ms(start), 20);
    // Two releases give a count of two: a zero-timeout get and an untimed get both succeed, then a
    // third get with 0 ms fails at once.
    EXPECT_TRUE(release_semaphore(s));
    EXPECT_TRUE(release_semaphore(s));
    EXPECT_TRUE(get_semaphore(s, 0));
    EXPECT_TRUE(get_semaphore(s));
    EXPECT_FALSE(get_semaphore(s, 0));
    EXPECT_TRUE(close_semaphore(s));
    // Null handles report false here without throwing, unlike get_semaphore on null below.
    EXPECT_FALSE(close_semaphore(nullptr));
    EXPECT_FALSE(release_semaphore(nullptr));
}

TEST(ThreadUtilsSemaphore, GetAnyReturnsIndexOr258) {
    Semaphore* s[3] = {create_semaphore(), create_semaphore(), create_semaphore()};
    // With none released the 10 ms wait returns 258; after a release the index of that semaphore
    // comes back, and the untimed call returns 0 once s[0] is released.
    EXPECT_EQ(258u, get_any_semaphore(s, 3, 10));
    release_semaphore(s[2]);
    EXPECT_EQ(2u, get_any_semaphore(s, 3, 10));
    release_semaphore(s[0]);
    EXPECT_EQ(0u, get_any_semaphore(s, 3));
    for (Semaphore* one : s) {
        close_semaphore(one);
    }
}

void release_all(void* arg) {
    Semaphore** s = static_cast<Semaphore**>(arg);
    for (int i = 0; i < 3; ++i) {
        release_semaphore(s[i]);
    }
}

TEST(ThreadUtilsSemaphore, GetAllWaitsForEveryOne) {
    Semaphore* s[3] = {create_semaphore(), create_semaphore(), create_semaphore()};
    Thread* t = create_thread(release_all, s);
    // Blocks until release_all has released all three; get_all takes one count from each, so none
    // has a count left afterwards.
    get_all_semaphore(s, 3);
    EXPECT_TRUE(wait_thread(t));
    for (Semaphore* one : s) {
        EXPECT_FALSE(get_semaphore(one, 0));
        close_semaphore(one);
    }
}

TEST(ThreadUtilsSemaphore, BadArgumentsThrowTheirMessages) {
    Semaphore* s = create_semaphore();
    // twice lists one semaphore two times and missing has a null second entry; every case in the
    // table is handed missing, whether its call uses it or not.
    Semaphore* twice[2] = {s, s};
    Semaphore* missing[2] = {s, nullptr};
    struct Case {
        const char* what;
        void (*call)(Semaphore**);
        const char* message;
    };
    const Case cases[] = {
        {"get of none", [](Semaphore**) { get_semaphore(nullptr, 0); }, "get_semaphore: failed"},
        {"get_any of none", [](Semaphore** m) { get_any_semaphore(m, 0, 0); },
         "get_any_semaphore: error"},
        {"get_any with a missing one", [](Semaphore** m) { get_any_semaphore(m, 2, 0); },
         "get_any_semaphore: error"},
        {"get_all with a missing one", [](Semaphore** m) { get_all_semaphore(m, 2); },
         "get_all_semaphore: error"},
    };
    // Each call must throw, and both its text and the code EINVAL are checked, with the case's
    // what string marking any failure.
    for (const Case& c : cases) {
        try {
            c.call(missing);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(c.message, message_of(e)) << c.what;
            EXPECT_EQ(EINVAL, e.get()) << c.what;
        }
    }
    try {
        // A semaphore listed twice is refused as well; only its message is checked.
        get_all_semaphore(twice, 2);
        ADD_FAILURE() << "repeated semaphore: no exception";
    } catch (const Exception& e) {
        EXPECT_EQ("get_all_semaphore: error", message_of(e));
    }
    close_semaphore(s);
}

struct Work {
    std::atomic<int> runs{0};
    Semaphore* go = nullptr;
};

void run_once(void* arg) {
    auto* w = static_cast<Work*>(arg);
    // When go is set, the worker blocks until the test releases it, which keeps it running while
    // stop_thread waits.
    if (w->go != nullptr) {
        get_semaphore(w->go);
    }
    ++w->runs;
}

TEST(ThreadUtilsThread, CreateAndWait) {
    Work work;
    Thread* one = create_thread(run_once, &work);
    EXPECT_TRUE(wait_thread(one));
    EXPECT_EQ(1, work.runs.load());

    Thread* many[5];
    for (Thread*& t : many) {
        t = create_thread(run_once, &work);
    }
    // Five more runs on the same Work raise the shared count from 1 to 6.
    wait_all_thread(many, 5);
    EXPECT_EQ(6, work.runs.load());
}

TEST(ThreadUtilsThread, StopLeavesARunningThreadJoinable) {
    Work work;
    work.go = create_semaphore();
    Thread* t = create_thread(run_once, &work);
    auto start = std::chrono::steady_clock::now();
    // The worker is still blocked on go, so stop_thread waits out its 20 ms and returns with runs
    // at 0; the thread stays joinable and finishes once go is released.
    stop_thread(t, 20);
    EXPECT_GE(elapsed_ms(start), 20);
    EXPECT_EQ(0, work.runs.load());
    release_semaphore(work.go);
    EXPECT_TRUE(wait_thread(t));
    EXPECT_EQ(1, work.runs.load());
    // A null thread passes through stop_thread without an exception.
    stop_thread(nullptr, 10);

    // A thread that ends within the time is joined by stop_thread; waiting
    // for it afterwards still releases the handle.
    release_semaphore(work.go);
    // go already holds a count, so this worker passes get_semaphore at once and runs reaches 2
    // before stop_thread returns.
    t = create_thread(run_once, &work);
    stop_thread(t, 60000);
    EXPECT_EQ(2, work.runs.load());
    EXPECT_TRUE(wait_thread(t));
    close_semaphore(work.go);
}

TEST(ThreadUtilsThread, WaitingForNoThreadThrows) {
    try {
        wait_thread(nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ("wait_thread: error waiting", message_of(e));
        EXPECT_EQ(EINVAL, e.get());
    }
}

}  // namespace
