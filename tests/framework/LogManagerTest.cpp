/*
 * Checks LogManager through LogFixture. The tests cover the byte-exact layouts of the .log and
 * .evt records, routing by level to the log, event file and alarm sink, and mask gating. They also
 * cover binding handles, creation and destruction, rollover archives, failed writes, the console
 * copy and buffering limits. Tests that need exact stamps swap in fixed_clock and set g_now.
 * Capture swaps a standard descriptor for a pipe to read what the manager prints there. Each test
 * gets its own manager because the programs run one test per process.
 */
#include "framework/LogManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/LogExceptions.h"
#include "framework/LogHandle.h"
#include "framework/MutexGuard.h"
#include "tests/framework/LogFixture.h"
#include "tests/platform/Descriptors.h"

namespace {

using logtest::g_now;
using logtest::LogFixture;
using logtest::record_body;
using logtest::RecordingSink;
using ONX::LogLevel;
using ONX::logmask_t;

// 2024-03-05 07:08:09.012345 UTC
constexpr int64_t kMarch5 = 1709622489LL * 1000000 + 12345;

// Captures what the process writes to one of its standard descriptors.
class Capture {
public:
    // Buffered stdio output is flushed first so earlier text does not land in the pipe. The
    // original descriptor is saved with dup and the pipe's write end is put in its place. The
    // extra write end is closed so the swapped descriptor holds the only copy.
    explicit Capture(int fd) : fd_(fd) {
        fflush(nullptr);
        EXPECT_EQ(pipe(pipe_), 0);
        saved_ = dup(fd_);
        dup2(pipe_[1], fd_);
        close(pipe_[1]);
    }
    // Restores the descriptor if take was never called.
    ~Capture() { restore(); }
    // Restores the descriptor and returns what was written.
    std::string take() {
        // Restoring first closes the last write end, so read sees end of file once the pipe is
        // drained instead of waiting for more.
        restore();
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(pipe_[0], buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    // Setting saved_ to -1 makes a second restore, from take and then the destructor, do nothing.
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
    }
    int fd_;
    int pipe_[2];
    int saved_ = -1;
};

// ------------------------------------------------------------ record layout

TEST_F(LogFixture, LogRecordLayoutIsExactByteForByte) {
    // A fixed clock makes the 20-byte stamp exact, so whole records can be compared.
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    int object = 0;
    struct Case {
        const char* class_name;
        LogLevel level;
        int number;
        const void* object;
        const char* level_text;
    };
    // Debug and Info print as fixed 8-character words. Numbered levels print a prefix plus the
    // number, even for 0. The object prints as 16 hex digits or 17 spaces. A class name longer
    // than 26 is kept whole, because record_body only pads.
    const Case cases[] = {
        {"Timer", LogLevel::Debug, 7, &object, "DEBUG   "},
        {"Timer", LogLevel::Info, 7, nullptr, "INFO    "},
        {"Repository", LogLevel::Inf, 10003, &object, "INF_10003"},
        {"Repository", LogLevel::Err, 0, &object, "ERR_0"},
        {"AVeryLongClassNameOfThirtyChars", LogLevel::Wrn, 10556, nullptr, "WRN_10556"},
        {"C", LogLevel::Cri, 10700, nullptr, "CRI_10700"},
        {"C", LogLevel::Clr, 1, nullptr, "CLR_1"},
    };
    for (const Case& c : cases) {
        ONX::LogHandle h(c.class_name);
        // The text comes from a callback given the record's stream. The object and number here are
        // the case's own.
        h.write(c.level, c.number, c.object, nullptr, [](std::ostream& os) { os << "text"; });
    }
    std::vector<std::string> got = log_records();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i], "20240305 070809 012 " + record_body("NO_IDENT", c.class_name, c.object,
                                                               c.level_text, "text"));
    }
}

// With the real clock, only the shape of each stamp can be checked. The log uses digits for date,
// time and milliseconds. The event file uses a month name, day and time followed by the system
// state.
TEST_F(LogFixture, StampsFollowTheWallClockInUtcByPattern) {
    ONX::LogHandle h("Timer");
    ONX_LOG_INFO(h, logmask_t(), nullptr, "real clock");
    ONX_LOG_WRN(h, 5, nullptr, "real clock");
    std::vector<std::string> log = log_records();
    std::vector<std::string> evt = evt_records();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(evt.size(), 1u);
    EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\d{8} \d{6} \d{3} NO_IDENT Timer .*)")))
        << log[0];
    EXPECT_TRUE(std::regex_match(
        evt[0], std::regex(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d )"
                           R"(\d\d:\d\d:\d\d STARTUP WARNING  App: NO_IDENT \d+ 5 real clock)")))
        << evt[0];
}

