#pragma once

#include <cstdint>
#include <string>

namespace ONX {
class LogManager;
}

namespace PLUV {

// The control console's "LM" line: "LM n hh:mm:ss d", read with the rules of
// scanf ("LM %d %2d:%2d:%2d %d") over the line's own bytes; reading stops at
// the first part that does not match.
//   - no number read: the reply shows the current settings;
//   - n read: the process log mask becomes bit n alone (none for n outside
//     1..192); a complete, valid time of day also moves the dump window's
//     start, and a non-negative duration after it its length.
class ConsoleLogCommand {
public:
    // Parses one console line (line feed included or not).
    explicit ConsoleLogCommand(const std::string& line);

    // How many of the five numbers were read (0 to 5).
    int fields() const { return m_fields; }
    std::int32_t bit() const { return m_bit; }

    // Carries the command out on the process-wide values and the manager's
    // mask. Returns the text to send back: the settings when no number was
    // read, else empty.
    std::string execute(ONX::LogManager* log_manager) const;

    // The settings as the console shows them.
    static std::string settings_text();

private:
    int m_fields = 0;
    std::int32_t m_bit = 0;
    std::int32_t m_hour = 0;
    std::int32_t m_minute = 0;
    std::int32_t m_second = 0;
    std::int32_t m_duration = 0;
};

}  // namespace PLUV
