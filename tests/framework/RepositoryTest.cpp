/*
 * Tests ONX::Repository, the singleton registry of interfaces keyed by component and interface
 * name. Each call is checked by its result and by the exact log lines it leaves, as read through
 * LogFixture's new_lines(). Counted::live tracks how many interface objects exist, so a test can
 * see which references the registry keeps or drops. Each fixture test takes the instance in SetUp
 * and deletes it in TearDown, so every test starts with an empty registry. The last test runs
 * without the fixture, to check that creation fails when there is no log manager.
 */
#include "framework/Repository.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/LogExceptions.h"
#include "framework/NullPointerException.h"
#include "framework/RepositoryExceptions.h"
#include "tests/framework/LogFixture.h"

namespace {

using ONX::Interface;
using ONX::Repository;
using ONX::SmartPointer;
using Lines = std::vector<std::string>;

// An interface that counts the live objects of its class (made and
// released on several threads at once in the concurrency test).
class Counted : public Interface {
public:
    Counted(const std::string& name, const std::string& type) : Interface(name, type) { ++live; }
    ~Counted() override { --live; }
    // Shared by all tests; the exact counts checked assume each earlier test has released all of
    // its objects.
    static inline std::atomic<int> live{0};
};

class RepositoryTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // instance() needs the log manager, so it must follow LogFixture::SetUp; new_lines() then
        // discards anything logged while it was built.
        repo_ = Repository::instance();
        new_lines();
    }
    void TearDown() override {
        // Deleting the singleton drops its references and lets the next instance() build a fresh
        // one.
        delete repo_;
        LogFixture::TearDown();
    }
    Repository* repo_ = nullptr;
};

// Expected log text, with the spacing exactly as logged.
std::string reg(const std::string& c, const std::string& n) {
    return "INF_10003: Registering     Component Name: " + c + "     Interface Name: " + n;
}
std::string dereg(const std::string& c, const std::string& n) {
    return "INF_10002: Deregistering     Component Name: " + c + "     Interface Name: " + n;
}

TEST_F(RepositoryTest, RegisterFindDeregisterTable) {
    SmartPointer<Interface> a(new Counted("a", "Controller"));
    SmartPointer<Interface> b(new Counted("b", "Controller"));
    SmartPointer<Interface> c(new Counted("c", "Configurer"));
    enum Op { Register, Find, Deregister };
    struct Step {
        Op op;
        const char* component;
        const char* name;
        Interface* interface;  // registered, or expected from Find
        bool result;
        Lines lines;
    };
    // Steps run in order against one registry. A second register of C1/I1 fails but still logs
    // "Registering". A repeated deregister fails but still logs. Lookups are case sensitive, so
    // "c1" misses.
    const Step steps[] = {
        {Register, "C1", "I1", a, true, {reg("C1", "I1")}},
        {Register, "C1", "I1", b, false, {reg("C1", "I1")}},
        {Register, "C1", "I2", b, true, {reg("C1", "I2")}},
        {Register, "C2", "I1", c, true, {reg("C2", "I1")}},
        {Find, "C1", "I1", a, true, {}},
        {Find, "C1", "I2", b, true, {}},
        {Find, "C2", "I1", c, true, {}},
        {Find, "C2", "I2", nullptr, false, {"ERR_10508: Could not find: C2 I2"}},
        {Find, "c1", "I1", nullptr, false, {"ERR_10508: Could not find: c1 I1"}},
        {Deregister, "C1", "I1", nullptr, true, {dereg("C1", "I1")}},
        {Deregister, "C1", "I1", nullptr, false, {dereg("C1", "I1")}},
        {Find, "C1", "I1", nullptr, false, {"ERR_10508: Could not find: C1 I1"}},
        {Find, "C1", "I2", b, true, {}},
        {Register, "C1", "I1", b, true, {reg("C1", "I1")}},
        {Find, "C1", "I1", b, true, {}},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        bool result = false;
        if (s.op == Register) {
            result = repo_->register_interface(s.component, s.name, s.interface);
        } else if (s.op == Deregister) {
            result = repo_->deregister_interface(s.component, s.name);
        } else {
            // Each lookup starts from a placeholder handle; a miss expects nullptr, so the miss
            // clears out and releases the placeholder.
            SmartPointer<Interface> out(new Counted("old", "x"));
            result = repo_->get_interface(s.component, s.name, out);
            EXPECT_EQ(out.get(), s.interface);
        }
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(new_lines(), s.lines);
    }
    // The "old" handles of the misses were released; a, b and c live on.
    EXPECT_EQ(Counted::live.load(), 3);
    EXPECT_EQ(evt_records().size(), 3u);  // the three ERR_10508 lines
}