// Event records give month, day, time, then the system state right-aligned and cut to 7
// characters. So "RUNNING_LONG" shows as "RUNNING" and "UP" as five spaces then "UP". Then come
// the level word padded to 8, "App:", the identifier, the pid, the number and the text. CLR shows
// as CLEAR.
TEST_F(LogFixture, EventRecordLayoutIsExactByteForByte) {
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    ONX::LogHandle h("Repository");
    ONX_LOG_WRN(h, 10600, nullptr, "disk " << 42);
    ONX_LOG_ERR(h, 10601, nullptr, "err");
    ONX_LOG_CRI(h, 10602, nullptr, "cri");
    ONX_LOG_CLR(h, 0, nullptr, "clr");
    manager_->set_system_state("RUNNING_LONG");
    ONX_LOG_ERR(h, 1, nullptr, "state cut");
    manager_->set_system_state("UP");
    ONX_LOG_ERR(h, 2, nullptr, "state padded");
    std::string pid = std::to_string(getpid());
    std::vector<std::string> expected = {
        "Mar 05 07:08:09 STARTUP WARNING  App: NO_IDENT " + pid + " 10600 disk 42",
        "Mar 05 07:08:09 STARTUP ERROR    App: NO_IDENT " + pid + " 10601 err",
        "Mar 05 07:08:09 STARTUP CRITICAL App: NO_IDENT " + pid + " 10602 cri",
        "Mar 05 07:08:09 STARTUP CLEAR    App: NO_IDENT " + pid + " 0 clr",
        "Mar 05 07:08:09 RUNNING ERROR    App: NO_IDENT " + pid + " 1 state cut",
        "Mar 05 07:08:09      UP ERROR    App: NO_IDENT " + pid + " 2 state padded",
    };
    EXPECT_EQ(evt_records(), expected);
}

// std::hex set in one statement does not carry into the next, so 255 prints as decimal there. A
// line feed inside a text becomes CR LF, and a trailing one leaves an empty record, hence the
// final "\r\n\r\n".
TEST_F(LogFixture, LineFeedsInsideATextBecomeCrLfAndNumbersStayDecimal) {
    ONX::LogHandle h("X");
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    ONX_LOG_INFO(h, logmask_t(), nullptr, "hex " << std::hex << 255);
    ONX_LOG_INFO(h, logmask_t(), nullptr, "two\nlines " << 255 << '\n');
    std::string stamp = "20240305 070809 012 ";
    EXPECT_EQ(log_text(),
              stamp + record_body("NO_IDENT", "X", nullptr, "INFO    ", "hex ff") + "\r\n" + stamp +
                  record_body("NO_IDENT", "X", nullptr, "INFO    ", "two\r\nlines 255") +
                  "\r\n\r\n");
}

// Text written straight to the stream without a header still gets the 20-byte stamp when it is
// flushed.
TEST_F(LogFixture, TextWithoutHeaderMakesAStampedRecord) {
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    {
        // The stream and flush are used under the manager's static mutex, the same lock held in
        // the next test.
        MutexGuard guard(ONX::LogManager::mutex());
        manager_->stream() << "******* STARTING PROCESS *******\n";
        manager_->flush();
    }
    EXPECT_EQ(log_text(), "20240305 070809 012 ******* STARTING PROCESS *******\r\n");
}

// The header is written at .012 but flushed 987000 µs later. 12345 + 987000 = 999345 µs, so the
// stamp shows .999, taken at flush time.
TEST_F(LogFixture, StampIsTakenWhenTheRecordIsFinished) {
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    MutexGuard guard(ONX::LogManager::mutex());
    manager_->log_header("X", "INFO    ", nullptr, -1);
    manager_->stream() << "late\n";
    g_now = kMarch5 + 987000;  // .999 of the same second
    manager_->flush();
    EXPECT_EQ(log_text().substr(0, 20), "20240305 070809 999 ");
}

