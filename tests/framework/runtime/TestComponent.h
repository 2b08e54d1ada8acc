/*
 * Builds a command-consumer component for runtime tests that records what happens to it in a
 * Journal the test owns. Tests reach it through a TestInterface, whose calls wrap a text or a
 * closure in a SingleArgCommand. The scheduler runs that command on the component's thread,
 * calling record or work. Journal state lives under its Signal's lock, so tests can wait for an
 * event. The destructor marks the journal destroyed under that lock, so a test can see the
 * component is gone and then free the journal safely.
 */
#ifndef TESTS_FRAMEWORK_RUNTIME_TESTCOMPONENT_H_
#define TESTS_FRAMEWORK_RUNTIME_TESTCOMPONENT_H_

#include <functional>
#include <string>
#include <vector>

#include "framework/ArgCommand.h"
#include "framework/CommandConsumer.h"
#include "framework/CommandProducer.h"
#include "framework/CommandScheduler.h"
#include "framework/Timer.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace runtime_test {

// Declared early because Work's closures take the component.
class TestComponent;
using Work = std::function<void(TestComponent&)>;

// What a test component saw; owned by the test, so it outlives the component.
struct Journal {
    Signal signal;
    // Appended from the component thread and read from the test thread, so every access takes the
    // signal's mutex.
    std::vector<std::string> events;  // under signal's lock
    // Set only by the component's destructor, under the signal's lock.
    bool destroyed = false;
    // Appended under the signal's lock, so readers must take signal.mutex() as well.
    std::vector<std::string> exceptions;

    // Goes through change so waiters are woken after the append.
    void add(const std::string& event) {
        signal.change([&] { events.push_back(event); });
    }
    bool saw(const std::string& event) {
        std::lock_guard<std::mutex> lock(signal.mutex());
        for (const std::string& e : events) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(signal.mutex());
        return events;
    }
    // The predicate runs with the lock held, so it reads events directly. It returns false if
    // Signal's default limit passes first.
    bool wait_for_event(const std::string& event) {
        return signal.wait_for([&] {
            for (const std::string& e : events) {
                if (e == event) {
                    return true;
                }
            }
            return false;
        });
    }
    bool wait_until_destroyed() {
        return signal.wait_for([&] { return destroyed; });
    }
};

// The interface of a test component: records texts and runs work on the
// component's thread, at high or low priority.
class TestInterface : public ONX::CommandProducer {
public:
    // Binds the producer to component; m_component is the target of every command this interface
    // makes.
    TestInterface(TestComponent* component, const std::string& name);

    // The three record variants differ only in the queueing call they use: priority, low with
    // notification, or low without.
    void record(const std::string& text) { queue_priority_command(make_record(text)); }
    void record_low(const std::string& text) { queue_command_with_notification(make_record(text)); }
    void record_low_quiet(const std::string& text) { queue_command(make_record(text)); }
    // The closure runs later on the component's thread, so whatever it captures must still be
    // alive then.
    void run(Work work) { queue_priority_command(make_work(std::move(work))); }
    void run_low(Work work) { queue_command_with_notification(make_work(std::move(work))); }
    void send(ONX::Command* command) { queue_priority_command(command); }

private:
    ONX::Command* make_record(const std::string& text);
    ONX::Command* make_work(Work work);
    TestComponent* m_component;
};

// A component that writes everything that happens to it into a journal.
class TestComponent : public ONX::CommandConsumer {
public:
    // register_interfaces and 10 are passed through unchanged to the base constructor.
    TestComponent(const std::string& name, Journal& journal, bool register_interfaces = true)
        : ONX::CommandConsumer(name, register_interfaces, 10), m_journal(journal) {}

    void record(std::string text) { m_journal.add(text); }
    // For a component that was never started (a started one deletes itself).
    void destroy() { delete this; }
    // The target of make_work's commands: it calls the closure with this component.
    void work(Work work) { work(*this); }

