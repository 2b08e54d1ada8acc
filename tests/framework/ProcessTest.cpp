// Runs the process test program (ProcessTestProgram.cpp) as a child over
// tables of command lines and checks what it printed, the exit code, the log
// and event files, the unit files and the syslog traces.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/framework/ProcessHarness.h"
#include "tests/platform/TempTree.h"

namespace {

// Path of the child program. The install tests also expect it, quoted, at the head of each
// ExecStart line.
const std::string kProgram = KPX_PROCESS_TEST_PROGRAM;

using kpxtest::exists;
using kpxtest::read_file;

// Returns an empty list both for an empty directory and for one that cannot be opened.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// The lines of a log or event file, without their CR LF ends.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path);
    std::string::size_type at = 0;
    // A final piece without CR LF is kept as a line. A trailing CR LF adds no empty line, because
    // the loop stops when at reaches the end.
    while (at < text.size()) {
        std::string::size_type end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The seven banner lines of a log file, without their 20-byte stamps.
std::vector<std::string> banner_of(const std::string& log_path) {
    // The stamp is 8 digits, a blank, 6 digits, a blank, 3 digits and a blank: 20 characters in
    // all, which is why the text starts at offset 20.
    static const std::regex kStamp("^\\d{8} \\d{6} \\d{3} ");
    std::vector<std::string> banner;
    for (const std::string& line : lines_of(log_path)) {
        // Lines shorter than a stamp or not starting with one are skipped, and collection stops
        // after seven lines.
        if (banner.size() < 7 && line.size() >= 20 &&
            std::regex_search(line.substr(0, 20), kStamp)) {
            std::string text = line.substr(20);
            // Stamped lines before the STARTING PROCESS marker are ignored. After it, the next six
            // stamped lines complete the banner.
            if (!banner.empty() || text == "******* STARTING PROCESS *******") {
                banner.push_back(text);
            }
        }
    }
    return banner;
}

// Matches a log line by its end, so the stamp and tags before the tested text need not be known.
bool has_line_ending(const std::vector<std::string>& lines, const std::string& tail) {
    for (const std::string& line : lines) {
        if (line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

// Substring match against any line: true if at least one line contains part.
bool contains_line_part(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The trace texts of the syslog records of identifier id.
std::vector<std::string> traces(const kpxtest::SyslogCapture& capture, const std::string& id) {
    // The id goes into the pattern unescaped, so it must hold no regex metacharacters. Group 1 is
    // the trace text after the signed number and " - ".
    const std::regex record("^" + id + "\\[\\d+\\]: " + id + " info: -?\\d+ - (.*)$");
    std::vector<std::string> texts;
    for (const std::string& r : capture.records()) {
        std::smatch m;
        if (std::regex_match(r, m, record)) {
            texts.push_back(m[1]);
        }
    }
    return texts;
}

// A temporary tree per test: start/ (where the child starts), wd/ (for
// "-wd") and units/ (the unit directory).
class ProcessTest : public ::testing::Test {
protected:
    // An empty path from the tree counts as a failed set-up, and ASSERT stops the test before any
    // child runs.
    void SetUp() override {
        m_root = m_tree.root();
        ASSERT_FALSE(m_root.empty());
        m_start = m_tree.subdir("start");
        m_wd = m_tree.subdir("wd");
        m_units = m_tree.subdir("units");
        ASSERT_FALSE(m_start.empty() || m_wd.empty() || m_units.empty());
    }

    // Replaces $ROOT, $WD and $UNITS in each argument.
    std::vector<std::string> expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        // Each argument is copied, and every occurrence of each placeholder is replaced in the
        // order $ROOT, $WD, $UNITS. For example "$ROOT/absent" becomes m_root + "/absent".
        for (std::string a : args) {
            for (const auto& [name, value] : {std::pair<std::string, std::string>{"$ROOT", m_root},
                                              {"$WD", m_wd},
                                              {"$UNITS", m_units}}) {
                std::string::size_type at;
                while ((at = a.find(name)) != std::string::npos) {
                    a.replace(at, name.size(), value);
                }
            }
            out.push_back(a);
        }
        return out;
    }

    kpxtest::ChildRun run(const std::vector<std::string>& args, bool as_service = false,
                          kpxtest::SyslogCapture* capture = nullptr,
                          const std::string& stop_after = "") {
        kpxtest::ChildLaunch launch;
        launch.args = expand(args);
        launch.cwd = m_start;
        // Both variables point at the tree's units directory, so installed units land there and no
        // management library is found there.
        launch.env = {"KPX_UNIT_DIR=" + m_units, "KPX_ZOK_LIB_DIR=" + m_units};
        launch.as_service = as_service;
        launch.capture = capture;
        launch.stop_after = stop_after;
        launch.deadline_ms = m_deadline_ms;
        kpxtest::ChildRun r = kpxtest::run_child(kProgram, launch);
        // A timed-out run is reported as a test failure, but its result is still returned for
        // further checks.
        EXPECT_FALSE(r.timed_out);
        return r;
    }

    // Per-test bound in milliseconds; a test may lower it before calling run.
    int m_deadline_ms = 120000;
    kpxtest::TempTree m_tree;
    std::string m_root;
    std::string m_start;
    std::string m_wd;
    std::string m_units;
};

// ---- Paths that end before the application starts: exact output, no files.

struct EarlyExit {
    // Case name (also the test name), the command line, the expected exit code and the exact
    // standard output.
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
};

// Prints only the case name, so failure messages name the case instead of dumping the struct.
void PrintTo(const EarlyExit& c, std::ostream* os) {
    *os << c.name;
}

class EarlyExitTest : public ProcessTest, public ::testing::WithParamInterface<EarlyExit> {};

TEST_P(EarlyExitTest, PrintsMessageExitsAndCreatesNoFile) {
    const EarlyExit& c = GetParam();
    kpxtest::ChildRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // None of the three directories gains a file: the run ended before any log, event or unit file
    // was written.
    EXPECT_TRUE(entries(m_start).empty());
    EXPECT_TRUE(entries(m_wd).empty());
    EXPECT_TRUE(entries(m_units).empty());
}

// value_never_an_option shows that -id takes "-wd" as its value, leaving the last -wd without one.
// missing_value_before_judgement shows that a missing value is reported before the reject path.
// Errno 2 and 20 are ENOENT and ENOTDIR from chdir.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, EarlyExitTest,
    ::testing::Values(
        EarlyExit{"lm", {"-lm"}, 1, "\n-lm option requires subsequent argument\n\n"},
        EarlyExit{"wd", {"-wd"}, 1, "\n-wd option requires subsequent argument\n\n"},
        EarlyExit{"pri",
                  {"-pri"},
                  1,
                  "\n-pri option requires subsequent argument: 1 (low) to 6(high)\n\n"},
        EarlyExit{"id_after_valid_options",
                  {"cfg", "-wd", "$WD", "-pri", "3", "-id"},
                  1,
                  "\n-id option requires subsequent argument\n\n"},
        EarlyExit{
            "zok_host", {"-zok_host"}, 1, "\n-zok_host option requires subsequent argument\n\n"},
        EarlyExit{
            "zok_port", {"-zok_port"}, 1, "\n-zok_port option requires subsequent argument\n\n"},
        EarlyExit{
            "zok", {"-zok"}, 1, "\n-zok option requires subsequent argument (ZOK group name)\n\n"},
        EarlyExit{"value_never_an_option",
                  {"-id", "-wd", "-wd"},
                  1,
                  "\n-wd option requires subsequent argument\n\n"},
        EarlyExit{"rejected",
                  {"reject", "-id", "A"},
                  1,
                  "Please restart with correct command line arguments\n\n"},
        EarlyExit{"missing_value_before_judgement",
                  {"reject", "-lm"},
                  1,
                  "\n-lm option requires subsequent argument\n\n"},
        EarlyExit{"working_dir_absent",
                  {"-wd", "$ROOT/absent"},
                  1,
                  "\nchdir() has failed with errno 2\n\n"},
        EarlyExit{"working_dir_is_file",
                  {"-wd", "/dev/null"},
                  1,
                  "\nchdir() has failed with errno 20\n\n"},
        EarlyExit{"service_outside_systemd",
                  {"-service", "-id", "SVC"},
                  1,
                  "Starting up SVC\nUnable to start service SVC - 107\n\n"},
        EarlyExit{"uninstall_absent", {"-uninstall", "-id", "NONE"}, 0, ""},
        EarlyExit{"uninstall_invalid_name", {"-uninstall", "-id", "../NONE"}, 0, ""},
        EarlyExit{"install_invalid_name",
                  {"-install", "-id", "a/b"},
                  1,
                  "Unable to create service a/b - 22\n\n"}),
    [](const ::testing::TestParamInfo<EarlyExit>& p) { return p.param.name; });

// ---- Console runs: banner, identifier, files, exit code.

TEST_F(ProcessTest, DefaultsRunInConsoleMode) {
    // With no arguments, the identifier is NO_IDENT, the working directory stays start/, and the
    // mask is 48 zero digits.
    kpxtest::ChildRun r = run({});
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> expected = {
        "******* STARTING PROCESS *******",
        "Log mask     : " + std::string(48, '0'),
        "NT Service flag  : 0",
        "Working Dir  : .",
        "Idenitifer   : NO_IDENT",
        "Process ID   : " + std::to_string(r.pid),
        "********************************",
    };
    EXPECT_EQ(banner_of(m_start + "/NO_IDENT.log"), expected);
    EXPECT_TRUE(exists(m_start + "/NO_IDENT.evt"));
    // The report records the child's cwd, its unchanged nice value, that the application ran on
    // the main thread, and the default management settings, then shutdown.
    EXPECT_EQ(read_file(m_start + "/process.report"),
              "cwd=" + m_start + "\nnice=" + std::to_string(getpriority(PRIO_PROCESS, 0)) +
                  "\nthread=main\nmanagement=localhost|8603||0\nshutdown\n");
    // The console copy of the log.
    EXPECT_NE(r.out.find("******* STARTING PROCESS *******"), std::string::npos);
    EXPECT_NE(r.out.find("application started: run"), std::string::npos);
    // Without -pri, nothing about priority is logged.
    EXPECT_FALSE(contains_line_part(lines_of(m_start + "/NO_IDENT.log"), "priority"));
}

// A thread still logging after the exit wait is joined before the log
// manager goes: its last line is written, and the process ends cleanly.
TEST_F(ProcessTest, AThreadStillStoppingAtExitIsJoinedBeforeTheLogGoes) {
    // The straggler thread's last log line must reach the file, which it would not if the log were
    // closed before the thread was joined.
    kpxtest::ChildRun r = run({"straggler"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains_line_part(lines_of(m_start + "/NO_IDENT.log"), "straggler finished"));
}

// A SIGTERM while a thread is still stopping, well after the application
// returned, is still the console stop: the process ends at once with 0,
// its log written out, not by the signal's default action.
TEST_F(ProcessTest, SigtermWhileAThreadStillStopsEndsAtOnceWithZero) {
    // The harness sends SIGTERM once standard output, the console copy of the log, shows the fifth
    // stopping line.
    kpxtest::ChildRun r = run({"straggler"}, false, nullptr, "straggler still stopping 5");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> log = lines_of(m_start + "/NO_IDENT.log");
    EXPECT_TRUE(contains_line_part(log, "straggler still stopping 5"));
    EXPECT_FALSE(contains_line_part(log, "straggler finished"));
}

// A thread that never ends holds the exit for the bounded join only: the log
// names it, and the process ends with the code start() returned (main's own
// value is never seen), the log written out. Takes the full 3 s + 30 s.
TEST_F(ProcessTest, AThreadThatNeverEndsIsNamedAndLeftBehind) {
    // The roughly 33 s wait fits within the default 120 s deadline.
    kpxtest::ChildRun r = run({"stuck"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> log = lines_of(m_start + "/NO_IDENT.log");
    EXPECT_TRUE(contains_line_part(log,
                                   "Thread still running after 30000 ms: (anonymous "
                                   "namespace)::Stuck"));
    EXPECT_TRUE(contains_line_part(log,
                                   "Threads still running at exit; the process ends "
                                   "without them"));
}

// The stop watcher's end event refusing its write: the watcher is ended all
// the same, by a SIGTERM to its thread that is then no stop (no hook, no end
// at once with 0), and the process ends the ordinary way, with main's own
// value, instead of waiting for the watcher for good.
TEST_F(ProcessTest, AStopWatcherWhoseEndEventFailsIsEndedAllTheSame) {
    // A lower bound makes a hang on the watcher fail within 20 s instead of 120 s.
    m_deadline_ms = 20000;
    kpxtest::ChildRun r = run({"end-fails"});
    EXPECT_NE(r.out.find("end event broken"), std::string::npos) << r.out;
    // Exit code 4 is the value main returns, not 0 from a console stop.
    EXPECT_EQ(r.exit_code, 4) << r.err;
}

TEST_F(ProcessTest, VanishedConsoleReaderLeavesTheFileLogRunning) {
    kpxtest::ChildLaunch launch;
    launch.args = expand({});
    launch.cwd = m_start;
    launch.env = {"KPX_UNIT_DIR=" + m_units, "KPX_ZOK_LIB_DIR=" + m_units};
    launch.stdout_closed = true;
    // run_child is called directly because run() has no way to set stdout_closed. This run keeps
    // the default deadline and is not checked for a timeout.
    kpxtest::ChildRun r = kpxtest::run_child(kProgram, launch);
    EXPECT_EQ(r.exit_code, 0);  // not ended by a broken pipe
    EXPECT_TRUE(
        contains_line_part(lines_of(m_start + "/NO_IDENT.log"), "application started: run"));
}

TEST_F(ProcessTest, WorkingDirectoryAndIdentifierNameTheFiles) {
    // -id is given twice; the later value KPX_A names the files, and the config file name is a
    // plain argument.
    kpxtest::ChildRun r = run({"cfg.txt", "-id", "first", "-wd", "$WD", "-id", "KPX_A"});
    EXPECT_EQ(r.exit_code, 0);
    // With -wd, start/ stays empty: the log, event and report files all go to the working
    // directory.
    EXPECT_TRUE(entries(m_start).empty());
    const std::string log = m_wd + "/KPX_A.log";
    std::vector<std::string> banner = banner_of(log);
    ASSERT_EQ(banner.size(), 7u);
    EXPECT_EQ(banner[3], "Working Dir  : " + m_wd);
    EXPECT_EQ(banner[4], "Idenitifer   : KPX_A");
    EXPECT_TRUE(exists(m_wd + "/KPX_A.evt"));
    EXPECT_FALSE(exists(m_wd + "/first.log"));
    // Every ordinary record carries the identifier after its stamp.
    EXPECT_TRUE(contains_line_part(lines_of(log), " KPX_A TestProcess "));
    EXPECT_NE(read_file(m_wd + "/process.report").find("cwd=" + m_wd + "\n"), std::string::npos);
}

TEST_F(ProcessTest, IdentifierValueSpellingAnOptionStaysAValue) {
    // "-service" is read as the value of -id, so the service flag in the banner stays 0.
    kpxtest::ChildRun r = run({"-wd", "$WD", "-id", "-service"});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> banner = banner_of(m_wd + "/-service.log");
    ASSERT_EQ(banner.size(), 7u);
    EXPECT_EQ(banner[2], "NT Service flag  : 0");
    EXPECT_EQ(banner[4], "Idenitifer   : -service");
}

struct MaskCase {
    const char* name;
    std::vector<std::string> args;
    std::string mask;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class LogMaskTest : public ProcessTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(LogMaskTest, BannerShowsTheMaskWords) {
    std::vector<std::string> args = GetParam().args;
    // -wd is put first so that the log lands in wd/.
    args.insert(args.begin(), {"-wd", "$WD"});
    kpxtest::ChildRun r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> banner = banner_of(m_wd + "/NO_IDENT.log");
    ASSERT_EQ(banner.size(), 7u);
    EXPECT_EQ(banner[1], "Log mask     : " + GetParam().mask);
}

// Digits are split into 16-digit groups from the right. For 1 followed by 16 F digits, the low
// word is all F and the next word is 1. Only the last 48 digits count. A later -lm replaces only
// the words it gives. Each group stops at its first non-hex character, so "12g4" gives 0x12 and
// "0x1F" gives 0.
INSTANTIATE_TEST_SUITE_P(
    Split, LogMaskTest,
    ::testing::Values(MaskCase{"one_word", {"-lm", "ff"}, std::string(46, '0') + "FF"},
                      MaskCase{"seventeen_digits",
                               {"-lm", "1FFFFFFFFFFFFFFFF"},
                               std::string(16, '0') + "0000000000000001" + std::string(16, 'F')},
                      MaskCase{"fifty_digits_drop_first_two",
                               {"-lm", "AB0123456789abcdef0123456789ABCDEF0123456789ABCDEF"},
                               "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"},
                      MaskCase{"later_short_value_keeps_upper_words",
                               {"-lm", std::string(48, 'F'), "-lm", "1"},
                               std::string(32, 'F') + "0000000000000001"},
                      MaskCase{"group_stops_at_non_hex",
                               {"-lm", "12g4" + std::string(16, '0')},
                               std::string(16, '0') + "0000000000000012" + std::string(16, '0')},
                      MaskCase{"no_hex_prefix", {"-lm", "0x1F"}, std::string(48, '0')}),
    [](const ::testing::TestParamInfo<MaskCase>& p) { return p.param.name; });

// Whether this process may raise its priority (negative nice values).
bool may_raise_priority() {
    // Tries in a throw-away child so that this process's nice value is not changed. Its exit
    // status carries the answer.
    pid_t child = fork();
    if (child == 0) {
        _exit(setpriority(PRIO_PROCESS, 0, -1) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PriorityCase {
    const char* name;
    const char* value;
    // The test replaces 99 with this process's own nice value.
    int nice;              // expected nice value, or 99 for "unchanged"
    std::string log_tail;  // the priority line, empty for none
};

void PrintTo(const PriorityCase& c, std::ostream* os) {
    *os << c.name;
}

class PriorityTest : public ProcessTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PriorityTest, SetsNiceOrLogsTheError) {
    const PriorityCase& c = GetParam();
    kpxtest::ChildRun r = run({"-wd", "$WD", "-pri", c.value});
    EXPECT_EQ(r.exit_code, 0);
    const int own = getpriority(PRIO_PROCESS, 0);
    int nice = c.nice == 99 ? own : c.nice;
    std::string tail = c.log_tail;
    // A nice value lower than the current one needs privilege. Without it, the child keeps its own
    // value and logs errno 13.
    if (c.nice < own && !may_raise_priority()) {
        nice = own;
        tail = "Unable to set process priority (errno: 13)";
    }
    EXPECT_NE(read_file(m_wd + "/process.report").find("nice=" + std::to_string(nice) + "\n"),
              std::string::npos);
    std::vector<std::string> log = lines_of(m_wd + "/NO_IDENT.log");
    if (tail.empty()) {
        EXPECT_FALSE(contains_line_part(log, "priority"));
        return;
    }
    // Only messages starting with "Unable" are errors, tagged ERR_10555 in the log.
    const bool is_error = tail.rfind("Unable", 0) == 0;
    EXPECT_TRUE(has_line_ending(log, (is_error ? "ERR_10555      : " : "INFO          : ") + tail))
        << read_file(m_wd + "/NO_IDENT.log");
    // Numbered errors also reach the event file.
    const std::string event = "ERROR    App: NO_IDENT " + std::to_string(r.pid) + " 10555 " + tail;
    // Comparing with is_error also checks that informational priority lines never reach the event
    // file.
    EXPECT_EQ(has_line_ending(lines_of(m_wd + "/NO_IDENT.evt"), event), is_error);
}

// -pri values are read as hex, so "10" is 16. "-1" becomes 4294967295, and "zz" reads as 0 and
// changes nothing. 1, 2, 3 and 6 map to nice 19, 10, 0 and -20.
INSTANTIATE_TEST_SUITE_P(
    Values, PriorityTest,
    ::testing::Values(
        PriorityCase{"zero_sets_nothing", "0", 99, ""},
        PriorityCase{"not_a_number_is_zero", "zz", 99, ""},
        PriorityCase{"idle", "1", 19, "Set process priority to 1"},
        PriorityCase{"below_normal", "2", 10, "Set process priority to 2"},
        PriorityCase{"normal", "3", 0, "Set process priority to 3"},
        PriorityCase{"highest", "6", -20, "Set process priority to 6"},
        PriorityCase{"seven", "7", 99,
                     "Unable to set process priority, invalid argument for -pri (expected 0..6, "
                     "got 7)"},
        PriorityCase{"hex_ten_is_sixteen", "10", 99,
                     "Unable to set process priority, invalid argument for -pri (expected 0..6, "
                     "got 16)"},
        PriorityCase{"minus_one", "-1", 99,
                     "Unable to set process priority, invalid argument for -pri (expected 0..6, "
                     "got 4294967295)"}),
    [](const ::testing::TestParamInfo<PriorityCase>& p) { return p.param.name; });

// ---- The management framework options reach the log set-up.

struct ManagementCase {
    const char* name;
    std::vector<std::string> args;
    // The report's management line, with fields separated by '|'; an empty group shows as nothing
    // between two separators.
    std::string handed;  // host|port|group|connect
};

void PrintTo(const ManagementCase& c, std::ostream* os) {
    *os << c.name;
}

class ManagementTest : public ProcessTest, public ::testing::WithParamInterface<ManagementCase> {};

TEST_P(ManagementTest, OptionsAreHandedOver) {
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), {"-wd", "$WD"});
    kpxtest::ChildRun r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    const std::string report = read_file(m_wd + "/process.report");
    EXPECT_NE(report.find("\nmanagement=" + GetParam().handed + "\n"), std::string::npos) << report;
}

// A port that is not a number or is out of range keeps the default 8603. A repeated host replaces
// the earlier one while the given port stays.
INSTANTIATE_TEST_SUITE_P(
    Zok, ManagementTest,
    ::testing::Values(
        ManagementCase{"host_and_port_without_group",
                       {"-zok_host", "mgmt.example", "-zok_port", "4000"},
                       "mgmt.example|4000||0"},
        ManagementCase{"port_not_a_number", {"-zok_port", "abc"}, "localhost|8603||0"},
        ManagementCase{"port_out_of_range", {"-zok_port", "99999999999"}, "localhost|8603||0"},
        ManagementCase{"later_value_wins",
                       {"-zok_host", "h1", "-zok_port", "1", "-zok_host", "h2"},
                       "h2|1||0"}),
    [](const ::testing::TestParamInfo<ManagementCase>& p) { return p.param.name; });

TEST_F(ProcessTest, FailedManagementConnectionDoesNotStopTheStart) {
    // No framework library to load (an empty library directory): the connect
    // fails, is logged, and the application still runs.
    kpxtest::ChildRun r = run({"-wd", "$WD", "-zok", "grp", "-zok_host", "127.0.0.1"});
    // The start goes on despite the failed connect: the run exits 0 and the report still ends with
    // shutdown.
    EXPECT_EQ(r.exit_code, 0);
    const std::string report = read_file(m_wd + "/process.report");
    EXPECT_NE(report.find("\nmanagement=127.0.0.1|8603|grp|1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("shutdown\n"), std::string::npos);
    EXPECT_TRUE(contains_line_part(lines_of(m_wd + "/NO_IDENT.log"),
                                   "ERR_10558      : Failed to connect to ZOK: "));
}

// ---- A start that fails ends with a non-zero code.

struct FailureCase {
    const char* name;
    const char* action;
    // Expected end of standard output, compared with ends_with so that earlier output may vary.
    std::string out_tail;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StartFailureTest : public ProcessTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, PrintsTheFailureAndExitsWithOne) {
    const FailureCase& c = GetParam();
    kpxtest::ChildRun r = run({c.action, "-wd", "$WD"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(ends_with(r.out, c.out_tail)) << r.out;
    // A failed start never reaches shutdown; the report may exist but must not contain that word.
    EXPECT_EQ(read_file(m_wd + "/process.report").find("shutdown"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, StartFailureTest,
    ::testing::Values(FailureCase{"onx_exception", "throw-onx",
                                  "TestException: start-up failed FILE: TestProcess LINE: 7\n\n\n"},
                      FailureCase{"std_exception", "throw-std", "Exception << start-up failed\n\n"},
                      FailureCase{"other_exception", "throw-other", "Unknown exception\n\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

TEST_F(ProcessTest, LogFileThatCannotBeOpenedFailsTheStart) {
    // A directory where the log file should be makes opening the log fail.
    ASSERT_EQ(mkdir((m_wd + "/NO_IDENT.log").c_str(), 0755), 0);
    kpxtest::ChildRun r = run({"-wd", "$WD"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind("LogManagerOpenException: Could not open logfile", 0), 0u) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\n\n")) << r.out;
    // The failure comes before the report is written at all.
    EXPECT_FALSE(exists(m_wd + "/process.report"));
}

// ---- Installing and removing the systemd unit.

std::string unit_text(const std::string& id, const std::string& exec_start) {
    // The exact unit file install is expected to write, ending with a newline.
    return "[Unit]\nDescription=" + id + "\n\n[Service]\nType=simple\nExecStart=" + exec_start +
           "\n";
}

TEST_F(ProcessTest, InstallWritesUnitWithQuotedArgumentsThenRefusesASecond) {
    const std::string mask20 = "1234567890ABCDEF1234";
    const std::vector<std::string> args = {
        "my config.cfg",         "-id", "A",    "-install", "-wd",
        "$ROOT/dir with blanks", "-lm", mask20, "-pri",     "2"};
    kpxtest::ChildRun r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "A is installed\n");
    // Every argument is double-quoted, -install itself is left out, and -service is appended.
    // $ROOT is expanded before quoting, so the blanks stay inside one word.
    const std::string exec = "\"" + kProgram + "\" \"my config.cfg\" \"-id\" \"A\" \"-wd\" \"" +
                             m_root + "/dir with blanks\" \"-lm\" \"" + mask20 +
                             "\" \"-pri\" \"2\" \"-service\"";
    EXPECT_EQ(read_file(m_units + "/A.service"), unit_text("A", exec));
    // Installing writes no log or other file into start/.
    EXPECT_TRUE(entries(m_start).empty());

    // A second install of the same id fails with 17 and leaves the first unit file untouched.
    r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Unable to create service A - 17\n\n");
    EXPECT_EQ(read_file(m_units + "/A.service"), unit_text("A", exec));
}

struct InstallCase {
    const char* name;
    std::vector<std::string> args;
    std::string unit;   // file name in the unit directory
    std::string words;  // ExecStart words after the program
};

void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallTest : public ProcessTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallTest, RegistersTheCommandLine) {
    const InstallCase& c = GetParam();
    kpxtest::ChildRun r = run(c.args);
    // Strips the 8-character ".service" suffix, so "B.service" gives id B.
    const std::string id = c.unit.substr(0, c.unit.size() - 8);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, id + " is installed\n");
    // Exactly one file is in the unit directory, the expected unit.
    EXPECT_EQ(entries(m_units), std::vector<std::string>{c.unit});
    EXPECT_EQ(read_file(m_units + "/" + c.unit), unit_text(id, "\"" + kProgram + "\" " + c.words));
}

// -uninstall is kept among the ExecStart words when -install is also given. In
// escapes_keep_every_byte, '%' is doubled, '$' is doubled and quotes get a backslash.
INSTANTIATE_TEST_SUITE_P(
    Units, InstallTest,
    ::testing::Values(
        InstallCase{"default_identifier", {"-install"}, "NO_IDENT.service", "\"-service\""},
        InstallCase{"install_wins_over_uninstall",
                    {"-uninstall", "-install", "-id", "B"},
                    "B.service",
                    "\"-uninstall\" \"-id\" \"B\" \"-service\""},
        InstallCase{"value_reading_install_is_kept",
                    {"-install", "-id", "-install"},
                    "-install.service",
                    "\"-id\" \"-install\" \"-service\""},
        InstallCase{"escapes_keep_every_byte",
                    {"-install", "-id", "C", "-zok", "grp %i $HOME \"q\""},
                    "C.service",
                    "\"-id\" \"C\" \"-zok\" \"grp %%i $$HOME \\\"q\\\"\" \"-service\""}),
    [](const ::testing::TestParamInfo<InstallCase>& p) { return p.param.name; });

TEST_F(ProcessTest, InstallWithoutUnitDirectoryFails) {
    // With the unit directory removed, install fails and reports 2.
    ASSERT_EQ(rmdir(m_units.c_str()), 0);
    kpxtest::ChildRun r = run({"-install", "-id", "A"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "OpenSCManager() failed - 2\n\n");
}

TEST_F(ProcessTest, UninstallRemovesTheUnitOrReportsTheFailure) {
    ASSERT_EQ(run({"-install", "-id", "A"}).exit_code, 0);
    // A -wd naming an absent directory does not stop the uninstall, which prints nothing and
    // removes the unit.
    kpxtest::ChildRun r = run({"-uninstall", "-id", "A", "-wd", "$ROOT/absent"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(entries(m_units).empty());

    // A unit path that cannot be removed (here a non-empty directory).
    ASSERT_EQ(mkdir((m_units + "/A.service").c_str(), 0755), 0);
    // The file makes the directory non-empty, so it cannot simply be removed.
    std::ofstream(m_units + "/A.service/keep") << "x";
    r = run({"-uninstall", "-id", "A"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "A failed to delete. - 21\n\n");
}

// ---- Service mode.

const std::vector<std::string> kServiceStart = {
    "In start_NT_service",
    "In start_NT_service. Calling StartServiceCtrlDispatcher",
    "In ServiceMain",
    "In ServiceMain : registering service ctrl handler",
    "In ServiceMain : registered service ctrl handler",
    "Calling g_this->run_service()",
    "In run_service()",
    "run_service creating repository",
    "run_service calling process_startup",
};

// Takes head by value and returns it with tail appended, leaving the shared trace list unchanged.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(ProcessTest, ServiceOutsideSystemdTracesTheFailedDispatcher) {
    kpxtest::SyslogCapture capture;
    // This test checks only the traces, so without a capture it is skipped; the other service
    // tests run without one.
    if (!capture.available()) {
        GTEST_SKIP() << "no mount namespace to capture syslog";
    }
    // as_service is false, so no SYSTEMD_EXEC_PID is set and the dispatcher fails after the first
    // two traces.
    kpxtest::ChildRun r = run({"-service", "-id", "SVC"}, false, &capture);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Starting up SVC\nUnable to start service SVC - 107\n\n");
    const std::vector<std::string> expected = {
        "In start_NT_service",
        "In start_NT_service. Calling StartServiceCtrlDispatcher",
        "In start_NT_service. StartServiceCtrlDispatcher failed",
    };
    EXPECT_EQ(traces(capture, "SVC"), expected);
}

TEST_F(ProcessTest, ServiceThatShutsDownByItselfExitsWithOne) {
    kpxtest::SyslogCapture capture;
    // With as_service set, the child sees SYSTEMD_EXEC_PID holding its own pid. The traces are
    // checked only when a capture exists.
    kpxtest::ChildRun r = run({"run", "-service", "-id", "SVC", "-wd", "$WD"}, true,
                              capture.available() ? &capture : nullptr);
    EXPECT_EQ(r.exit_code, 1);
    // No console copy of the log in service mode.
    EXPECT_EQ(r.out, "Starting up SVC\n");
    std::vector<std::string> banner = banner_of(m_wd + "/SVC.log");
    ASSERT_EQ(banner.size(), 7u);
    EXPECT_EQ(banner[2], "NT Service flag  : 1");
    EXPECT_TRUE(contains_line_part(lines_of(m_wd + "/SVC.log"), "application started: run"));
    const std::string report = read_file(m_wd + "/process.report");
    // In service mode, the application runs on a thread other than main.
    EXPECT_NE(report.find("thread=other\n"), std::string::npos) << report;
    EXPECT_NE(report.find("shutdown\n"), std::string::npos);
    if (capture.available()) {
        EXPECT_EQ(
            traces(capture, "SVC"),
            with(kServiceStart, {"run_service calling process_shutdown", "Set status to stopped",
                                 "In ServiceMain : Leaving",
                                 "In start_NT_service. Returned from StartServiceCtrlDispatcher"}));
    }
}

TEST_F(ProcessTest, SigtermStopsTheServiceAtOnceWithZero) {
    kpxtest::SyslogCapture capture;
    kpxtest::ChildRun r = run({"wait", "-service", "-id", "SVC", "-wd", "$WD"}, true,
                              capture.available() ? &capture : nullptr, "ready\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Starting up SVC\nready\n");
    // What was logged before the stop is in the files.
    std::vector<std::string> log = lines_of(m_wd + "/SVC.log");
    EXPECT_EQ(banner_of(m_wd + "/SVC.log").size(), 7u);
    EXPECT_TRUE(contains_line_part(log, "application started: wait"));
    // The stop ends the process before shutdown is recorded in the report.
    EXPECT_EQ(read_file(m_wd + "/process.report").find("shutdown"), std::string::npos);
    if (capture.available()) {
        // The last trace comes from the control handler reacting to SIGTERM.
        EXPECT_EQ(traces(capture, "SVC"), with(kServiceStart, {"In ServiceCtrlHandler"}));
    }
}

TEST_F(ProcessTest, ServiceStartFailureIsPrintedAndTraced) {
    kpxtest::SyslogCapture capture;
    kpxtest::ChildRun r = run({"throw-std", "-service", "-id", "SVC", "-wd", "$WD"}, true,
                              capture.available() ? &capture : nullptr);
    EXPECT_EQ(r.exit_code, 1);
    // The start failure is printed after the start-up line, and the run ends with 1, as in console
    // mode.
    EXPECT_EQ(r.out, "Starting up SVC\nException << start-up failed\n\n");
    if (capture.available()) {
        EXPECT_EQ(
            traces(capture, "SVC"),
            with(kServiceStart, {"run_service exception caught", "Set status to stopped",
                                 "In ServiceMain : Leaving",
                                 "In start_NT_service. Returned from StartServiceCtrlDispatcher"}));
    }
}

}  // namespace
