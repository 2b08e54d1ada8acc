#include "framework/ActiveObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/StructuredException.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"
#include "tests/framework/runtime/TestComponent.h"
#include "tests/platform/Faults.h"

namespace {

using runtime_test::Journal;
using runtime_test::Signal;
using runtime_test::TestComponent;
using runtime_test::TestInterface;

// Runs its body on its own thread and deletes itself at the end, as every
// active object of the system does.
class Worker : public ONX::ActiveObject {
public:
    Worker(Signal& signal, int& finished, std::function<void(Worker&)> body = nullptr)
        : m_signal(signal), m_finished(finished), m_body(std::move(body)) {}
    ~Worker() override {
        m_signal.change([&] { ++m_finished; });
    }
    void run() override {
        if (m_body) {
            m_body(*this);
        }
        delete this;
    }

private:
    Signal& m_signal;
    int& m_finished;
    std::function<void(Worker&)> m_body;
};

TEST(ActiveObjectTest, ObjectsThatDeleteThemselvesAtOnceAreNeverTouchedAgain) {
    runtime_test::ensure_log_manager();
    Signal signal;
    int finished = 0;
    constexpr int kObjects = 200;
    for (int i = 0; i < kObjects; ++i) {
        (new Worker(signal, finished))->start();
    }
    EXPECT_TRUE(signal.wait_for([&] { return finished == kObjects; }));
}

TEST(ActiveObjectTest, RunIsGuardedAgainstProcessorFaults) {
#if KPX_TSAN
    GTEST_SKIP() << "a fault thrown out of the signal handler defeats ThreadSanitizer";
#endif
    runtime_test::ensure_log_manager();
    Signal signal;
    int finished = 0;
    int code = -1;
    std::thread::id runner;
    (new Worker(signal, finished, [&](Worker&) {
        runner = std::this_thread::get_id();
        try {
            faults::divide_by_zero();
        } catch (const ONX::StructuredException& e) {
            code = e.get_code();
        }
    }))->start();
    ASSERT_TRUE(signal.wait_for([&] { return finished == 1; }));
    EXPECT_NE(runner, std::this_thread::get_id());
    EXPECT_EQ(code, 13);
}

TEST(ActiveObjectTest, PriorityAndAffinityOfTheObjectsThread) {
    runtime_test::ensure_log_manager();
    Signal signal;
    int finished = 0;
    struct Results {
        int lowered, level, lowest, lowest_level, between, ideal_only, nothing, mask, bad_mask;
    } r{};
    (new Worker(signal, finished, [&](Worker& w) {
        r.lowered = w.set_thread_priority(-1);  // below normal: nice 5
        r.level = w.get_thread_priority();
        r.lowest = w.set_thread_priority(-15);  // idle: nice 19
        r.lowest_level = w.get_thread_priority();
        r.between = w.set_thread_priority(3);  // no such level
        r.ideal_only = w.set_thread_affinity(1, 0);
        r.nothing = w.set_thread_affinity(65, 0);
        r.mask = w.set_thread_affinity(0, 1);
        r.bad_mask = w.set_thread_affinity(0, 0x8000);  // processor 15 is not on this machine
    }))->start();
    ASSERT_TRUE(signal.wait_for([&] { return finished == 1; }));
    EXPECT_EQ(r.lowered, 0);
    EXPECT_EQ(r.level, -1);
    EXPECT_EQ(r.lowest, 0);
    EXPECT_EQ(r.lowest_level, -15);
    EXPECT_EQ(r.between, -1);
    EXPECT_EQ(r.ideal_only, 0);
    EXPECT_EQ(r.nothing, 0);
    EXPECT_EQ(r.mask, 0);
    if (std::thread::hardware_concurrency() <= 15) {
        EXPECT_EQ(r.bad_mask, -1);
    }
}

TEST(ActiveObjectTest, WithoutAThreadPriorityAndAffinityAreRefused) {
    runtime_test::ensure_log_manager();
    Signal signal;
    int finished = 0;
    auto* idle = new Worker(signal, finished);
    EXPECT_EQ(idle->set_thread_priority(0), -1);
    EXPECT_EQ(idle->set_thread_affinity(3, 0), -1);
    EXPECT_EQ(idle->set_thread_affinity(0, 0), 0);  // nothing asked, nothing refused
    idle->run();                                    // on this thread; deletes the object
    EXPECT_EQ(finished, 1);
}

// A thread that holds the process's exit is named in the log, so that a stop
// that took long says what held it: a worker under the name of its type, a
// scheduler under its components' names. Both are held until the join has
// given up, then let go and joined.
TEST(ActiveObjectTest, JoinAllNamesEachThreadThatHasNotEnded) {
    runtime_test::ensure_log_manager();
    Signal signal;
    int finished = 0;
    bool release = false;
    const auto hold = [&] { signal.wait_for([&] { return release; }, std::chrono::minutes(1)); };
    (new Worker(signal, finished, [&](Worker&) { hold(); }))->start();
    Journal journal;
    auto* component = new TestComponent("HeldComponent", journal);
    const ONX::SmartPointer<TestInterface> iface =
        runtime_test::test_interface(component->start(true));
    iface->run([&](TestComponent& c) {
        c.record("holding");
        hold();
    });
    ASSERT_TRUE(journal.wait_for_event("holding"));

    EXPECT_FALSE(ONX::ActiveObject::join_all(50));
    EXPECT_EQ(runtime_test::count_log_lines(
                  {"WRN", "Thread still running after 50 ms: (anonymous namespace)::Worker"}),
              1);
    EXPECT_EQ(runtime_test::count_log_lines(
                  {"WRN", "Thread still running after 50 ms: CommandScheduler of HeldComponent"}),
              1);

    signal.change([&] { release = true; });
    iface->stop();
    ASSERT_TRUE(journal.wait_until_destroyed());
    EXPECT_TRUE(ONX::ActiveObject::join_all(60000));
    EXPECT_EQ(finished, 1);
}

}  // namespace
