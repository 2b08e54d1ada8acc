/*
 * Tests the consumer runtime through TestComponent. It covers starting on a new thread or on the
 * caller's, publishing interfaces in the Repository, and refusing commands once the consumer is
 * gone. It also covers misuse errors and their log lines, ordering across threads, high and low
 * batches, shared schedulers, inhibition, stop and shutdown, exceptions, pass ends, registered
 * handles and descriptors, and ticks. Components record events into a Journal whose signal guards
 * the shared fields and lets the test thread wait for an event. Most tests end with stop and
 * wait_until_destroyed, so no loop outlives its test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "framework/ConsumerExceptions.h"
#include "framework/Notifier.h"
#include "framework/Repository.h"
#include "framework/SchedulerExceptions.h"
#include "framework/TimerExceptions.h"
#include "platform/Thread.h"
#include "tests/framework/runtime/TestComponent.h"

namespace {

using runtime_test::count_log_lines;
using runtime_test::Journal;
using runtime_test::test_interface;
using runtime_test::TestComponent;
using runtime_test::TestInterface;

// A command that only counts what happens to it, under the journal's lock.
class Counted : public ONX::Command {
public:
    // The counters are shared with the test thread, so both are changed inside journal.signal; the
    // test then waits on them with signal.wait_for.
    Counted(Journal& journal, int* executed, int* deleted)
        : m_journal(journal), m_executed(executed), m_deleted(deleted) {}
    ~Counted() override {
        m_journal.signal.change([&] { ++*m_deleted; });
    }
    void execute() override {
        m_journal.signal.change([&] { ++*m_executed; });
    }

private:
    Journal& m_journal;
    int* m_executed;
    int* m_deleted;
};

class ConsumerTest : public ::testing::Test {
protected:
    // Logging is set up before any component exists, since several tests count the log lines
    // components write.
    ConsumerTest() { runtime_test::ensure_log_manager(); }

    // Starts a component on its own thread and waits for its start-up.
    ONX::SmartPointer<TestInterface> start(const std::string& name, Journal& journal,
                                           TestComponent** component = nullptr) {
        // The component is never deleted here; tests wait for the journal to report its
        // destruction instead.
        auto* c = new TestComponent(name, journal);
        if (component != nullptr) {
            *component = c;
        }
        // start(true) runs the loop on a new thread. Waiting for "startup" means the caller can
        // use the interface as soon as start returns.
        ONX::SmartPointer<TestInterface> iface = test_interface(c->start(true));
        EXPECT_TRUE(journal.wait_for_event("startup"));
        return iface;
    }

    // Runs work on the component's thread and waits until it has run.
    static void run_and_wait(TestInterface* iface, Journal& journal, const std::string& mark,
                             runtime_test::Work work) {
        // The mark is recorded after the work, so seeing the mark proves the work has finished on
        // the loop thread.
        iface->run([work, mark](TestComponent& c) {
            work(c);
            c.record(mark);
        });
        ASSERT_TRUE(journal.wait_for_event(mark));
    }

    // The journal's events that begin with one of the given prefixes, in order.
    static std::vector<std::string> only(const std::vector<std::string>& events,
                                         const std::string& prefixes) {
        std::vector<std::string> kept;
        for (const std::string& e : events) {
            // Keeps events whose first character is one of prefixes and drops startup and
            // shutdown; for example, with "HL", {"H0", "startup", "L0", "probe 1"} becomes {"H0",
            // "L0"}.
            if (!e.empty() && prefixes.find(e[0]) != std::string::npos && e != "startup" &&
                e != "shutdown") {
                kept.push_back(e);
            }
        }
        return kept;
    }

    Journal m_journal;
};

TEST_F(ConsumerTest, StartsOnItsOwnThreadPublishesInterfacesAndStops) {
    std::thread::id loop_thread;
    ONX::SmartPointer<TestInterface> iface = start("Alpha", m_journal);
    // The loop thread's id is captured from inside the loop, to compare with the test thread's.
    run_and_wait(iface, m_journal, "ran",
                 [&](TestComponent&) { loop_thread = std::this_thread::get_id(); });
    EXPECT_NE(loop_thread, std::this_thread::get_id());

    ONX::SmartPointer<ONX::Interface> found;
    // The interface is published under the component's name and the interface name, and the lookup
    // returns the same object.
    ASSERT_TRUE(ONX::Repository::instance()->get_interface("Alpha", "TestInterface", found));
    EXPECT_EQ(found.get(), static_cast<ONX::Interface*>(iface.get()));

    // A null command reaches the consumer, which refuses it.
    EXPECT_THROW(iface->send(nullptr), ONX::NoCommandException);
    EXPECT_EQ(count_log_lines({"10507", "Null command detected"}), 1);

    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
    EXPECT_TRUE(m_journal.saw("shutdown"));
    // Once the component is destroyed, its interface is no longer in the Repository.
    EXPECT_FALSE(ONX::Repository::instance()->get_interface("Alpha", "TestInterface", found));
}

TEST_F(ConsumerTest, RunsOnTheCallersThreadUntilItHasGone) {
    auto* component = new TestComponent("Caller", m_journal);
    std::thread::id startup_thread;
    // With start(false) the loop runs on this thread, so on_startup must call shutdown or start
    // would never return.
    component->on_startup = [&](TestComponent& c) {
        startup_thread = std::this_thread::get_id();
        c.shutdown();
    };
    ONX::InterfaceMap interfaces = component->start(false);
    // start returned: the loop has ended and the component is gone.
    EXPECT_TRUE(m_journal.destroyed);
    EXPECT_EQ(startup_thread, std::this_thread::get_id());

    // The interfaces stay valid objects and refuse commands, reporting once.
    ONX::SmartPointer<TestInterface> iface = test_interface(interfaces);
    int executed = 0, deleted = 0;
    for (int i = 0; i < 3; ++i) {
        // Each send after the consumer has gone deletes the command unexecuted, but the refusal is
        // logged only once for all three.
        iface->send(new Counted(m_journal, &executed, &deleted));
    }
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(count_log_lines({"10538",
                               "Consumer is dead, command cannot be sent. Producer name "
                               "is TestInterface"}),
              1);
}

TEST_F(ConsumerTest, UnregisteredInterfacesStillRefuseCommandsOnceTheConsumerIsGone) {
    // The third argument false leaves the interface out of the Repository, which the lookup inside
    // on_startup confirms.
    auto* component = new TestComponent("Private", m_journal, false);
    bool registered = true;
    component->on_startup = [&](TestComponent& c) {
        ONX::SmartPointer<ONX::Interface> found;
        registered = ONX::Repository::instance()->get_interface("Private", "TestInterface", found);
        c.shutdown();
    };
    // On this thread: start returns once the component is gone.
    ONX::SmartPointer<TestInterface> iface = test_interface(component->start(false));
    EXPECT_FALSE(registered);
    int executed = 0, deleted = 0;
    iface->send(new Counted(m_journal, &executed, &deleted));
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(count_log_lines({"10538", "Producer name is TestInterface"}), 1);
}

TEST_F(ConsumerTest, MisuseIsReportedAndThrown) {
    auto* idle = new TestComponent("Idle", m_journal);
    // Before any start, there is no scheduler. Each of these three calls throws and logs 10501,
    // three lines in all.
    EXPECT_THROW(idle->timer_create(), ONX::NotYetRegisteredException);
    EXPECT_THROW(idle->register_fd(3, ONX::PollList::POLL_READ, 3), ONX::NotYetRegisteredException);
    EXPECT_THROW(idle->shutdown(), ONX::NotYetRegisteredException);
    EXPECT_EQ(count_log_lines({"10501", "This consumer currently has no scheduler !"}), 3);
    EXPECT_THROW(idle->stop(), ONX::ConsumerNotStartedException);
    EXPECT_EQ(count_log_lines({"10503", "This consumer has not yet been started"}), 1);
    EXPECT_THROW(idle->start_as_child(nullptr), ONX::NoSchedulerException);
    EXPECT_EQ(count_log_lines({"10504", "This consumer does not yet have a scheduler"}), 1);

    struct Case {
        std::uint32_t consumers, timers, connections;
        const char* text;
    };
    // Zero list sizes are checked in the order consumers, timers, connections, and only the first
    // zero found is reported.
    const Case cases[] = {{0, 0, 0, "Consumer list size cannot be zero"},
                          {1, 0, 0, "Timer list size cannot be zero"},
                          {1, 1, 0, "Connection list size cannot be zero"}};
    for (const Case& c : cases) {
        auto* component = new TestComponent("Sized", m_journal);
        EXPECT_THROW(component->start(c.consumers, c.timers, c.connections, true),
                     InvalidListSizeException);
        EXPECT_EQ(count_log_lines({"10534", c.text}), 1) << c.text;
        // A component whose start failed is destroyed explicitly.
        component->destroy();
    }
    idle->destroy();

    Journal journal;
    ONX::SmartPointer<TestInterface> iface = start("Twice", journal);
    run_and_wait(iface, journal, "checked", [&](TestComponent& c) {
        // Calling start again from inside the running component's own loop throws and logs 10502.
        EXPECT_THROW(c.start(true), ONX::ConsumerStartedException);
    });
    EXPECT_EQ(count_log_lines({"10502", "This consumer has already been started"}), 1);
    iface->stop();
    ASSERT_TRUE(journal.wait_until_destroyed());
}

// A producer thread: queues its own numbered records through the interface.
struct Sender {
    TestInterface* iface;
    int id;
    int count;
    bool high;
    // Each record carries the text "s<id> <n>". High senders use record, and low senders
    // alternate: even n uses record_low, odd n uses record_low_quiet.
    static void main(void* arg) {
        auto* self = static_cast<Sender*>(arg);
        for (int n = 0; n < self->count; ++n) {
            const std::string text = "s" + std::to_string(self->id) + " " + std::to_string(n);
            if (self->high) {
                self->iface->record(text);
            } else if (n % 2 == 0) {
                self->iface->record_low(text);
            } else {
                self->iface->record_low_quiet(text);
            }
        }
    }
};

TEST_F(ConsumerTest, CommandsFromSeveralThreadsAllRunInTheirOrder) {
    ONX::SmartPointer<TestInterface> iface = start("Busy", m_journal);
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    Sender senders[kThreads];
    platform::Thread threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        // Senders 0 and 2 send high commands; senders 1 and 3 send low ones.
        senders[i] = Sender{iface.get(), i, kEach, i % 2 == 0};
        ASSERT_EQ(threads[i].start(&Sender::main, &senders[i]), 0);
    }
    for (platform::Thread& t : threads) {
        ASSERT_EQ(t.join(), 0);
    }
    ASSERT_TRUE(
        m_journal.signal.wait_for([&] { return m_journal.events.size() >= 1 + kThreads * kEach; }));
    int next[kThreads] = {0};
    for (const std::string& e : m_journal.snapshot()) {
        // Skips events that are not of the form s<digit>, such as startup.
        if (e[0] != 's' || e[1] < '0' || e[1] > '9') {
            continue;
        }
        const int id = e[1] - '0';
        // Each sender's records must arrive in the order it sent them; next[id] is the number
        // expected next from that sender.
        EXPECT_EQ(e, "s" + std::to_string(id) + " " + std::to_string(next[id]));
        ++next[id];
    }
    for (int n : next) {
        EXPECT_EQ(n, kEach);
    }
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
}

TEST_F(ConsumerTest, HighRunsBeforeLowInBatchesOfFive) {
    ONX::SmartPointer<TestInterface> iface = start("Batches", m_journal);
    iface->run([](TestComponent& c) {
        // Queued from the component's own thread, all wait for the next pass.
        for (int i = 0; i < 7; ++i) {
            // These are queued from the loop thread itself, so none of them runs before this
            // command ends.
            c.queue_command(c.record_command("L" + std::to_string(i)), false);
        }
        for (int i = 0; i < 7; ++i) {
            if (i == 0) {
                // The head of the local high queue counts within the five.
                c.queue_priority_command(
                    new ONX::SingleArgCommand<TestComponent, runtime_test::Work>(
                        &c, &TestComponent::work, [](TestComponent& self) {
                            self.record("H0");
                            self.queue_local_command_head(self.record_command("X"));
                        }));
            } else {
                c.queue_priority_command(c.record_command("H" + std::to_string(i)));
            }
        }
    });
    ASSERT_TRUE(m_journal.wait_for_event("L6"));
    // Trace: H0, then X, then H1 to H3 make five high commands, X included. Five lows, L0 to L4,
    // follow, then the remaining highs H4 to H6, then L5 and L6.
    const std::vector<std::string> expected = {"H0", "X",  "H1", "H2", "H3", "L0", "L1", "L2",
                                               "L3", "L4", "H4", "H5", "H6", "L5", "L6"};
    EXPECT_EQ(only(m_journal.snapshot(), "HLX"), expected);
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
}

TEST_F(ConsumerTest, ConsumersOfOneSchedulerTakeTurnsInSlotOrder) {
    auto* first = new TestComponent("First", m_journal);
    // Sizes of 2 consumers, 10 timers and 1 connection leave room for a second consumer on this
    // scheduler.
    ONX::SmartPointer<TestInterface> iface = test_interface(first->start(2, 10, 1, true));
    ASSERT_TRUE(m_journal.wait_for_event("startup"));
    TestComponent* second = new TestComponent("Second", m_journal);
    ONX::SmartPointer<TestInterface> second_iface;
    run_and_wait(iface, m_journal, "joined", [&](TestComponent& c) {
        // Second joins First's scheduler, and start_as_child is called from First's loop thread.
        second_iface = test_interface(second->start_as_child(c.get_scheduler()));
    });
    run_and_wait(iface, m_journal, "queued", [&](TestComponent&) {
        // All twenty are queued inside a single command, so each consumer has ten waiting when its
        // turn comes.
        for (int i = 0; i < 10; ++i) {
            first->queue_command(first->record_command("A" + std::to_string(i)), false);
            second->queue_command(second->record_command("B" + std::to_string(i)), false);
        }
    });
    ASSERT_TRUE(m_journal.wait_for_event("B9"));
    // Each turn runs five commands of one consumer, First's slot before Second's, and the turns
    // alternate until both are empty.
    const std::vector<std::string> expected = {"A0", "A1", "A2", "A3", "A4", "B0", "B1",
                                               "B2", "B3", "B4", "A5", "A6", "A7", "A8",
                                               "A9", "B5", "B6", "B7", "B8", "B9"};
    EXPECT_EQ(only(m_journal.snapshot(), "AB"), expected);

    // The scheduler serves on while one of its consumers is left.
    second_iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
    // Second's destruction set destroyed, so it is cleared before the wait for First's own
    // destruction.
    m_journal.signal.change([&] { m_journal.destroyed = false; });
    run_and_wait(iface, m_journal, "still served", [](TestComponent&) {});
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
}

TEST_F(ConsumerTest, InhibitedConsumerRunsOnlyHighPriorityCommands) {
    ONX::SmartPointer<TestInterface> iface = start("Inhibited", m_journal);
    run_and_wait(iface, m_journal, "inhibited", [](TestComponent& c) { c.inhibit_commands(true); });
    // A low command and a high one sent from the test thread; only the high one may run while the
    // consumer is inhibited.
    iface->record_low("low");
    iface->record("high");
    ASSERT_TRUE(m_journal.wait_for_event("high"));
    // Several further passes (each high command runs in one) leave the low one waiting.
    for (int i = 0; i < 3; ++i) {
        // These run commands complete while the consumer is inhibited, yet the low command is
        // still not run.
        run_and_wait(iface, m_journal, "pass " + std::to_string(i), [](TestComponent&) {});
    }
    EXPECT_FALSE(m_journal.saw("low"));
    // Lifting the inhibition lets the waiting low command run.
    iface->run([](TestComponent& c) { c.inhibit_commands(false); });
    ASSERT_TRUE(m_journal.wait_for_event("low"));
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
}

TEST_F(ConsumerTest, StopDeletesTheConsumerRightAfterItsCommand) {
    ONX::SmartPointer<TestInterface> iface = start("Stopping", m_journal);
    int executed = 0, deleted = 0;
    iface->run([&](TestComponent& c) {
        // One command on each of the three queues, then stop within the same command. None of them
        // executes, and all three are deleted.
        c.queue_command(new Counted(m_journal, &executed, &deleted), false);
        c.queue_priority_command(new Counted(m_journal, &executed, &deleted));
        c.queue_local_command_head(new Counted(m_journal, &executed, &deleted));
        c.stop();
    });
    ASSERT_TRUE(m_journal.signal.wait_for([&] { return deleted == 3; }));
    EXPECT_TRUE(m_journal.destroyed);
    EXPECT_EQ(executed, 0);
    EXPECT_TRUE(m_journal.saw("shutdown"));
    // Stopping is logged once, under 10001.
    EXPECT_EQ(count_log_lines({"10001", "Stopping"}), 1);
}

TEST_F(ConsumerTest, ShutdownStopsBeforeEveryQueuedCommand) {
    ONX::SmartPointer<TestInterface> iface = start("Shutdown", m_journal);
    int executed = 0, deleted = 0;
    iface->run([&](TestComponent& c) {
        c.queue_priority_command(new Counted(m_journal, &executed, &deleted));
        c.queue_local_command_head(new Counted(m_journal, &executed, &deleted));
        // As with stop, shutdown deletes both queued commands without running them.
        c.shutdown();
    });
    ASSERT_TRUE(m_journal.signal.wait_for([&] { return deleted == 2; }));
    EXPECT_TRUE(m_journal.destroyed);
    EXPECT_EQ(executed, 0);
}

// A command of the hammer threads: the 300th to run stops the component. A
// probe deleted unexecuted on the thread that sent it was refused by a dead
// producer.
class Probe : public ONX::Command {
public:
    // The sending thread is taken at construction, so the destructor can tell a refusal on the
    // sender's side from a deletion on the loop thread.
    Probe(TestComponent* component, std::atomic<int>* ran, std::atomic<int>* refused)
        : m_component(component),
          m_ran(ran),
          m_refused(refused),
          m_sender(std::this_thread::get_id()) {}
    ~Probe() override {
        // Only a probe deleted unexecuted on the thread that sent it counts as refused.
        if (!m_executed && std::this_thread::get_id() == m_sender) {
            ++*m_refused;
        }
    }
    void execute() override {
        m_executed = true;
        // The 300th probe to execute stops the component from inside its own command.
        if (++*m_ran == 300) {
            m_component->stop();
        }
    }

private:
    TestComponent* m_component;
    std::atomic<int>* m_ran;
    std::atomic<int>* m_refused;
    std::thread::id m_sender;
    bool m_executed = false;
};

// Queues probes until a few of its own have been refused.
struct Hammer {
    TestInterface* iface;
    TestComponent* component;
    std::atomic<int>* ran;
    std::atomic<int> refused{0};
    static void main(void* arg) {
        auto* self = static_cast<Hammer*>(arg);
        // Each hammer sends until 20 of its own probes have been refused, with at most a million
        // sends.
        for (int n = 0; n < 1000000 && self->refused < 20; ++n) {
            self->iface->send(new Probe(self->component, self->ran, &self->refused));
        }
    }
};

TEST_F(ConsumerTest, DestroyedWhileOtherThreadsKeepQueueing) {
    TestComponent* component = nullptr;
    ONX::SmartPointer<TestInterface> iface = start("Hammered", m_journal, &component);
    std::atomic<int> ran{0};
    constexpr int kThreads = 3;
    Hammer hammers[kThreads];
    platform::Thread threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        hammers[i].iface = iface.get();
        hammers[i].component = component;
        hammers[i].ran = &ran;
        ASSERT_EQ(threads[i].start(&Hammer::main, &hammers[i]), 0);
    }
    for (platform::Thread& t : threads) {
        ASSERT_EQ(t.join(), 0);
    }
    ASSERT_TRUE(m_journal.wait_until_destroyed());
    // Exactly 300 probes ran: the stopping command was the last to execute.
    EXPECT_EQ(ran.load(), 300);  // nothing ran after the stopping command
    for (const Hammer& h : hammers) {
        EXPECT_EQ(h.refused.load(), 20);
    }
    // Only the first refused command is reported.
    EXPECT_EQ(count_log_lines({"10538", "Producer name is TestInterface"}), 1);
}

TEST_F(ConsumerTest, ExceptionsOfCommandsAreLoggedAndHandedToTheComponent) {
    ONX::SmartPointer<TestInterface> iface = start("Throwing", m_journal);
    struct Case {
        std::function<void()> thrower;
        const char* logged;
        const char* handed;
    };
    // An ONX::Exception is logged with its file, line and code, and its message is handed on as
    // is. A standard exception or a thrown int is handed on as UnexpectedException.
    const Case cases[] = {
        {[] { throw ONX::Exception("Broken: on purpose", "Origin.cpp", 12, 5); },
         "Broken: on purpose FILE: Origin.cpp LINE: 12 CODE: 5", "Broken: on purpose"},
        {[] { throw std::runtime_error("standard failure"); }, "standard failure",
         "UnexpectedException: An unexpected exception has occurred"},
        {[] { throw 42; }, "Unknown exception caught",
         "UnexpectedException: An unexpected exception has occurred"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The thrower is copied into the command, which runs later on the loop thread.
        auto thrower = c.thrower;
        iface->run([thrower](TestComponent&) { thrower(); });
        // The loop goes on: the next command runs.
        run_and_wait(iface, m_journal, "after " + std::to_string(n++), [](TestComponent&) {});
        EXPECT_EQ(count_log_lines({"10532", c.logged}), 1) << c.logged;
    }
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
    // The component received the three exceptions, in the order they were thrown.
    EXPECT_EQ(m_journal.exceptions,
              (std::vector<std::string>{cases[0].handed, cases[1].handed, cases[2].handed}));
}

// The end of a pass comes after the pass's commands, once for each pass that
// ran any; what it throws goes to the component like any handler's exception,
// and the loop goes on. A pass that ran no code of the component (the 5 ms
// wake-ups of an idle loop) calls no pass end.
TEST_F(ConsumerTest, EachPassEndsAfterItsCommands) {
    auto* component = new TestComponent("Passes", m_journal);
    // Loop thread only.
    int commands = 0;
    bool armed = false;
    bool throw_once = false;
    std::uint64_t ends = 0;
    // Runs on the loop thread after each pass. armed makes it record once, after the command that
    // set it; throw_once makes pass 2's end throw instead.
    component->on_pass_end = [&] {
        ++ends;
        if (throw_once) {
            throw_once = false;
            throw std::runtime_error("pass end failure");
        }
        if (armed) {
            armed = false;
            component->record("pass end after " + std::to_string(commands));
        }
    };
    ONX::SmartPointer<TestInterface> iface = test_interface(component->start(true));
    ASSERT_TRUE(m_journal.wait_for_event("startup"));
    for (int i = 1; i <= 3; ++i) {
        iface->run([&, i](TestComponent& c) {
            commands = i;
            armed = true;
            throw_once = i == 2;
            c.record("command " + std::to_string(i));
        });
        if (i == 2) {
            // The throwing pass end records nothing; it reaches the component.
            ASSERT_TRUE(m_journal.signal.wait_for([&] { return !m_journal.exceptions.empty(); }));
        } else {
            ASSERT_TRUE(m_journal.wait_for_event("pass end after " + std::to_string(i)));
        }
    }
    const std::vector<std::string> seen = only(m_journal.snapshot(), "cp");
    // "pass end after 2" is missing because that pass end threw.
    EXPECT_EQ(seen, (std::vector<std::string>{"command 1", "pass end after 1", "command 2",
                                              "command 3", "pass end after 3"}));
    EXPECT_EQ(count_log_lines({"10532", "pass end failure"}), 1);

    // Probes, one pass each, until at least five idle passes lie between the
    // first and the last: only the probes' own passes ended.
    struct Reading {
        std::uint64_t polls;
        std::uint64_t ends;
    };
    std::vector<Reading> readings;
    // Idle passes depend on 5 ms wake-ups, so the probing is given up to 10 seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        Reading r{};
        const std::string mark = "probe " + std::to_string(readings.size());
        run_and_wait(iface.get(), m_journal, mark, [&](TestComponent& c) {
            // The poll count and the number of ends are read on the loop thread, within the
            // probe's own pass.
            r = Reading{c.get_scheduler_poll_count(), ends};
        });
        readings.push_back(r);
        const std::uint64_t probes = readings.size() - 1;
        // Example: the first reading has polls 100 and ends 7. Two probes later, polls 107 meet 2
        // + 5, so ends must be exactly 9; the idle passes added none.
        if (r.polls - readings.front().polls >= probes + 5) {
            EXPECT_EQ(r.ends - readings.front().ends, probes);
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the loop made no idle passes";
        // Room for the 5 ms wake-ups of an idle loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
    // Only pass 2's end failure reached the component.
    EXPECT_EQ(
        m_journal.exceptions,
        (std::vector<std::string>{"UnexpectedException: An unexpected exception has occurred"}));
}

TEST_F(ConsumerTest, RegisteredHandlesAndDescriptorsReachTheirHandlers) {
    TestComponent* component = nullptr;
    ONX::SmartPointer<TestInterface> iface = start("Handles", m_journal, &component);
    ONX::Notifier notifier;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The notifier is cleared before recording; the handler's comment notes that a signalled
    // handle stays ready until reset.
    component->on_notification = [&](ONX::WaitHandle handle) {
        notifier.clear();  // a signalled handle stays ready until reset
        component->record(handle == notifier.get_handle() ? "notified" : "wrong handle");
    };
    // Reads one byte and records it, so "read z" proves the descriptor's handler ran.
    component->on_fd_read = [&](int fd) {
        char byte = 0;
        if (::read(fd, &byte, 1) == 1) {
            component->record(std::string("read ") + byte);
        }
    };
    run_and_wait(iface, m_journal, "registered", [&](TestComponent& c) {
        c.register_notifier(notifier);
        c.register_fd(pipe_fds[0], ONX::PollList::POLL_READ, pipe_fds[0]);
    });
    notifier.post();
    ASSERT_TRUE(m_journal.wait_for_event("notified"));
    ASSERT_EQ(::write(pipe_fds[1], "z", 1), 1);
    ASSERT_TRUE(m_journal.wait_for_event("read z"));

    run_and_wait(iface, m_journal, "deregistered", [&](TestComponent& c) {
        c.deregister_notifier(notifier);
        c.deregister_fd(pipe_fds[0], ONX::PollList::POLL_READ);
    });
    // After deregistration, the "later" pass proves the loop ran on, and "read y" must still be
    // missing.
    ASSERT_EQ(::write(pipe_fds[1], "y", 1), 1);
    notifier.post();
    run_and_wait(iface, m_journal, "later", [](TestComponent&) {});
    EXPECT_FALSE(m_journal.saw("read y"));
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_F(ConsumerTest, TicksAreCountedOnTheHundredMillisecondGrid) {
    runtime_test::FakeClock clock;
    auto* component = new TestComponent("Ticks", m_journal);
    // The fake clock is installed before start, so the scheduler's ticks follow it from the first
    // pass.
    component->set_time_source(clock);
    ONX::SmartPointer<TestInterface> iface = test_interface(component->start(true));
    ASSERT_TRUE(m_journal.wait_for_event("startup"));
    struct Step {
        std::uint64_t advance_us;
        std::uint64_t ticks, missed;
    };
    // Trace: at 40 ms, no tick. At 450 ms, the grid points 100 to 400 have all passed, but one
    // pass counts one tick and three missed. At 500 ms, tick 2. At 599 ms, still 2.
    const Step steps[] = {
        {40000, 0, 0},   // 60 ms before the first tick
        {410000, 1, 3},  // 350 ms past it: one pass, three ticks missed
        {50000, 2, 3},   // exactly on the next grid point
        {99000, 2, 3},
    };
    int n = 0;
    for (const Step& step : steps) {
        clock.advance_us(step.advance_us);
        std::uint64_t ticks = 0, missed = 0, stamp = 0;
        run_and_wait(iface, m_journal, "step " + std::to_string(n++), [&](TestComponent& c) {
            ticks = c.get_scheduler_tick_count();
            missed = c.get_scheduler_missed_tick_count();
            stamp = c.get_scheduler_timestamp();
        });
        EXPECT_EQ(ticks, step.ticks) << n;
        EXPECT_EQ(missed, step.missed) << n;
        // The scheduler's timestamp follows the fake wall clock exactly.
        EXPECT_EQ(stamp, clock.wall_us());
    }
    iface->stop();
    ASSERT_TRUE(m_journal.wait_until_destroyed());
}

}  // namespace
