/*
 * Tests CommandQueue, a queue of Command pointers that can be written at either end, spliced from
 * another queue, searched for removal and cleared. It also tests the ArgCommand templates, which
 * store a target, a member function and copies of arguments. Numbered commands carry a number and
 * bump a shared deletion counter. Order is therefore checked by draining a queue, and ownership by
 * counting deletions. The fixture's two queues are reused across the cases of a test. drain
 * empties them, and splicing empties the source, so each case starts from two empty queues.
 */
#include "framework/CommandQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/ArgCommand.h"
#include "framework/ReferenceCounted.h"
#include "framework/SmartPointer.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using ONX::Command;
using ONX::CommandQueue;

// A command that knows its number and counts its deletions.
class Numbered : public Command {
public:
    // deleted points at the fixture's counter, which the destructor bumps so that clear and queue
    // destruction can be observed.
    Numbered(int number, int* deleted) : m_number(number), m_deleted(deleted) {}
    ~Numbered() override { ++*m_deleted; }
    void execute() override {}
    int number() const { return m_number; }

private:
    int m_number;
    int* m_deleted;
};

class CommandQueueTest : public ::testing::Test {
protected:
    // The new command belongs to whichever queue it is written to, until drain takes it out and
    // deletes it.
    Numbered* make(int n) { return new Numbered(n, &m_deleted); }
    void fill(CommandQueue& queue, std::vector<int> numbers) {
        for (int n : numbers) {
            queue.write_tail(make(n));
        }
    }
    // The numbers from head to tail, emptying the queue.
    std::vector<int> drain(CommandQueue& queue) {
        std::vector<int> numbers;
        // read_head returns null once the queue is empty, which ends the loop; each command it
        // returns is the caller's to delete.
        while (Command* c = queue.read_head()) {
            // The cast holds because the fixture only ever queues Numbered commands.
            numbers.push_back(static_cast<Numbered*>(c)->number());
            delete c;
        }
        return numbers;
    }

    // Declared before the queues, so it is constructed before them and destroyed after them.
    runtime_test::LogReady m_log_ready;
    int m_deleted = 0;
    CommandQueue m_a;
    CommandQueue m_b;
};

TEST_F(CommandQueueTest, EmptyQueueAndNullCommands) {
    EXPECT_EQ(m_a.read_head(), nullptr);
    EXPECT_EQ(m_a.peep_head(), nullptr);
    // Null commands are ignored at either end, so the count stays 0.
    m_a.write_tail(static_cast<Command*>(nullptr));
    m_a.write_head(static_cast<Command*>(nullptr));
    EXPECT_EQ(m_a.count(), 0u);
    EXPECT_EQ(m_a.remove(nullptr), nullptr);
}

TEST_F(CommandQueueTest, TakingTheOnlyCommandEmptiesBothEnds) {
    // Taking the only command must reset the tail as well as the head. Otherwise the head write of
    // 0 and the earlier tail write of 2 would not drain as {0, 2}.
    fill(m_a, {1});
    delete m_a.read_head();
    EXPECT_EQ(m_a.count(), 0u);
    EXPECT_EQ(m_a.peep_head(), nullptr);
    fill(m_a, {2});
    m_a.write_head(make(0));
    EXPECT_EQ(drain(m_a), (std::vector<int>{0, 2}));
}

TEST_F(CommandQueueTest, SplicingKeepsOrderAndEmptiesTheSource) {
    struct Case {
        bool to_head;
        std::vector<int> target, source, expected;
    };
    // Both directions are covered, each with a non-empty pair, an empty target and an empty
    // source.
    const Case cases[] = {
        {false, {1, 2, 3}, {4, 5}, {1, 2, 3, 4, 5}},
        {true, {1, 2, 3}, {4, 5}, {4, 5, 1, 2, 3}},
        {false, {}, {4, 5}, {4, 5}},
        {true, {}, {4, 5}, {4, 5}},
        {false, {1, 2}, {}, {1, 2}},
        {true, {1, 2}, {}, {1, 2}},
    };
    for (const Case& c : cases) {
        fill(m_a, c.target);
        fill(m_b, c.source);
        if (c.to_head) {
            // The source's commands go in front in their own order: {1, 2, 3} with {4, 5} spliced
            // at the head gives {4, 5, 1, 2, 3}.
            m_a.write_head(&m_b);
        } else {
            m_a.write_tail(&m_b);
        }
        EXPECT_EQ(m_a.count(), c.expected.size());
        EXPECT_EQ(m_b.count(), 0u);
        EXPECT_EQ(m_b.peep_head(), nullptr);
        // A further append lands behind the spliced tail.
        m_a.write_tail(make(9));
        std::vector<int> expected = c.expected;
        expected.push_back(9);
        EXPECT_EQ(drain(m_a), expected);
    }
    // Splicing a null queue changes nothing.
    m_a.write_tail(static_cast<CommandQueue*>(nullptr));
    EXPECT_EQ(m_a.count(), 0u);
}

