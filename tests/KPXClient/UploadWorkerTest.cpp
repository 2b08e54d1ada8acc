// The worker group that bounds the upload threads, and the reply channel
// that late threads may still hold.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/OutReply.h"
#include "src/KPXClient/GroupWorker.h"
#include "src/KPXClient/HandlerReplyChannel.h"
#include "src/KPXClient/WorkerThreadGroup.h"
#include "tests/framework/LogFixture.h"
#include "tests/kpxapi/KPXAPIServerSupport.h"

namespace {

// Bound in milliseconds on every wait, including how long a worker stays at a closed gate.
constexpr int kWaitMs = 20000;

// A gate the test opens; workers wait at it.
struct Gate {
    // All fields are guarded by this mutex; changed is notified on each entry and on release, so
    // both wait_inside and waiting workers wake on either.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int inside = 0;  // workers waiting at the gate now
    int peak = 0;    // most workers inside at once
    std::vector<int> order;

    // Records arrival order and peak before blocking; the wait is bounded, so a gate never
    // released cannot hold a thread past kWaitMs.
    void enter(int id) {
        std::unique_lock<std::mutex> lock(mutex);
        order.push_back(id);
        ++inside;
        peak = std::max(peak, inside);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return open; });
        --inside;
    }
    // True once exactly n workers are blocked at the gate, false after kWaitMs.
    bool wait_inside(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                [&] { return inside == n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Counts live GateWorker objects; zero at a test's end shows each was deleted, whether the group
// ran it or the caller kept it.
std::atomic<int> g_alive{0};

class GateWorker : public PLUV::GroupWorker {
public:
    GateWorker(Gate* gate, int id) : m_gate(gate), m_id(id) { ++g_alive; }
    ~GateWorker() override { --g_alive; }

protected:
    void work() override { m_gate->enter(m_id); }

private:
    Gate* m_gate;
    int m_id;
};

// Returned as the base type because launch takes that pointer by reference and empties it when it
// accepts the worker.
std::unique_ptr<PLUV::GroupWorker> worker(Gate* gate, int id) {
    return std::unique_ptr<PLUV::GroupWorker>(new GateWorker(gate, id));
}

// Worker threads log through the process's log manager.
class UploadWorkerGroup : public logtest::LogFixture {};

TEST_F(UploadWorkerGroup, RunsAtMostTheLimitAndStartsWaitingOnesInOrder) {
    Gate gate;
    // At most 2 run and up to 10 wait: of five workers two reach the gate and three queue.
    auto group = PLUV::WorkerThreadGroup::create(2, 10);
    for (int id = 1; id <= 5; ++id) {
        auto w = worker(&gate, id);
        ASSERT_TRUE(group->launch(w));
        EXPECT_EQ(w, nullptr) << "the group owns a launched worker";
    }
    ASSERT_TRUE(gate.wait_inside(2));
    EXPECT_EQ(group->running(), 2u);
    EXPECT_EQ(group->waiting(), 3u);
    gate.release();
    ASSERT_TRUE(group->wait_idle(kWaitMs));
    EXPECT_EQ(gate.peak, 2);
    ASSERT_EQ(gate.order.size(), 5u);
    // The first two start concurrently, so either may record first; sorting ignores that.
    std::vector<int> first_two(gate.order.begin(), gate.order.begin() + 2);
    std::sort(first_two.begin(), first_two.end());
    EXPECT_EQ(first_two, (std::vector<int>{1, 2})) << "the first two ran at once";

    // One at a time, the waiting ones start in the order they came.
    Gate one_gate;
    // Opened beforehand, so each worker passes straight through and the order shows only the start
    // order.
    one_gate.release();
    auto one = PLUV::WorkerThreadGroup::create(1, 10);
    for (int id = 1; id <= 4; ++id) {
        auto w = worker(&one_gate, id);
        ASSERT_TRUE(one->launch(w));
    }
    ASSERT_TRUE(one->wait_idle(kWaitMs));
    EXPECT_EQ(one_gate.order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(one_gate.peak, 1);
    EXPECT_EQ(g_alive, 0) << "every worker deleted itself";
}

TEST_F(UploadWorkerGroup, RefusesBeyondTheQueueAndAfterShutdownLeavingTheWorkerToTheCaller) {
    Gate gate;
    // One running and one waiting slot: the first runs, the second queues, the third is refused.
    auto group = PLUV::WorkerThreadGroup::create(1, 1);
    auto first = worker(&gate, 1);
    auto second = worker(&gate, 2);
    auto third = worker(&gate, 3);
    ASSERT_TRUE(group->launch(first));
    ASSERT_TRUE(group->launch(second));
    EXPECT_FALSE(group->launch(third));
    EXPECT_NE(third, nullptr) << "a refused worker stays with the caller";
    ASSERT_TRUE(gate.wait_inside(1));

    EXPECT_FALSE(group->shutdown(0)) << "one still runs";
    // The dropped second worker never ran, which is why the order ends as {1}.
    EXPECT_EQ(group->waiting(), 0u) << "shutdown drops the waiting worker";
    auto late = worker(&gate, 4);
    EXPECT_FALSE(group->launch(late));
    gate.release();
    EXPECT_TRUE(group->shutdown(kWaitMs));
    // Refused workers belong to the caller, who deletes them here so g_alive can reach zero.
    third.reset();
    late.reset();
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(gate.order, std::vector<int>{1});
}

TEST_F(UploadWorkerGroup, WorkersKeepTheGroupAliveAfterItsOwnerLetsGo) {
    Gate gate;
    std::weak_ptr<PLUV::WorkerThreadGroup> watch;
    {
        // Released at the end of this scope, leaving only the workers' references to the group.
        auto group = PLUV::WorkerThreadGroup::create(1, 5);
        watch = group;
        for (int id = 1; id <= 3; ++id) {
            auto w = worker(&gate, id);
            ASSERT_TRUE(group->launch(w));
        }
        ASSERT_TRUE(gate.wait_inside(1));
    }
    EXPECT_FALSE(watch.expired()) << "the running worker holds the group";
    gate.release();
    // The group goes once the last worker has ended: joining the workers'
    // threads shows it (and orders what they did before what follows).
    ASSERT_TRUE(ONX::ActiveObject::join_all(kWaitMs));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(gate.order.size(), 3u);
}

TEST(UploadReplyChannel, SendsToConnectedHandlersAndNothingOnceDetached) {
    apitest::Served served;
    auto handler = served.registered("H1");
    auto channel = std::make_shared<PLUV::HandlerReplyChannel>(served.server.get());

    auto reply = std::make_shared<KPXAPI::KPXClientOut::SurplusRecordsReply>(7);
    EXPECT_EQ(channel->send("H1", reply), PLUV::HandlerReplyChannel::SENT);
    std::shared_ptr<KPXAPI::KPXClientOut::Message> got;
    ASSERT_EQ(handler->wait_for(KPXAPI::KPXClientOut::SURPLUS_RECORDS_REP, &got),
              apihandler::FrameLink::MESSAGE);
    EXPECT_EQ(got->m_correlation_id, 7);
    EXPECT_EQ(channel->send("NOBODY", reply), PLUV::HandlerReplyChannel::NOT_CONNECTED);

    // Detaching before the server is deleted makes a sender still holding the channel get
    // NOT_CONNECTED instead of reaching the server.
    channel->detach();
    served.server.reset();  // a late sender must not touch the deleted server
    EXPECT_EQ(channel->send("H1", reply), PLUV::HandlerReplyChannel::NOT_CONNECTED);
}

}  // namespace