// ------------------------------------------------------------ routing and gating

TEST_F(LogFixture, EachLevelReachesItsOutputs) {
    // Alarms raised by the manager are copied into alarms so each level's hand-off can be checked.
    std::vector<RecordingSink::Alarm> alarms;
    manager_->set_alarm_sink(std::make_unique<RecordingSink>(&alarms));
    ONX::LogHandle h("X");
    struct Case {
        LogLevel level;
        bool event;
        const char* word;  // handed to the sink, or null
    };
    // Only the warning, error, critical and clear levels reach the event file and the sink. The
    // sink receives the identifier, " : ", the text and a line feed.
    const Case cases[] = {
        {LogLevel::Debug, false, nullptr},  {LogLevel::Info, false, nullptr},
        {LogLevel::Inf, false, nullptr},    {LogLevel::Wrn, true, "WARNING  "},
        {LogLevel::Err, true, "ERROR    "}, {LogLevel::Cri, true, "CRITICAL "},
        {LogLevel::Clr, true, "CLEAR    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        size_t log_before = log_records().size();
        size_t evt_before = evt_records().size();
        alarms.clear();
        h.write(c.level, 77, nullptr, nullptr, [](std::ostream& os) { os << "abc"; });
        EXPECT_EQ(log_records().size(), log_before + 1);
        EXPECT_EQ(evt_records().size(), evt_before + (c.event ? 1 : 0));
        if (c.word == nullptr) {
            EXPECT_TRUE(alarms.empty());
        } else {
            ASSERT_EQ(alarms.size(), 1u);
            EXPECT_EQ(alarms[0].level_word, c.word);
            EXPECT_EQ(alarms[0].number, 77);
            EXPECT_EQ(alarms[0].application, "ApplicationName");
            EXPECT_EQ(alarms[0].text, "NO_IDENT : abc\n");
        }
    }
    alarms.clear();
    // ONX_LOG_NUMBERED gives its own application name to the sink in place of the default.
    ONX_LOG_NUMBERED(h, LogLevel::Err, 90001, nullptr, "KPXClient", "own");
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].application, "KPXClient");
    EXPECT_EQ(alarms[0].text, "NO_IDENT : own\n");
}

// The sink logs through the manager while raise is running, and the call must finish rather than
// hang. The failure's trailing line feed leaves an empty third record in both files.
TEST_F(LogFixture, SinkMayWriteTheManagersOwnRecordsWhileRaising) {
    class FailingSink : public ONX::AlarmSink {
    public:
        bool forwarding() const override { return true; }
        bool raise(const char*, int, const char*, const std::string&) override {
            ONX::LogManager::instance()->write_manager_record("ERR_", "ERROR", 10559,
                                                              "Failed to send to ZOK: down\n");
            return false;
        }
    };
    manager_->set_alarm_sink(std::make_unique<FailingSink>());
    ONX::LogHandle h("X");
    ONX_LOG_ERR(h, 1, nullptr, "first");
    std::vector<std::string> log = log_records();
    ASSERT_EQ(log.size(), 3u);  // the line, the failure, and the failure's empty line
    EXPECT_NE(log[0].find("ERR_1      : first"), std::string::npos);
    EXPECT_EQ(log[1].substr(20), record_body("NO_IDENT", "LogManager", manager_, "ERR_10559",
                                             "Failed to send to ZOK: down"));
    EXPECT_EQ(log[2], "");
    std::vector<std::string> evt = evt_records();
    ASSERT_EQ(evt.size(), 3u);
    // substr(24) skips the 16-character stamp and the 8-character state. The level word here is
    // exactly what write_manager_record was given, unpadded.
    EXPECT_EQ(evt[1].substr(24), "ERROR App: NO_IDENT " + std::to_string(getpid()) +
                                     " 10559 Failed to send to ZOK: down");
}