TEST_F(CommandQueueTest, RemoveFindsCommandsAnywhere) {
    Numbered* first = make(1);
    Numbered* middle = make(2);
    Numbered* last = make(3);
    m_a.write_tail(first);
    m_a.write_tail(middle);
    m_a.write_tail(last);
    // Lives on the stack and is never queued, so remove must return null and leave all three
    // commands in place.
    Numbered stranger(7, &m_deleted);
    EXPECT_EQ(m_a.remove(&stranger), nullptr);
    EXPECT_EQ(m_a.count(), 3u);

    // Removing the last command, then appending 4, checks that the tail moved back to its
    // predecessor; after that only 4 remains.
    EXPECT_EQ(m_a.remove(last), last);  // the predecessor becomes the tail
    m_a.write_tail(make(4));
    EXPECT_EQ(m_a.remove(first), first);
    EXPECT_EQ(m_a.remove(middle), middle);
    EXPECT_EQ(drain(m_a), (std::vector<int>{4}));
    // remove hands the command back without deleting it, so the test deletes these three itself.
    delete first;
    delete middle;
    delete last;
}

TEST_F(CommandQueueTest, ClearAndDestructionDeleteTheCommands) {
    fill(m_a, {1, 2, 3});
    // clear deletes every queued command: three here.
    m_a.clear();
    EXPECT_EQ(m_deleted, 3);
    EXPECT_EQ(m_a.count(), 0u);
    {
        // Destroying a queue deletes its two remaining commands, which brings the counter to 5.
        CommandQueue queue;  // a queue of its own, destroyed here
        fill(queue, {1, 2});
    }
    EXPECT_EQ(m_deleted, 5);
}

// The target of the argument commands below.
class Target {
public:
    virtual ~Target() = default;
    // text is taken by value. The "!" changes only this call's copy, so the stored argument is
    // still "a" on the next execute.
    virtual void take(std::string text, int number) {
        text += "!";  // changes only the copy
        m_seen.push_back(text + std::to_string(number));
    }
    void no_args() { m_seen.push_back("none"); }
    std::vector<std::string> m_seen;
};

class DerivedTarget : public Target {
public:
    void take(std::string text, int number) override {
        m_seen.push_back("derived " + text + std::to_string(number));
    }
};

TEST(ArgCommandTest, ExecutesWithCopiesOfTheStoredArguments) {
    runtime_test::ensure_log_manager();
    Target target;
    // The command stores the target, the member function and its own copies of "a" and 1.
    ONX::DoubleArgCommand<Target, std::string, int> command(&target, &Target::take, "a", 1);
    command.execute();
    command.execute();
    // Both runs see "a", which shows the first run did not change the stored string.
    EXPECT_EQ(target.m_seen, (std::vector<std::string>{"a!1", "a!1"}));

    ONX::NoArgCommand<Target> none(&target, &Target::no_args);
    none.execute();
    EXPECT_EQ(target.m_seen.back(), "none");

    DerivedTarget derived;
    // Calling through &Target::take with a DerivedTarget dispatches virtually, so the override
    // runs.
    ONX::DoubleArgCommand<Target, std::string, int> virtual_call(&derived, &Target::take, "b", 2);
    virtual_call.execute();
    EXPECT_EQ(derived.m_seen, (std::vector<std::string>{"derived b2"}));
}

// A shared object whose deletion is seen.
class Shared : public ONX::ReferenceCounted {
public:
    explicit Shared(bool* gone) : m_gone(gone) {}
    ~Shared() override { *m_gone = true; }
    bool* m_gone;
};

class Holder {
public:
    // The SmartPointer parameter is a copy that is released when the call returns.
    void keep(ONX::SmartPointer<Shared>) { ++m_calls; }
    std::uint64_t m_calls = 0;
};

TEST(ArgCommandTest, DestructionReleasesTheStoredArguments) {
    bool gone = false;
    Holder holder;
    // After this line, the command's stored SmartPointer holds the only lasting reference to the
    // Shared object.
    auto* command = new ONX::SingleArgCommand<Holder, ONX::SmartPointer<Shared>>(
        &holder, &Holder::keep, ONX::SmartPointer<Shared>(new Shared(&gone)));
    command->execute();
    EXPECT_EQ(holder.m_calls, 1u);
    // Still alive after execute, because the command keeps its stored copy.
    EXPECT_FALSE(gone);
    delete command;
    // Deleting the command releases that last reference, and the Shared object is destroyed.
    EXPECT_TRUE(gone);
}

}  // namespace
