/*
 * Parses the console's "LM" line once, at construction, into up to five numbers and a count of how
 * many were read. execute then either returns the settings text or applies the bit and the
 * optional start time and duration. Those go to the process-wide log dump window and the log
 * manager's mask.
 */
#include "src/KPXClient/ConsoleLogCommand.h"

#include <cstdio>
#include <sstream>

#include "framework/LogManager.h"
#include "src/KPXClient/LogDumpWindow.h"

namespace PLUV {

ConsoleLogCommand::ConsoleLogCommand(const std::string& line) {
    // The line's bytes only: a copy ends at the first NUL, as scanf would.
    const std::string text(line.c_str());
    const int read = std::sscanf(text.c_str(), "LM %d %2d:%2d:%2d %d", &m_bit, &m_hour, &m_minute,
                                 &m_second, &m_duration);
    // sscanf gives -1 when the input ends before the first conversion, and that is counted as 0.
    // "LM 5 12:30" reads 3 numbers (bit, hour, minute) and stops at the missing colon.
    m_fields = read < 0 ? 0 : read;
}

std::string ConsoleLogCommand::execute(ONX::LogManager* log_manager) const {
    if (m_fields < 1) {
        return settings_text();
    }
    LogDumpWindow::set_current_bit(m_bit);
    if (log_manager != nullptr) {
        log_manager->mask_set(single_bit_mask(m_bit));
    }
    // The start moves only when hour, minute and second were all read and form a valid time; with
    // 3 fields the bit alone changes.
    if (m_fields >= 4 && m_hour >= 0 && m_hour <= 23 && m_minute >= 0 && m_minute <= 59 &&
        m_second >= 0 && m_second <= 59) {
        // Seconds since midnight: 12:30:15 gives 45015.
        LogDumpWindow::set_start(
            static_cast<std::uint32_t>(m_hour * 3600 + m_minute * 60 + m_second));
        if (m_fields >= 5 && m_duration >= 0) {
            LogDumpWindow::set_duration(static_cast<std::uint32_t>(m_duration));
        }
    }
    return std::string();
}

std::string ConsoleLogCommand::settings_text() {
    const auto start = static_cast<std::int64_t>(LogDumpWindow::start());
    const auto duration = static_cast<std::int64_t>(LogDumpWindow::duration());
    // A duration of 3725 s shows as " 1 hours 2 minutes 5 seconds". A zero duration still prints "
    // 0 seconds", so the line is never bare.
    const std::int64_t hours = duration / 3600;
    const std::int64_t minutes = (duration / 60) % 60;
    const std::int64_t seconds = duration % 60;
    std::ostringstream text;
    text << "\r\nCurrent log bit mask: " << LogDumpWindow::current_bit() << "\r\n";
    text << "\r\nStarting time " << start / 3600 << ":" << (start / 60) % 60 << ":" << start % 60
         << "\r\n";
    text << "\r\nFor";
    if (hours > 0) {
        text << " " << hours << " hours";
    }
    if (minutes > 0) {
        text << " " << minutes << " minutes";
    }
    if (seconds > 0 || (hours == 0 && minutes == 0)) {
        text << " " << seconds << " seconds";
    }
    text << " in the same day.\r\n\r\n";
    return text.str();
}

}  // namespace PLUV
