// The component runtime against Boost.Asio's io_context, the reference event
// loop of C++, in the same program: cross-thread queueing, ping-pong
// round trips between two loop threads, and the cost of an idle loop.
#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bench/Latch.h"
#include "framework/ArgCommand.h"
#include "framework/CommandConsumer.h"
#include "framework/CommandProducer.h"
#include "framework/LogManager.h"
#include "platform/Thread.h"

namespace {

using benchsupport::Latch;

class BenchComponent;

class BenchInterface : public ONX::CommandProducer {
public:
    BenchInterface(BenchComponent* component);
    void take(int value);      // low priority, waking the loop
    void ping(int remaining);  // high priority
    void pong(int remaining);

private:
    BenchComponent* m_component;
};

// Counts what it is given; answers pings with pongs to its peer.
class BenchComponent : public ONX::CommandConsumer {
public:
    explicit BenchComponent(const std::string& name, Latch& latch)
        : ONX::CommandConsumer(name, false, 10), m_latch(latch) {}

    void take(int) { m_latch.count_one(); }
    void ping(int remaining) { m_peer->pong(remaining); }
    void pong(int remaining) {
        if (remaining <= 1) {
            m_latch.count_one();
        } else {
            m_peer->ping(remaining - 1);
        }
    }
    void set_peer(BenchInterface* peer) { m_peer = peer; }

    // Starts a component on its own thread; the interface is kept (counted)
    // until release().
    static BenchInterface* start_new(const std::string& name, Latch& latch,
                                     BenchComponent** component = nullptr) {
        auto* created = new BenchComponent(name, latch);
        if (component != nullptr) {
            *component = created;
        }
        ONX::InterfaceMap interfaces = created->start(true);
        auto* iface = static_cast<BenchInterface*>(interfaces.at("Bench").get());
        iface->increment();
        return iface;
    }
    static void release(BenchInterface* iface) {
        iface->stop();
        iface->decrement();
    }

protected:
    ONX::InterfaceMap create_interfaces() override {
        ONX::InterfaceMap interfaces;
        interfaces["Bench"] = new BenchInterface(this);
        return interfaces;
    }
    void process_startup() override {}
    void process_shutdown() override {}
    void process_unhandled_exception(ONX::Exception&) override {}

private:
    Latch& m_latch;
    BenchInterface* m_peer = nullptr;
};

BenchInterface::BenchInterface(BenchComponent* component)
    : ONX::CommandProducer(component, "Bench", "Normal"), m_component(component) {}

void BenchInterface::take(int value) {
    queue_command_with_notification(
        new ONX::SingleArgCommand<BenchComponent, int>(m_component, &BenchComponent::take, value));
}
void BenchInterface::ping(int remaining) {
    queue_priority_command(new ONX::SingleArgCommand<BenchComponent, int>(
        m_component, &BenchComponent::ping, remaining));
}
void BenchInterface::pong(int remaining) {
    queue_priority_command(new ONX::SingleArgCommand<BenchComponent, int>(
        m_component, &BenchComponent::pong, remaining));
}

constexpr int kBatch = 1000;

void BM_CommandQueue_CrossThread(benchmark::State& state) {
    Latch latch;
    BenchInterface* target = BenchComponent::start_new("Target", latch);
    for (auto _ : state) {
        latch.arm(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            target->take(i);
        }
        latch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    BenchComponent::release(target);
}
BENCHMARK(BM_CommandQueue_CrossThread)->UseRealTime();

// A thread running one io_context until released. With a timer object the
// io_context runs its reactor (epoll and an interrupter descriptor), as a
// loop that also waits on descriptors must; without, an idle run() waits on a
// condition variable.
class AsioLoop {
public:
    explicit AsioLoop(bool with_reactor = false)
        : m_guard(boost::asio::make_work_guard(m_context)) {
        if (with_reactor) {
            m_timer.reset(new boost::asio::steady_timer(m_context));
        }
        m_thread.start([](void* self) { static_cast<AsioLoop*>(self)->m_context.run(); }, this);
    }
    ~AsioLoop() {
        m_guard.reset();
        m_thread.join();
    }
    boost::asio::io_context& context() { return m_context; }

private:
    boost::asio::io_context m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::unique_ptr<boost::asio::steady_timer> m_timer;
    platform::Thread m_thread;
};

void BM_Asio_Post_CrossThread(benchmark::State& state) {
    Latch latch;
    AsioLoop loop(state.range(0) != 0);
    for (auto _ : state) {
        latch.arm(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            boost::asio::post(loop.context(), [&latch, i] {
                benchmark::DoNotOptimize(i);
                latch.count_one();
            });
        }
        latch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Asio_Post_CrossThread)->Arg(0)->Arg(1)->UseRealTime();

void BM_Command_PingPong(benchmark::State& state) {
    Latch latch;
    BenchComponent* pinger_component = nullptr;
    BenchComponent* ponger_component = nullptr;
    BenchInterface* pinger = BenchComponent::start_new("Pinger", latch, &pinger_component);
    BenchInterface* ponger = BenchComponent::start_new("Ponger", latch, &ponger_component);
    // Set while both loops are idle; the queueing of the first ping orders
    // these writes before the loops read them.
    pinger_component->set_peer(ponger);
    ponger_component->set_peer(pinger);
    for (auto _ : state) {
        latch.arm(1);
        ponger->ping(kBatch);  // the ponger answers the pinger, and so on
        latch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    BenchComponent::release(pinger);
    BenchComponent::release(ponger);
}
BENCHMARK(BM_Command_PingPong)->UseRealTime();

// Counts down round trips between two io_contexts.
struct AsioPingPong {
    boost::asio::io_context* here;
    boost::asio::io_context* there;
    Latch* latch;
    void ping(int remaining) {
        boost::asio::post(*there, [this, remaining] { pong(remaining); });
    }
    void pong(int remaining) {
        boost::asio::post(*here, [this, remaining] {
            if (remaining <= 1) {
                latch->count_one();
            } else {
                ping(remaining - 1);
            }
        });
    }
};

void BM_Asio_PingPong(benchmark::State& state) {
    Latch latch;
    const bool with_reactor = state.range(0) != 0;
    AsioLoop first(with_reactor);
    AsioLoop second(with_reactor);
    AsioPingPong game{&first.context(), &second.context(), &latch};
    for (auto _ : state) {
        latch.arm(1);
        boost::asio::post(first.context(), [&game] { game.ping(kBatch); });
        latch.wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Argument 1: both io_contexts run their reactor, like for like with the
// scheduler, whose wait always includes its notifier's descriptor.
BENCHMARK(BM_Asio_PingPong)->Arg(0)->Arg(1)->UseRealTime();

// Processor time of an idle scheduler over 2 s, as a share of one core. The
// loop wakes every 5 ms by design.
void BM_Scheduler_IdleCost(benchmark::State& state) {
    Latch latch;
    for (auto _ : state) {
        BenchInterface* idle = BenchComponent::start_new("Idle", latch);
        const std::clock_t before = std::clock();
        platform::Thread::sleep_ms(2000);
        const std::clock_t used = std::clock() - before;
        BenchComponent::release(idle);
        state.counters["cpu_percent_of_core"] =
            100.0 * static_cast<double>(used) / CLOCKS_PER_SEC / 2.0;
    }
}
BENCHMARK(BM_Scheduler_IdleCost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Every framework object logs: the log manager writes into a scratch folder.
int main(int argc, char** argv) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kpx_runtime_bench";
    std::filesystem::create_directories(folder);
    ONX::LogManager::first_instance((folder / "bench").string(), "BENCH")->console_off();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