    // Protected operations, opened for the tests' work on the component thread.
    using ONX::CommandConsumer::clear_queued_low_local_commands;
    using ONX::CommandConsumer::deregister_fd;
    using ONX::CommandConsumer::deregister_notifier;
    using ONX::CommandConsumer::get_scheduler;
    using ONX::CommandConsumer::get_scheduler_high_commands_count;
    using ONX::CommandConsumer::get_scheduler_low_commands_count;
    using ONX::CommandConsumer::get_scheduler_missed_tick_count;
    using ONX::CommandConsumer::get_scheduler_poll_count;
    using ONX::CommandConsumer::get_scheduler_tick_count;
    using ONX::CommandConsumer::get_scheduler_timestamp;
    using ONX::CommandConsumer::inhibit_commands;
    using ONX::CommandConsumer::queue_command;
    using ONX::CommandConsumer::queue_local_command_head;
    using ONX::CommandConsumer::queue_priority_command;
    using ONX::CommandConsumer::register_fd;
    using ONX::CommandConsumer::register_notifier;
    using ONX::CommandConsumer::set_time_source;
    using ONX::CommandConsumer::shutdown;
    using ONX::CommandConsumer::stop;
    using ONX::CommandConsumer::timer_create;
    using ONX::CommandConsumer::timer_delete;

    // Builds a record command without queueing it, for tests that queue it some other way.
    ONX::Command* record_command(const std::string& text) {
        return new ONX::SingleArgCommand<TestComponent, std::string>(this, &TestComponent::record,
                                                                     text);
    }

    // Handlers a test can replace.
    std::function<void(TestComponent&)> on_startup;
    // When empty, process_timeout records "timeout N" itself. The other handlers do nothing when
    // empty.
    std::function<void(ONX::Timer*, std::uint32_t)> on_timeout;
    std::function<void(int)> on_fd_read;
    std::function<void(int)> on_fd_write;
    std::function<void(ONX::WaitHandle)> on_notification;
    std::function<void()> on_pass_end;

protected:
    // Changed under the signal's lock, with waiters woken still inside it, so a waiter may destroy
    // the journal the moment it sees destroyed.
    ~TestComponent() override {
        m_journal.signal.change([&] { m_journal.destroyed = true; });
    }

    // "startup" is recorded before on_startup runs, so a test that saw it cannot assume the
    // handler has finished.
    void process_startup() override {
        record("startup");
        if (on_startup) {
            on_startup(*this);
        }
    }
    void process_shutdown() override { record("shutdown"); }
    void process_timeout(ONX::Timer* timer, std::uint32_t missed) override {
        if (on_timeout) {
            on_timeout(timer, missed);
        } else {
            record("timeout " + std::to_string(missed));
        }
    }
    void process_fd_read(int fd) override {
        if (on_fd_read) {
            on_fd_read(fd);
        }
    }
    void process_fd_write(int fd) override {
        if (on_fd_write) {
            on_fd_write(fd);
        }
    }
    void process_notification(ONX::WaitHandle handle) override {
        if (on_notification) {
            on_notification(handle);
        }
    }
    void process_pass_end() override {
        if (on_pass_end) {
            on_pass_end();
        }
    }
    // A single entry under "TestInterface", the key test_interface looks up.
    ONX::InterfaceMap create_interfaces() override {
        ONX::InterfaceMap interfaces;
        interfaces["TestInterface"] = new TestInterface(this, "TestInterface");
        return interfaces;
    }
    // Keeps only the exception's text, in arrival order.
    void process_unhandled_exception(ONX::Exception& exception) override {
        m_journal.signal.change([&] { m_journal.exceptions.push_back(exception.get_text()); });
    }

private:
    Journal& m_journal;
};

inline TestInterface::TestInterface(TestComponent* component, const std::string& name)
    : ONX::CommandProducer(component, name, "Normal"), m_component(component) {}

// The command takes its own copy of text, so the caller's string may go away.
inline ONX::Command* TestInterface::make_record(const std::string& text) {
    return new ONX::SingleArgCommand<TestComponent, std::string>(m_component,
                                                                 &TestComponent::record, text);
}

// The closure is moved into the command and called by work on the component's thread.
inline ONX::Command* TestInterface::make_work(Work work) {
    return new ONX::SingleArgCommand<TestComponent, Work>(m_component, &TestComponent::work,
                                                          std::move(work));
}

// The test interface among the ones start returned.
inline ONX::SmartPointer<TestInterface> test_interface(const ONX::InterfaceMap& interfaces) {
    // Looks up the "TestInterface" entry created by create_interfaces and wraps it in a
    // SmartPointer.
    return ONX::SmartPointer<TestInterface>(interfaces.at("TestInterface"));
}

}  // namespace runtime_test

#endif  // TESTS_FRAMEWORK_RUNTIME_TESTCOMPONENT_H_
