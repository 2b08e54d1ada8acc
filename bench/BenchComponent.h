#pragma once

#include <cstdlib>
#include <functional>
#include <utility>

#include "bench/Latch.h"
#include "framework/ArgCommand.h"
#include "framework/CommandConsumer.h"

namespace benchsupport {

// A component that takes work from the benchmark thread and signals when it
// has gone. Any exception on its loop is a broken benchmark: it aborts.
class BenchComponent : public ONX::CommandConsumer {
public:
    explicit BenchComponent(const char* name) : ONX::CommandConsumer(name, false, 0) {}

    // Runs the work on the component's thread.
    void post(std::function<void()> work) {
        queue_priority_command(new ONX::SingleArgCommand<BenchComponent, std::function<void()>>(
            this, &BenchComponent::run, std::move(work)));
    }
    // Stops the component and waits until it has been destroyed.
    void finish(Latch& gone) {
        m_gone = &gone;
        gone.arm(1);
        post([this] { stop(); });
        gone.wait();
    }

protected:
    ~BenchComponent() override {
        if (m_gone != nullptr) {
            m_gone->count_one();
        }
    }
    void process_unhandled_exception(ONX::Exception&) override { std::abort(); }

private:
    void run(std::function<void()> work) { work(); }
    Latch* m_gone = nullptr;
};

}  // namespace benchsupport