// As the rows show, a statement with an empty mask is written, and otherwise it is written only
// when it shares a bit with the process mask. For example, 0x2710 & 0x2000 is nonzero. When a
// statement is filtered out, its text expression is never evaluated, so evaluated stays 0.
TEST_F(LogFixture, MaskGatesDebugAndInfoWithoutEvaluatingTheText) {
    ONX::LogHandle h("X");
    struct Case {
        logmask_t process;
        logmask_t statement;
        bool written;
    };
    const Case cases[] = {
        {logmask_t(), logmask_t(), true},
        {logmask_t(), logmask_t(0x1), false},
        {logmask_t(0x1), logmask_t(0x1), true},
        {logmask_t(0x1), logmask_t(0x2), false},
        {logmask_t(0x2000), logmask_t(0x2710), true},  // bit 14 of the consumer's mask
        {logmask_t(0, 0x1), logmask_t(0, 0x1), true},
        {logmask_t(0, 0x1), logmask_t(0x1), false},
        {logmask_t(0, 0, 0x8000000000000000), logmask_t(0, 0, 0x8000000000000000), true},
        {logmask_t(~0ULL, ~0ULL, ~0ULL), logmask_t(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process.to_string() + " / " + c.statement.to_string());
        manager_->mask_set(c.process);
        EXPECT_EQ(manager_->filter(c.statement), c.written);
        for (LogLevel level : {LogLevel::Debug, LogLevel::Info}) {
            int evaluated = 0;
            size_t before = log_records().size();
            if (level == LogLevel::Debug) {
                ONX_LOG_DEBUG(h, c.statement, nullptr, "n=" << ++evaluated);
            } else {
                ONX_LOG_INFO(h, c.statement, nullptr, "n=" << ++evaluated);
            }
            EXPECT_EQ(evaluated, c.written ? 1 : 0);
            EXPECT_EQ(log_records().size(), before + (c.written ? 1 : 0));
        }
    }
}

// Bits are numbered from 1, 64 to a word, lowest word first. Bit 65 is bit 0 of word two, and bit
// 192 is the top bit of word three. A trace: add 65 gives (0,1); add 1 gives (1,1); add 192 gives
// (1,1,top); sub 65 gives (1,0,top); add (6,2) gives (7,2,top); sub (3,0,all) gives (4,2,0), since
// 7 without 3 is 4.
TEST_F(LogFixture, MaskOperationsReturnTheMaskAfterTheChange) {
    EXPECT_EQ(manager_->mask(), logmask_t());
    EXPECT_EQ(manager_->mask_add_bit(65).to_string(),
              std::string(31, '0') + "1" + std::string(16, '0'));
    EXPECT_EQ(manager_->mask_add_bit(1), logmask_t(1, 1));
    EXPECT_EQ(manager_->mask_add_bit(192), logmask_t(1, 1, 1ULL << 63));
    EXPECT_EQ(manager_->mask_sub_bit(65), logmask_t(1, 0, 1ULL << 63));
    EXPECT_EQ(manager_->mask_add(logmask_t(6, 2)), logmask_t(7, 2, 1ULL << 63));
    EXPECT_EQ(manager_->mask_sub(logmask_t(3, 0, ~0ULL)), logmask_t(4, 2));
    EXPECT_EQ(manager_->mask_set(logmask_t(0x2710)), logmask_t(0x2710));
    EXPECT_EQ(manager_->mask(), logmask_t(0x2710));
}

TEST_F(LogFixture, UnboundHandleDropsEveryStatement) {
    ONX::LogHandle h;
    EXPECT_EQ(h.classname(), "Unspecified");
    ONX_LOG_INFO(h, logmask_t(), nullptr, "x");
    ONX_LOG_ERR(h, 1, nullptr, "x");
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(evt_text(), "");
    try {
        h.log();
        FAIL() << "no exception";
    } catch (const ONX::NullLogHandleException& e) {
        EXPECT_STREQ(e.get_text(),
                     "NullLogHandleException: LogHandle is being used before being initialised");
        EXPECT_STREQ(e.get_file(), "LogHandle");
        EXPECT_EQ(e.get_line(), 78);
    }
    h.initialise("Bound");
    EXPECT_EQ(h.log(), manager_);
    ONX::LogHandle renamed(h, "Other");
    EXPECT_EQ(renamed.classname(), "Other");
    EXPECT_EQ(renamed.manager(), manager_);
}

// Writes part of a text and then throws, so the record is left half built.
struct Thrower {};
std::ostream& operator<<(std::ostream& os, const Thrower&) {
    os << "partial";
    throw std::runtime_error("bad insertion");
}

// A statement whose text throws writes no log record and no event, not even the partial text. The
// next statement's record is still whole.
TEST_F(LogFixture, ThrowingTextLosesOnlyItsOwnLine) {
    ONX::LogHandle h("X");
    ONX_LOG_INFO(h, logmask_t(), nullptr, "a " << Thrower());
    ONX_LOG_ERR(h, 3, nullptr, "b " << Thrower());
    ONX_LOG_INFO(h, logmask_t(), nullptr, "whole");
    std::vector<std::string> log = log_records();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(20), record_body("NO_IDENT", "X", nullptr, "INFO    ", "whole"));
    EXPECT_EQ(evt_text(), "");
}

