/*
 * Tests ServiceManager: name validation, quoting of command-line words, choice of unit directory,
 * writing and removing unit files, detection of a start by systemd, and dispatch of the service
 * and control callbacks. UnitDirTest points KPX_UNIT_DIR at a units subdirectory of a TempTree
 * before each test and unsets it afterwards, so create_service and delete_service act there. Tests
 * that set SYSTEMD_EXEC_PID unset it again before checking results. One test has systemd-analyze
 * verify a written unit.
 */
#include "platform/ServiceManager.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/TempTree.h"

namespace {

using kpxtest::exists;
using kpxtest::read_file;

// A temporary unit directory named by KPX_UNIT_DIR for the test's length.
class UnitDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_tree.root();
        // An empty root or subdirectory means the temporary tree could not be made.
        ASSERT_FALSE(m_root.empty());
        m_units = m_tree.subdir("units");
        ASSERT_FALSE(m_units.empty());
        setenv("KPX_UNIT_DIR", m_units.c_str(), 1);
    }
    void TearDown() override { unsetenv("KPX_UNIT_DIR"); }

    kpxtest::TempTree m_tree;
    std::string m_root;
    std::string m_units;
};

TEST(ServiceManagerTest, ValidNames) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"NO_IDENT", true},
        {"kpx-client.1:a", true},
        {"-service", true},
        {std::string(247, 'a'), true},
        {std::string(248, 'a'), false},
        {"", false},
        {"../escape", false},
        {"a/b", false},
        {"two words", false},
        {"line\nExecStartPre=/bin/sh", false},
        {"percent%i", false},
        {"at@instance", false},
        {"caf\xc3\xa9", false},
    };
    // 247 bytes is the longest name accepted and 248 is refused; slashes, blanks, newlines,
    // percent, at and non-ASCII bytes are refused too.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ServiceManager::valid_name(c.name), c.valid) << c.name;
    }
}

TEST(ServiceManagerTest, QuoteWordKeepsEveryByteLiteral) {
    struct Case {
        std::string word;
        std::string quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"with blank", "\"with blank\""},
        {"%i %%", "\"%%i %%%%\""},
        {"$HOME ${X}", "\"$$HOME $${X}\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"two\nlines\tand\x7f", "\"two\\x0alines\\x09and\\x7f\""},
        {"caf\xc3\xa9", "\"caf\\xc3\\xa9\""},
        {";", "\";\""},
    };
    // Each word is wrapped in double quotes, with percent and dollar doubled, quote and backslash
    // escaped with a backslash, and newline, tab, DEL and bytes above 0x7f written as backslash, x
    // and two lowercase hex digits.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ServiceManager::quote_word(c.word), c.quoted) << c.word;
    }
}

TEST_F(UnitDirTest, UnitDirectoryFollowsEnvironment) {
    EXPECT_EQ(platform::ServiceManager::unit_directory(), m_units);
    // An empty value counts as unset and falls back to /etc/systemd/system.
    setenv("KPX_UNIT_DIR", "", 1);
    EXPECT_EQ(platform::ServiceManager::unit_directory(), "/etc/systemd/system");
    unsetenv("KPX_UNIT_DIR");
    EXPECT_EQ(platform::ServiceManager::unit_directory(), "/etc/systemd/system");
}

TEST_F(UnitDirTest, CreateWritesUnitOnceAndDeleteRemovesIt) {
    platform::ServiceManager manager;
    // Before open the manager has no directory, so create_service returns EBADF.
    EXPECT_EQ(manager.create_service("A", "A", "\"/bin/true\""), EBADF);
    ASSERT_EQ(manager.open(), 0);

    // The line is already quoted; create_service puts it unchanged after ExecStart=.
    const std::string line = "\"/opt/kpx/bin/prog\" \"cfg file\" \"-id\" \"A\" \"-service\"";
    ASSERT_EQ(manager.create_service("A", "A", line), 0);
    const std::string unit = m_units + "/A.service";
    const std::string text =
        "[Unit]\n"
        "Description=A\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=" +
        line + "\n";
    EXPECT_EQ(read_file(unit), text);
    struct stat st;
    ASSERT_EQ(stat(unit.c_str(), &st), 0);
    // The mask 0022 covers the group and other write bits.
    EXPECT_EQ(st.st_mode & 0022, 0u) << "unit must not be writable by others";

    // A second install of the same name fails and leaves the unit alone.
    EXPECT_EQ(manager.create_service("A", "A", "\"/bin/false\""), EEXIST);
    EXPECT_EQ(read_file(unit), text);

    EXPECT_EQ(manager.delete_service("A"), 0);
    EXPECT_FALSE(exists(unit));
    // Deleting a unit that is gone returns ENOENT.
    EXPECT_EQ(manager.delete_service("A"), ENOENT);
}

TEST_F(UnitDirTest, NamesAndTextsThatCouldEscapeAreRefused) {
    platform::ServiceManager manager;
    ASSERT_EQ(manager.open(), 0);
    EXPECT_EQ(manager.create_service("../escape", "x", "\"/bin/true\""), EINVAL);
    // Nothing may appear in the parent of the units directory.
    EXPECT_FALSE(exists(m_root + "/escape.service"));
    // A newline in the description or the command line would start a new directive line, so both
    // are refused with EINVAL and no file is written.
    EXPECT_EQ(manager.create_service("B", "x\nExecStartPre=/bin/sh", "\"/bin/true\""), EINVAL);
    EXPECT_EQ(manager.create_service("B", "B", "\"/bin/true\"\nUser=nobody"), EINVAL);
    EXPECT_FALSE(exists(m_units + "/B.service"));

    // A unit file outside the directory is never removed through a name.
    std::ofstream(m_root + "/victim.service") << "keep";
    // The name fails validation, so deletion reports ENOENT and the file outside is kept.
    EXPECT_EQ(manager.delete_service("../victim"), ENOENT);
    EXPECT_TRUE(exists(m_root + "/victim.service"));
}

