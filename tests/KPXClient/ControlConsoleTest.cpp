// The control console's texts and its "LM" command on the process-wide log
// mask and dump window.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/KPXClient/ConsoleLogCommand.h"
#include "src/KPXClient/ControlComponent.h"
#include "src/KPXClient/LogDumpWindow.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::ConsoleLogCommand;
using PLUV::LogDumpWindow;

// LogDumpWindow is process-wide, so it is reset both before and after each test to keep one test's
// window from reaching the next.
class ConsoleLogCommandTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        LogDumpWindow::reset();
        // A start value from the command line, which "LM" replaces.
        manager_->mask_set(ONX::logmask_t(0x1, 0x1));
    }
    void TearDown() override {
        LogDumpWindow::reset();
        LogFixture::TearDown();
    }
};

struct LogLine {
    const char* line;
    std::int64_t bit;     // the only mask bit afterwards (0: none)
    std::uint32_t start;  // window afterwards
    std::uint32_t duration;
    std::int32_t shown;  // the current log bit afterwards
};

TEST_F(ConsoleLogCommandTest, SetsOneBitAndTheWindowOnlyFromCompleteValidTimes) {
    // Worked values: "23:30:00" gives a start of 23*3600+30*60 = 84600, and "1:02:03" gives 3723.
    // An invalid or incomplete time (24:00:00, 10:60:00, 10:00, -1:00:00, 123:00:00) leaves start
    // 0 and duration 86400. A valid time with a negative or missing duration keeps the start but
    // falls back to 86400. Bits 1 to 192 set one mask bit; 0, -3 and 193 clear the mask, yet the
    // value is still shown as the current bit.
    const LogLine cases[] = {
        {"LM 66\n", 66, 0, 86400, 66},
        {"LM 1\n", 1, 0, 86400, 1},
        {"LM 64\n", 64, 0, 86400, 64},
        {"LM 65\n", 65, 0, 86400, 65},
        {"LM 128\n", 128, 0, 86400, 128},
        {"LM 129\n", 129, 0, 86400, 129},
        {"LM 192\n", 192, 0, 86400, 192},
        {"LM 193\n", 0, 0, 86400, 193},
        {"LM 0\n", 0, 0, 86400, 0},
        {"LM -3\n", 0, 0, 86400, -3},
        {"LM 66 23:30:00 3600\n", 66, 84600, 3600, 66},
        {"LM 66 10:00:00 -5\n", 66, 36000, 86400, 66},
        {"LM 66 10:00:00\n", 66, 36000, 86400, 66},
        {"LM 66 24:00:00 60\n", 66, 0, 86400, 66},
        {"LM 66 10:60:00 60\n", 66, 0, 86400, 66},
        {"LM 66 10:00:60 60\n", 66, 0, 86400, 66},
        {"LM 66 10:00\n", 66, 0, 86400, 66},
        {"LM 66 -1:00:00 60\n", 66, 0, 86400, 66},
        {"LM 66 0:0:0 0\n", 66, 0, 0, 66},
        {"LM   70   1:02:03   4\r\n", 70, 3723, 4, 70},
        {"LM 66 123:00:00 5\n", 66, 0, 86400, 66},
    };
    for (const LogLine& c : cases) {
        SCOPED_TRACE(c.line);
        LogDumpWindow::reset();
        // The mask is put back to the command-line value each round, so the equality check shows
        // that "LM" replaced it instead of adding to it.
        manager_->mask_set(ONX::logmask_t(0x1, 0x1));
        // Setting a value returns no text.
        EXPECT_EQ(ConsoleLogCommand(c.line).execute(manager_), "");
        EXPECT_EQ(manager_->mask(), PLUV::single_bit_mask(c.bit));
        EXPECT_EQ(LogDumpWindow::current_bit(), c.shown);
        EXPECT_EQ(LogDumpWindow::start(), c.start);
        EXPECT_EQ(LogDumpWindow::duration(), c.duration);
    }
}

TEST_F(ConsoleLogCommandTest, WithoutANumberShowsTheSettingsAndChangesNothing) {
    // None of these carries a number, not even "LMAO", so each prints the reset settings and
    // leaves the mask alone.
    const char* lines[] = {"LM\n", "LM \n", "LM x\n", "LM\r\n", "LMAO\n"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ConsoleLogCommand(line).execute(manager_),
                  "\r\nCurrent log bit mask: 0\r\n\r\nStarting time 0:0:0\r\n\r\nFor 24 hours in "
                  "the same day.\r\n\r\n");
        EXPECT_EQ(manager_->mask(), ONX::logmask_t(0x1, 0x1));
    }
}