// Inserting this writes another record while the outer statement is still building its text.
struct LogsWhenWritten {
    const ONX::LogHandle* handle;
};
std::ostream& operator<<(std::ostream& os, const LogsWhenWritten& w) {
    ONX_LOG_WRN(*w.handle, 2, nullptr, "inner");
    return os << "outer text";
}

// The inner record is finished first. The outer record follows whole, with no bytes of the inner
// one inside it.
TEST_F(LogFixture, TextThatLogsWhileWrittenLeavesBothLinesWhole) {
    ONX::LogHandle h("X");
    ONX_LOG_ERR(h, 1, nullptr, "before " << LogsWhenWritten{&h} << " after");
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{"WRN_2: inner", "ERR_1: before outer text after"}));
    std::vector<std::string> evt = evt_records();
    ASSERT_EQ(evt.size(), 2u);
    EXPECT_NE(evt[1].find(" 1 before outer text after"), std::string::npos);
}

// 4 threads × 500 lines. Each record must match the full layout, carry its own thread's id, and
// keep that thread's order, so no two records share bytes.
TEST_F(LogFixture, ConcurrentLinesNeverInterleave) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    std::vector<long> tids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &tids] {
            // The id is read inside each thread to compare with the id printed in its records.
            tids[t] = syscall(SYS_gettid);
            ONX::LogHandle h("Worker" + std::to_string(t));
            for (int i = 0; i < kLines; ++i) {
                ONX_LOG_INFO(h, logmask_t(), nullptr, "thread " << t << " line " << i << " end");
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::vector<std::string> log = log_records();
    ASSERT_EQ(log.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    std::regex line(
        R"(\d{8} \d{6} \d{3} NO_IDENT Worker(\d) +: \d+ *\.(\d+) .*INFO +: thread (\d) line (\d+) end)");
    for (const std::string& r : log) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r, m, line)) << r;
        int t = std::stoi(m[1]);
        ASSERT_EQ(std::stoi(m[3]), t);
        EXPECT_EQ(std::stol(m[2]), tids[t]) << "each line carries its own thread's id";
        EXPECT_EQ(std::stoi(m[4]), next[t]++);  // each thread's lines stay in order
    }
}

// ------------------------------------------------------------ creation

TEST(LogManagerCreation, NothingLogsBeforeTheManagerExists) {
    EXPECT_THROW(ONX::LogManager::instance(), ONX::NoLogManagerException);
    try {
        ONX::LogHandle h("Early");
        FAIL() << "no exception";
    } catch (const ONX::NoLogManagerException& e) {
        EXPECT_STREQ(e.get_file(), "LogManager");
        EXPECT_EQ(e.get_line(), 80);
    }
}

// A second first_instance returns the existing manager. It ignores the new stem and identifier and
// creates no file of its own.
TEST_F(LogFixture, SecondCreationReturnsTheFirstManager) {
    EXPECT_EQ(ONX::LogManager::first_instance(dir_ + "/other", "OTHER"), manager_);
    EXPECT_EQ(ONX::LogManager::instance(), manager_);
    EXPECT_EQ(manager_->identifier(), "NO_IDENT");
    EXPECT_NE(access((dir_ + "/other.log").c_str(), F_OK), 0);
}