// The object passed to the refused second register must be destroyed, leaving only "first" alive.
TEST_F(RepositoryTest, RejectedDuplicateKeepsNoReference) {
    ASSERT_TRUE(repo_->register_interface("C", "I", new Counted("first", "T")));
    EXPECT_FALSE(repo_->register_interface("C", "I", new Counted("second", "T")));
    EXPECT_EQ(Counted::live.load(), 1);
    SmartPointer<Interface> out;
    ASSERT_TRUE(repo_->get_interface("C", "I", out));
    EXPECT_EQ(out->get_name(), "first");
}

TEST_F(RepositoryTest, HandlesOutliveDeregistration) {
    SmartPointer<Interface> held;
    {
        SmartPointer<Interface> i(new Counted("x", "T"));
        // i leaves scope at once, so from here the registry's reference alone keeps the object
        // alive.
        ASSERT_TRUE(repo_->register_interface("C", "I", i));
    }
    ASSERT_TRUE(repo_->get_interface("C", "I", held));
    ASSERT_TRUE(repo_->deregister_interface("C", "I"));
    EXPECT_EQ(Counted::live.load(), 1);
    EXPECT_EQ(held->get_name(), "x");
    // Dropping the last handle destroys the object after deregistration.
    held = static_cast<Interface*>(nullptr);
    EXPECT_EQ(Counted::live.load(), 0);
}

TEST_F(RepositoryTest, MapLookupsKeyByRegisteredNameOrComponent) {
    SmartPointer<Interface> a(new Counted("a", "T"));
    SmartPointer<Interface> b(new Counted("b", "T"));
    SmartPointer<Interface> c(new Counted("c", "T"));
    SmartPointer<Interface> d(new Counted("d", "U"));
    ASSERT_TRUE(repo_->register_interface("C1", "Second", a));
    ASSERT_TRUE(repo_->register_interface("C1", "First", b));
    ASSERT_TRUE(repo_->register_interface("C2", "Other", c));
    ASSERT_TRUE(repo_->register_interface("C2", "More", d));
    new_lines();

    // The by-component lookup keys by interface name and leaves entries already in the map as they
    // are.
    Repository::InterfaceMap by_comp;
    SmartPointer<Interface> kept(new Counted("kept", "T"));
    by_comp["First"] = kept;
    EXPECT_TRUE(repo_->get_interfaces_by_comp_name("C1", by_comp));
    ASSERT_EQ(by_comp.size(), 2u);
    EXPECT_EQ(by_comp["First"].get(), kept.get());  // not replaced
    EXPECT_EQ(by_comp["Second"].get(), a.get());

    // The by-type lookup keys by component and keeps one interface per component: for C1 that is
    // a, registered before b, while d has type U and is skipped.
    Repository::InterfaceMap by_type;
    EXPECT_TRUE(repo_->get_interfaces_by_type("T", by_type));
    ASSERT_EQ(by_type.size(), 2u);
    EXPECT_EQ(by_type["C1"].get(), a.get());  // the first registered of C1
    EXPECT_EQ(by_type["C2"].get(), c.get());

    Repository::InterfaceMap none;
    EXPECT_FALSE(repo_->get_interfaces_by_comp_name("C3", none));
    EXPECT_FALSE(repo_->get_interfaces_by_type("V", none));
    EXPECT_TRUE(none.empty());
    // A miss logs an error, returns false and adds nothing to the map.
    EXPECT_EQ(new_lines(), (Lines{"ERR_10508: Could not find interfaces for component: C3",
                                  "ERR_10508: Could not find interfaces of type: V"}));
}

TEST_F(RepositoryTest, DebugLinesFollowTheMaskBit) {
    SmartPointer<Interface> a(new Counted("a", "T"));
    ASSERT_TRUE(repo_->register_interface("C", "I", a));
    SmartPointer<Interface> out;
    Repository::InterfaceMap m;
    repo_->get_interface("C", "I", out);
    new_lines();
    // Mask bit 1 turns on the DEBUG lines; the call before it shows that a hit otherwise logs
    // nothing.
    manager_->mask_add_bit(1);
    repo_->get_interface("C", "I", out);
    repo_->get_interfaces_by_comp_name("C", m);
    repo_->get_interfaces_by_type("T", m);
    EXPECT_EQ(new_lines(), (Lines{"DEBUG: Searching for: C I", "DEBUG: Found: C I",
                                  "DEBUG: Searching for interfaces for component: C",
                                  "DEBUG: Found interfaces for component: C",
                                  "DEBUG: Searching for interfaces of type: T",
                                  "DEBUG: Found interfaces of type : T"}));
}

