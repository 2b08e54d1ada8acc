/*
 * Checks LogHandleEx, a single instance created for each test on top of LogFixture's log manager.
 * It counts calls per key, a pair of number and text. Only the first call with a key writes a
 * record, through the caller's LogHandle with the logger itself as the record's object; later
 * calls just raise the count. Event-file records and alarms follow the level, and the alarms land
 * in a RecordingSink installed on the manager. The tests also cover power off, reset and remove,
 * the print table, concurrent callers, and creation and destruction.
 */
#include "framework/LogHandleEx.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/framework/LogFixture.h"

namespace {

using logtest::RecordingSink;
using ONX::LogHandleEx;
using Lines = std::vector<std::string>;

class LogHandleExTest : public logtest::LogFixture {
protected:
    // The fixture runs first so the manager exists before the logger and the sink are set up.
    void SetUp() override {
        LogFixture::SetUp();
        ex_ = LogHandleEx::create_instance();
        manager_->set_alarm_sink(std::make_unique<RecordingSink>(&alarms_));
    }
    // The logger is destroyed before the fixture deletes the manager its records go through.
    void TearDown() override {
        LogHandleEx::destroy();
        LogFixture::TearDown();
    }
    LogHandleEx* ex_ = nullptr;
    std::vector<RecordingSink::Alarm> alarms_;
};

// Ten calls with one key give one record from the first call, and the count is 10. An unused key
// reads as count 0 and not existing.
TEST_F(LogHandleExTest, FirstOccurrenceLogsAndEveryOccurrenceCounts) {
    ONX::LogHandle h("Process");
    for (int i = 0; i < 10; ++i) {
        ex_->log_ev_error_x(h, {10600, "disk"}, "disk full " + std::to_string(i));
    }
    EXPECT_EQ(new_lines(), Lines{"ERR_10600: disk full 0"});
    EXPECT_EQ(ex_->count(10600, "disk"), 10u);
    EXPECT_TRUE(ex_->exist(10600, "disk"));
    EXPECT_EQ(ex_->count(10600, "net"), 0u);
    EXPECT_FALSE(ex_->exist(10600, "net"));
    EXPECT_EQ(evt_records().size(), 1u);
    EXPECT_EQ(alarms_.size(), 1u);
    // The record names the caller's class and this logger as its object.
    EXPECT_EQ(log_records()[0].substr(20),
              logtest::record_body("NO_IDENT", "Process", ex_, "ERR_10600", "disk full 0"));
}

// Keys that share a number or a text are still separate. After three rounds, each key has one
// record, from round one, and a count of 3.
TEST_F(LogHandleExTest, KeysDifferingInEitherPartAreIndependent) {
    ONX::LogHandle h("X");
    const LogHandleEx::Key keys[] = {{10600, "disk"}, {10600, "net"}, {10601, "disk"}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& k : keys) {
            ex_->log_ev_warning_x(h, k, k.second);
        }
    }
    EXPECT_EQ(new_lines(), (Lines{"WRN_10600: disk", "WRN_10600: net", "WRN_10601: disk"}));
    for (const auto& k : keys) {
        EXPECT_EQ(ex_->count(k.first, k.second), 3u);
    }
}