// The manager is deleted and the files removed so they are created afresh. A umask of 0 makes the
// mode seen equal the mode requested, 0640.
TEST_F(LogFixture, FilesAreNotWorldReadableOrWritable) {
    delete manager_;
    manager_ = nullptr;
    unlink((stem_ + ".log").c_str());
    unlink((stem_ + ".evt").c_str());
    mode_t old = umask(0);
    manager_ = ONX::LogManager::first_instance(stem_, "NO_IDENT");
    umask(old);
    for (const char* ext : {".log", ".evt"}) {
        struct stat st;
        ASSERT_EQ(stat((stem_ + ext).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << ext;
    }
}

// One case fails opening the log file in a missing directory. The other opens the log file, then
// fails on the event file. The derived catch comes first, so reaching the root catch shows the
// thrown object is only an ONX::Exception carrying that text. The unchanged descriptor count shows
// nothing is left open, and no manager remains.
TEST(LogManagerCreation, FailedOpenLeavesNoManagerAndNoOpenFile) {
    testsupport::TempDir tmp;
    const std::string& dir = tmp.path();
    struct Case {
        std::string stem;
        int line;
    };
    // The event file name taken by a directory fails after the log file opened.
    ASSERT_EQ(mkdir((dir + "/EVTDIR.evt").c_str(), 0700), 0);
    const Case cases[] = {{dir + "/missing/NO_IDENT", 630}, {dir + "/EVTDIR", 633}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        int before = testsupport::count_open_descriptors();
        try {
            ONX::LogManager::first_instance(c.stem, "NO_IDENT");
            FAIL() << "no exception";
        } catch (const ONX::LogManagerOpenException&) {
            FAIL() << "the class is not kept";
        } catch (const ONX::Exception& e) {
            EXPECT_STREQ(e.get_text(), "LogManagerOpenException: Could not open logfile");
            EXPECT_STREQ(e.get_file(), "LogManager");
            EXPECT_EQ(e.get_line(), c.line);
            EXPECT_TRUE(e.has_code());
        }
        EXPECT_EQ(testsupport::count_open_descriptors(), before);
        EXPECT_THROW(ONX::LogManager::instance(), ONX::NoLogManagerException);
    }
}

// With buffering on, nothing reaches disk. Deleting the manager writes both pending files and ends
// the instance.
TEST_F(LogFixture, DestructionWritesWhatIsPendingAndEndsTheManager) {
    manager_->buffering_on();
    ONX::LogHandle h("X");
    ONX_LOG_INFO(h, logmask_t(), nullptr, "pending");
    ONX_LOG_WRN(h, 4, nullptr, "pending");
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(evt_text(), "");
    delete manager_;
    manager_ = nullptr;
    EXPECT_EQ(logtest::records(log_text()).size(), 2u);
    EXPECT_EQ(logtest::records(evt_text()).size(), 1u);
    EXPECT_THROW(ONX::LogManager::instance(), ONX::NoLogManagerException);
}

// ------------------------------------------------------------ rollover

TEST_F(LogFixture, RolloverArchivesBothFilesUnderOneUtcStamp) {
    // new_file renames both files to the stem plus "_", the clock's UTC date, time and
    // milliseconds, with ".log.archive" and ".evt.archive". The new files hold only later records.
    manager_->set_clock(&logtest::fixed_clock);
    g_now = 1735689599LL * 1000000 + 999999;  // 2024-12-31 23:59:59.999999 UTC
    ONX::LogHandle h("X");
    ONX_LOG_WRN(h, 1, nullptr, "before");
    manager_->new_file();
    ONX_LOG_WRN(h, 2, nullptr, "after");
    std::string archive = stem_ + "_20241231_235959_999";
    std::string old_log = logtest::read_file(archive + ".log.archive");
    std::string old_evt = logtest::read_file(archive + ".evt.archive");
    EXPECT_NE(old_log.find("before"), std::string::npos);
    EXPECT_NE(old_evt.find("before"), std::string::npos);
    EXPECT_EQ(old_log.find("after"), std::string::npos);
    ASSERT_EQ(log_records().size(), 1u);
    EXPECT_NE(log_text().find("after"), std::string::npos);
    EXPECT_NE(evt_text().find("after"), std::string::npos);
}

// The second new_file falls in the same millisecond, so its archive name already exists and the
// rename fails. The current file is kept and appended to, and the first archive keeps only
// "first".
TEST_F(LogFixture, RolloverWhoseRenameFailsKeepsAppendingAndLosesNoArchive) {
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    ONX::LogHandle h("X");
    ONX_LOG_INFO(h, logmask_t(), nullptr, "first");
    manager_->new_file();
    ONX_LOG_INFO(h, logmask_t(), nullptr, "second");
    // Same millisecond: the archive name is taken, so the rename fails.
    manager_->new_file();
    ONX_LOG_INFO(h, logmask_t(), nullptr, "third");
    std::string archive = stem_ + "_20240305_070809_012.log.archive";
    std::vector<std::string> archived = logtest::records(logtest::read_file(archive));
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_NE(archived[0].find("first"), std::string::npos);
    std::vector<std::string> current = log_records();
    ASSERT_EQ(current.size(), 2u);
    EXPECT_NE(current[0].find("second"), std::string::npos);
    EXPECT_NE(current[1].find("third"), std::string::npos);
}

// Closes the process's descriptor of `path` behind the log manager's back.
void close_descriptor_of(const std::string& path) {
    // Each entry of /proc/self/fd links to the open file. Every descriptor whose link equals path
    // is closed.
    DIR* d = opendir("/proc/self/fd");
    struct dirent* e;
    while ((e = readdir(d)) != nullptr) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) {
            close(atoi(e->d_name));
        }
    }
    closedir(d);
}