TEST_F(RepositoryTest, EmptyNamesAreRejectedAfterAnErrorLine) {
    SmartPointer<Interface> a(new Counted("a", "T"));
    ASSERT_TRUE(repo_->register_interface("C", "I", a));
    new_lines();
    Repository::InterfaceMap m;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // out starts as a, and the later checks show that the throwing get calls left it untouched.
    SmartPointer<Interface> out = a;
    const Case cases[] = {
        {"register component", [&] { repo_->register_interface("", "I", a); }},
        {"register name", [&] { repo_->register_interface("C", "", a); }},
        {"deregister component", [&] { repo_->deregister_interface("", "I"); }},
        {"deregister name", [&] { repo_->deregister_interface("C", ""); }},
        {"get component", [&] { repo_->get_interface("", "I", out); }},
        {"get name", [&] { repo_->get_interface("C", "", out); }},
        {"by component", [&] { repo_->get_interfaces_by_comp_name("", m); }},
        {"by type", [&] { repo_->get_interfaces_by_type("", m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every call, registration included, logs ERR_10509 and then throws EmptyStringException.
        EXPECT_THROW(c.call(), ONX::EmptyStringException);
        EXPECT_EQ(new_lines(), Lines{"ERR_10509: Empty string detected"});
    }
    EXPECT_EQ(out.get(), a.get());
    EXPECT_TRUE(repo_->get_interface("C", "I", out));
}

TEST_F(RepositoryTest, NullInterfaceIsRejected) {
    EXPECT_THROW(repo_->register_interface("C", "I", SmartPointer<Interface>()),
                 ONX::NullPointerException);
    Repository::InterfaceMap m;
    // The refused null registration left nothing under C.
    EXPECT_FALSE(repo_->get_interfaces_by_comp_name("C", m));
}

TEST_F(RepositoryTest, DeletedRegistryIsRecreatedEmpty) {
    ASSERT_TRUE(repo_->register_interface("C", "I", new Counted("a", "T")));
    manager_->mask_add_bit(1);
    new_lines();
    // Deleting the registry destroys every interface it held and, with the debug bit set, logs
    // "Destructing".
    delete repo_;
    EXPECT_EQ(Counted::live.load(), 0);
    EXPECT_EQ(new_lines(), Lines{"DEBUG: Destructing"});
    repo_ = Repository::instance();
    EXPECT_EQ(new_lines(), Lines{"DEBUG: Constructing"});
    SmartPointer<Interface> out;
    EXPECT_FALSE(repo_->get_interface("C", "I", out));
}

TEST_F(RepositoryTest, ConcurrentComponentsRegisterAndFindTheirOwn) {
    // Each thread registers under its own component, so no two threads share a key. By type, the
    // result holds one entry per component, and all 200 objects stay alive in the registry.
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &failures] {
            std::string comp = "C" + std::to_string(t);
            for (int r = 0; r < kRounds; ++r) {
                std::string name = "I" + std::to_string(r);
                SmartPointer<Interface> i(new Counted(name, "T"));
                SmartPointer<Interface> out;
                if (!repo_->register_interface(comp, name, i) ||
                    !repo_->get_interface(comp, name, out) || out.get() != i.get()) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    Repository::InterfaceMap m;
    EXPECT_TRUE(repo_->get_interfaces_by_type("T", m));
    EXPECT_EQ(m.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(Counted::live.load(), kThreads * kRounds);
}

// Runs without LogFixture, so no log manager exists. The first catch fails the test if the
// exception is of class NoLogManagerException itself, so only a plain ONX::Exception with that
// text and raising line passes.
TEST(RepositoryCreation, NeedsTheLogManager) {
    try {
        Repository::instance();
        FAIL() << "no exception";
    } catch (const ONX::NoLogManagerException&) {
        FAIL() << "the class is not kept";
    } catch (const ONX::Exception& e) {
        EXPECT_STREQ(e.get_text(),
                     "NoLogManagerException: LogManager access attempted before logfile created");
        EXPECT_EQ(e.get_line(), 80);
    }
    // Nothing was kept: a second call fails the same way.
    EXPECT_THROW(Repository::instance(), ONX::Exception);
}

}  // namespace