// Each operation writes a record whose level is its prefix plus the key's number. The info form
// writes no event and raises no alarm. Each other form writes one event and raises one alarm, with
// the sink's padded level word and the default application name.
TEST_F(LogHandleExTest, EachOperationRoutesLikeItsNumberedLevel) {
    ONX::LogHandle h("X");
    using Op = std::function<void(const LogHandleEx::Key&)>;
    struct Case {
        Op op;
        const char* level;
        bool event;
        const char* alarm_word;
    };
    const Case cases[] = {
        {[&](const auto& k) { ex_->log_ev_info_x(h, k, "line"); }, "INF_1", false, nullptr},
        {[&](const auto& k) { ex_->log_ev_warning_x(h, k, "line"); }, "WRN_1", true, "WARNING  "},
        {[&](const auto& k) { ex_->log_ev_error_x(h, k, "line"); }, "ERR_1", true, "ERROR    "},
        {[&](const auto& k) { ex_->log_ev_critical_x(h, k, "line"); }, "CRI_1", true, "CRITICAL "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // reset makes key {1, "k"} new again, so each case's call writes a record.
        ex_->reset();
        // The event count is read before the call so only this call's event is measured.
        size_t events = evt_records().size();
        alarms_.clear();
        c.op({1, "k"});
        EXPECT_EQ(new_lines(), Lines{std::string(c.level) + ": line"});
        EXPECT_EQ(evt_records().size(), events + (c.event ? 1 : 0));
        if (c.alarm_word == nullptr) {
            EXPECT_TRUE(alarms_.empty());
        } else {
            ASSERT_EQ(alarms_.size(), 1u);
            EXPECT_EQ(alarms_[0].level_word, c.alarm_word);
            EXPECT_EQ(alarms_[0].application, "ApplicationName");
        }
    }
}

// While powered off, every call is logged and nothing is counted. Key 5 stays at count 1 and key 6
// is never stored. After power_on, key 5 is known, so "d" is not logged, but the count rises to 2.
TEST_F(LogHandleExTest, PowerOffLogsEveryCallAndCountsNothing) {
    ONX::LogHandle h("X");
    ex_->log_ev_info_x(h, {5, "k"}, "a");
    ex_->power_off();
    ex_->log_ev_info_x(h, {5, "k"}, "b");
    ex_->log_ev_info_x(h, {6, "k"}, "c");
    EXPECT_EQ(ex_->count(5, "k"), 1u);
    EXPECT_FALSE(ex_->exist(6, "k"));
    ex_->power_on();
    ex_->log_ev_info_x(h, {5, "k"}, "d");
    EXPECT_EQ(new_lines(), (Lines{"INF_5: a", "INF_5: b", "INF_6: c"}));
    EXPECT_EQ(ex_->count(5, "k"), 2u);
}

// remove(10600) drops only the key with that number and an empty text. It returns true once and
// false when there is nothing left to drop. reset forgets every key, so "again" is logged as a
// first occurrence.
TEST_F(LogHandleExTest, ResetAndRemoveForgetKeys) {
    ONX::LogHandle h("X");
    ex_->log_ev_info_x(h, {10600, "disk"}, "a");
    ex_->log_ev_info_x(h, {10600, ""}, "b");
    EXPECT_TRUE(ex_->remove(10600));
    EXPECT_FALSE(ex_->remove(10600));
    EXPECT_TRUE(ex_->exist(10600, "disk"));
    EXPECT_FALSE(ex_->exist(10600, ""));
    ex_->reset();
    EXPECT_FALSE(ex_->exist(10600, "disk"));
    ex_->log_ev_info_x(h, {10600, "disk"}, "again");
    EXPECT_EQ(new_lines(), (Lines{"INF_10600: a", "INF_10600: b", "INF_10600: again"}));
}

// print writes one line per key: the number and the text each left-aligned in 10 columns, then the
// count. A longer text runs straight into its count. Line order is not fixed, so the lines are
// sorted before comparing.
TEST_F(LogHandleExTest, PrintPadsNumberAndTextToTenColumns) {
    ONX::LogHandle h("X");
    ex_->log_ev_info_x(h, {10600, "disk"}, "");
    ex_->log_ev_info_x(h, {10600, "disk"}, "");
    ex_->log_ev_info_x(h, {7, "a-longer-text"}, "");
    std::istringstream printed(ex_->print());
    Lines lines;
    for (std::string line; std::getline(printed, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"10600     disk      2", "7         a-longer-text1"}));
    EXPECT_EQ(ex_->print().back(), '\n');
}

// 4 threads × 2000 calls on one key must give exactly one record and a count of 8000. So neither
// the first-occurrence check nor the count loses or repeats an update.
TEST_F(LogHandleExTest, ConcurrentCallsWithOneKeyLogOnceAndCountAll) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    ONX::LogHandle h("X");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, &h] {
            for (int i = 0; i < kCalls; ++i) {
                ex_->log_ev_warning_x(h, {10600, "disk"}, "once");
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(new_lines(), Lines{"WRN_10600: once"});
    EXPECT_EQ(ex_->count(10600, "disk"), static_cast<uint64_t>(kThreads * kCalls));
}

// This test has no fixture and so no log manager. create_instance returns the same object until
// destroy, and instance is null before and after.
TEST(LogHandleExLifecycle, OneInstanceUntilDestroyed) {
    EXPECT_EQ(LogHandleEx::instance(), nullptr);
    LogHandleEx* first = LogHandleEx::create_instance();
    EXPECT_EQ(LogHandleEx::create_instance(), first);
    EXPECT_EQ(LogHandleEx::instance(), first);
    // Without a log manager the line is lost, but the key is still counted.
    ONX::LogHandle unbound;
    first->log_ev_error_x(unbound, {1, "x"}, "lost");
    EXPECT_EQ(first->count(1, "x"), 1u);
    LogHandleEx::destroy();
    EXPECT_EQ(LogHandleEx::instance(), nullptr);
}

}  // namespace