TEST_F(ConsoleLogCommandTest, SettingsShowTheLastBitAndTheWindowInParts) {
    struct Shown {
        std::uint32_t start;
        std::uint32_t duration;
        const char* text;
    };
    // The start is printed as h:m:s without padding. The duration is split into hours, minutes and
    // seconds with zero parts left out: 3723 gives "1 hours 2 minutes 3 seconds", 120 gives "2
    // minutes", and 0 gives "0 seconds".
    const Shown cases[] = {
        {84600, 3600, "Starting time 23:30:0\r\n\r\nFor 1 hours in the same day."},
        {36000, 0, "Starting time 10:0:0\r\n\r\nFor 0 seconds in the same day."},
        {3723, 3723, "Starting time 1:2:3\r\n\r\nFor 1 hours 2 minutes 3 seconds in the same day."},
        {0, 120, "Starting time 0:0:0\r\n\r\nFor 2 minutes in the same day."},
        {59, 59, "Starting time 0:0:59\r\n\r\nFor 59 seconds in the same day."},
    };
    // Bit 66 is set once. LogDumpWindow::set then changes only the window, so every heading must
    // still show 66.
    ConsoleLogCommand("LM 66\n").execute(manager_);
    for (const Shown& c : cases) {
        LogDumpWindow::set(c.start, c.duration);
        const std::string text = ConsoleLogCommand::settings_text();
        EXPECT_EQ(text.rfind("\r\nCurrent log bit mask: 66\r\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

TEST(LogDumpWindowTest, BothEndsIncludedAndNeverPastMidnight) {
    struct Window {
        std::uint32_t start;
        std::uint32_t duration;
        std::int64_t second;
        bool open;
    };
    // Both ends count: 100+50 is open at 150 and shut at 151. A window is cut at midnight:
    // 84600+3600 is open at 86399 but shut at 0 and 1800. The largest uint32 start and duration do
    // not wrap into an open window.
    const Window cases[] = {
        {0, 86400, 0, true},
        {0, 86400, 86399, true},
        {36000, 0, 36000, true},
        {36000, 0, 36001, false},
        {36000, 0, 35999, false},
        {84600, 3600, 86399, true},
        {84600, 3600, 0, false},
        {84600, 3600, 1800, false},
        {100, 50, 150, true},
        {100, 50, 151, false},
        {4294967295u, 4294967295u, 86399, false},
    };
    for (const Window& c : cases) {
        LogDumpWindow::set(c.start, c.duration);
        EXPECT_EQ(LogDumpWindow::contains_second(c.second), c.open)
            << c.start << "+" << c.duration << " at " << c.second;
    }
    LogDumpWindow::reset();
}

TEST(LogDumpWindowTest, NeedsAManagerWhoseFilterPasses) {
    LogDumpWindow::reset();
    // With no manager the dump is never enabled, whatever the mask.
    EXPECT_FALSE(PLUV::log_dump_enabled(nullptr, PLUV::single_bit_mask(66)));
}

TEST(ControlConsoleTextTest, MenuAlignsEveryDescriptionInColumn19) {
    const std::string menu = PLUV::ControlComponent::menu_text();
    EXPECT_EQ(menu.rfind("\r\n\r\n*********************\r\nCOMMAND   DESCRIPTION\r\n", 0), 0u);
    EXPECT_NE(menu.find("SHUTDOWN          Stop this process \r\n"), std::string::npos);
    std::istringstream lines(menu);
    std::string line;
    int commands = 0;
    // Only lines starting with SHUTDOWN or LM are counted. In each, index 17 must be a space and
    // index 18 the first character of the description.
    while (std::getline(lines, line)) {
        if (line.rfind("SHUTDOWN", 0) == 0 || line.rfind("LM", 0) == 0) {
            ++commands;
            ASSERT_GT(line.size(), 18u) << line;
            EXPECT_EQ(line[17], ' ') << line;
            EXPECT_NE(line[18], ' ') << line;
        }
    }
    EXPECT_EQ(commands, 16);
    EXPECT_EQ(menu.substr(menu.size() - 4), "\r\n\r\n");
    // The refusal text uses "\n\r" pairs, not the "\r\n" of the menu.
    EXPECT_EQ(PLUV::ControlComponent::refusal_text(),
              "\n\r\n\rSomeone else is connected. Session refused\n\r\n\r");
}

}  // namespace