TEST_F(LogFixture, FailedCloseDuringRolloverStillReopensTheFiles) {
    manager_->set_clock(&logtest::fixed_clock);
    g_now = kMarch5;
    ONX::LogHandle h("X");
    ONX_LOG_WRN(h, 1, nullptr, "before");
    close_descriptor_of(stem_ + ".log");
    try {
        manager_->new_file();
        FAIL() << "the failed close is reported";
    } catch (const ONX::LogManagerCloseException& e) {
        EXPECT_EQ(e.get_line(), 644);
        EXPECT_EQ(e.get_code(), EBADF);
    }
    ONX_LOG_WRN(h, 2, nullptr, "after");
    EXPECT_TRUE(manager_->log_enabled());
    EXPECT_TRUE(manager_->evt_enabled());
    ASSERT_EQ(log_records().size(), 1u);
    EXPECT_NE(log_text().find("after"), std::string::npos);
    EXPECT_NE(evt_text().find("after"), std::string::npos);
}

// ------------------------------------------------------------ write failures

TEST_F(LogFixture, FailedFileWriteTurnsOnlyThatOutputOff) {
    // Pointing one file at /dev/full makes every write to it fail. The error goes to stderr once
    // and only that output is turned off, while the other output gets both records.
    struct Case {
        const char* ext;
        const char* error;
        bool log_on;
    };
    const Case cases[] = {
        {".log", "Unable to write to Log File - invalid return code\n", false},
        {".evt", "Unable to write to event File - invalid return code\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        delete manager_;
        for (const char* ext : {".log", ".evt"}) {
            unlink((stem_ + ext).c_str());
        }
        ASSERT_EQ(symlink("/dev/full", (stem_ + c.ext).c_str()), 0);
        manager_ = ONX::LogManager::first_instance(stem_, "NO_IDENT");
        manager_->console_off();
        ONX::LogHandle h("X");
        Capture err(STDERR_FILENO);
        ONX_LOG_WRN(h, 1, nullptr, "one");
        ONX_LOG_ERR(h, 2, nullptr, "two");
        EXPECT_EQ(err.take(), c.error);  // once: that output stays off
        EXPECT_EQ(manager_->log_enabled(), c.log_on);
        EXPECT_EQ(manager_->evt_enabled(), !c.log_on);
        EXPECT_EQ((c.log_on ? log_records() : evt_records()).size(), 2u);
    }
}

// The console copy must equal the log file byte for byte. The line feed inside the first text
// makes three records.
TEST_F(LogFixture, ConsoleCopyCarriesTheSameBytes) {
    manager_->console_on();
    ONX::LogHandle h("X");
    Capture out(STDOUT_FILENO);
    ONX_LOG_INFO(h, logmask_t(), this, "to both\nplaces");
    ONX_LOG_ERR(h, 9, nullptr, "err");
    std::string console = out.take();
    EXPECT_EQ(console, log_text());
    EXPECT_EQ(logtest::records(console).size(), 3u);
}

// With stdout closed, the console write fails. The message names the log file, but only the
// console copy is turned off, and the log file still gets both records.
TEST_F(LogFixture, FailedConsoleWriteTurnsOnlyTheConsoleCopyOff) {
    manager_->console_on();
    ONX::LogHandle h("X");
    Capture err(STDERR_FILENO);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    ONX_LOG_INFO(h, logmask_t(), nullptr, "one");
    ONX_LOG_INFO(h, logmask_t(), nullptr, "two");
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(err.take(), "Unable to write to Log File - invalid return code\n");
    EXPECT_FALSE(manager_->is_console_on());
    EXPECT_TRUE(manager_->log_enabled());
    EXPECT_EQ(log_records().size(), 2u);
}

// ------------------------------------------------------------ buffering

const char kNotice[] =
    "LOG buffer has exceeded the specified maximum [16777216].  Some logging information has "
    "been LOST";

// Fifteen 1 MiB lines and then 10000-byte lines fill the buffer. The 200-line limit stops the loop
// if the buffer never reports full. While full, both log and event statements are dropped.
// disk_flush writes the held lines and clears the full state. The loss notice is created during
// that flush with buffering still on, so it needs a second flush, in both files.
TEST_F(LogFixture, FullBufferDropsLinesUntilTheNextDiskFlush) {
    manager_->buffering_on();
    ONX::LogHandle h("X");
    const std::string big(1 << 20, 'x');
    const std::string small(10000, 'y');
    int lines = 0;
    for (; lines < 15; ++lines) {
        ONX_LOG_INFO(h, logmask_t(), nullptr, big);
    }
    while (!manager_->is_buffer_full()) {
        ONX_LOG_INFO(h, logmask_t(), nullptr, small);
        ++lines;
        ASSERT_LT(lines, 200);
    }
    ONX_LOG_INFO(h, logmask_t(), nullptr, "dropped");
    ONX_LOG_ERR(h, 1, nullptr, "dropped");
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(evt_text(), "");
    manager_->disk_flush();
    EXPECT_FALSE(manager_->is_buffer_full());
    EXPECT_EQ(log_records().size(), static_cast<size_t>(lines));
    // The notice was made with buffering on: the next flush writes it.
    manager_->disk_flush();
    manager_->event_disk_flush();
    std::vector<std::string> log = log_records();
    ASSERT_EQ(log.size(), static_cast<size_t>(lines + 1));
    EXPECT_EQ(log.back().substr(20),
              record_body("NO_IDENT", "LogManager", manager_, "CRI_10700", kNotice));
    std::vector<std::string> evt = evt_records();
    ASSERT_EQ(evt.size(), 1u);
    EXPECT_EQ(evt[0].substr(24),
              "CRITICAL App: NO_IDENT " + std::to_string(getpid()) + " 10700 " + kNotice);
    EXPECT_EQ(log_text().find("dropped"), std::string::npos);
}

// Without buffering, one record larger than the buffer is cut but still ends its line. A critical
// notice record follows, then the next record whole.
TEST_F(LogFixture, RecordLongerThanTheBufferIsCutButEndsItsLine) {
    ONX::LogHandle h("X");
    ONX_LOG_INFO(h, logmask_t(), nullptr, std::string(17 << 20, 'z'));
    ONX_LOG_INFO(h, logmask_t(), nullptr, "next");
    std::vector<std::string> log = log_records();
    ASSERT_EQ(log.size(), 3u);
    // The +2 counts the CR LF that ends the record, which together must fit in kBufferSize.
    EXPECT_LE(log[0].size() + 2, ONX::LogManager::kBufferSize);
    EXPECT_EQ(log[0].back(), 'z');
    EXPECT_EQ(log[1].substr(20),
              record_body("NO_IDENT", "LogManager", manager_, "CRI_10700", kNotice));
    EXPECT_EQ(log[2].substr(20), record_body("NO_IDENT", "X", nullptr, "INFO    ", "next"));
}

// With buffering on, events wait for event_disk_flush. After buffering_off, they reach the file at
// once.
TEST_F(LogFixture, BufferedEventsWaitForTheirFlush) {
    manager_->buffering_on();
    ONX::LogHandle h("X");
    ONX_LOG_WRN(h, 1, nullptr, "held");
    EXPECT_EQ(evt_text(), "");
    manager_->event_disk_flush();
    EXPECT_EQ(evt_records().size(), 1u);
    manager_->buffering_off();
    ONX_LOG_WRN(h, 2, nullptr, "at once");
    EXPECT_EQ(evt_records().size(), 2u);
}

}  // namespace