TEST_F(UnitDirTest, MissingDirectoryFailsToOpen) {
    setenv("KPX_UNIT_DIR", (m_root + "/absent").c_str(), 1);
    platform::ServiceManager manager;
    EXPECT_EQ(manager.open(), ENOENT);
    // A failed open leaves the manager unopened, so delete_service reports EBADF as if open had
    // never been called.
    EXPECT_EQ(manager.delete_service("A"), EBADF);
}

TEST_F(UnitDirTest, SystemdParsesTheUnitWithoutComplaint) {
    std::string program;
    ASSERT_EQ(platform::ServiceManager::program_path(program), 0);
    ASSERT_EQ(program[0], '/');
    std::string line = platform::ServiceManager::quote_word(program);
    // Each word exercises one quoting rule: blanks, percent specifiers, a variable, a quote, a
    // backslash, a semicolon and a newline.
    for (const char* word : {"cfg with blanks", "%n%i", "$PATH", "q\"uote", "back\\slash", ";",
                             "new\nline", "-service"}) {
        line += ' ';
        line += platform::ServiceManager::quote_word(word);
    }
    platform::ServiceManager manager;
    ASSERT_EQ(manager.open(), 0);
    ASSERT_EQ(manager.create_service("kpx-verify", "kpx-verify", line), 0);

    // 2>&1 sends diagnostics into the pipe, so the test passes only with exit status 0 and no
    // output at all.
    std::string cmd = "systemd-analyze verify '" + m_units + "/kpx-verify.service' 2>&1";
    FILE* out = popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        said += buffer;
    int status = pclose(out);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
}

TEST(ServiceManagerTest, StartedOnlyWhenSystemdNamesThisProcess) {
    struct Case {
        const char* value;  // null: unset
        bool started;
    } cases[] = {
        {nullptr, false}, {"", false}, {"1", false}, {"12abc", false}, {"self", true},
    };
    // The variable counts only when it is exactly this process's pid in decimal; unset, empty,
    // another pid such as 1, or digits followed by letters all give false.
    const std::string self = std::to_string(getpid());
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            unsetenv("SYSTEMD_EXEC_PID");
        } else {
            std::string value = std::string(c.value) == "self" ? self : c.value;
            setenv("SYSTEMD_EXEC_PID", value.c_str(), 1);
        }
        EXPECT_EQ(platform::ServiceManager::started_by_service_manager(), c.started)
            << (c.value ? c.value : "(unset)");
    }
    unsetenv("SYSTEMD_EXEC_PID");
}

TEST(ServiceManagerTest, DispatchOutsideSystemdFailsWithoutRunning) {
    unsetenv("SYSTEMD_EXEC_PID");
    bool ran = false;
    // Without SYSTEMD_EXEC_PID, dispatch returns kNotStartedByServiceManager, which equals
    // ENOTCONN, and never calls the service callback.
    int rc = platform::ServiceManager::dispatch([&] { ran = true; }, [](int) {});
    EXPECT_EQ(rc, platform::ServiceManager::kNotStartedByServiceManager);
    EXPECT_EQ(rc, ENOTCONN);
    EXPECT_FALSE(ran);
}

TEST(ServiceManagerTest, DispatchRunsServiceThreadUntilItReturns) {
    setenv("SYSTEMD_EXEC_PID", std::to_string(getpid()).c_str(), 1);
    std::thread::id service_thread;
    int controls = 0;
    // The service callback runs on a thread other than the caller's; dispatch returns 0 after it
    // returns, having called the control callback zero times.
    int rc = platform::ServiceManager::dispatch(
        [&] { service_thread = std::this_thread::get_id(); }, [&](int) { ++controls; });
    unsetenv("SYSTEMD_EXEC_PID");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(service_thread, std::thread::id());
    EXPECT_NE(service_thread, std::this_thread::get_id());
    EXPECT_EQ(controls, 0);
}

TEST(ServiceManagerTest, SigtermBecomesStopControlOnDispatcherThread) {
    setenv("SYSTEMD_EXEC_PID", std::to_string(getpid()).c_str(), 1);
    std::mutex lock;
    std::condition_variable changed;
    int stops = 0;
    int others = 0;
    std::thread::id control_thread;
    bool seen = false;
    int rc = platform::ServiceManager::dispatch(
        [&] {
            // The signal goes to the process; only the dispatcher may take it.
            kill(getpid(), SIGTERM);
            std::unique_lock<std::mutex> hold(lock);
            // The service thread waits at most 30 s for the control callback to count a stop; seen
            // stays false on a timeout.
            seen = changed.wait_for(hold, std::chrono::seconds(30), [&] { return stops > 0; });
        },
        [&](int control) {
            std::lock_guard<std::mutex> hold(lock);
            if (control == platform::ServiceManager::kControlStop) {
                ++stops;
            } else {
                ++others;
            }
            // Recorded so the test can check that controls run on the thread that called dispatch.
            control_thread = std::this_thread::get_id();
            changed.notify_all();
        });
    unsetenv("SYSTEMD_EXEC_PID");
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(control_thread, std::this_thread::get_id());
}

}  // namespace
