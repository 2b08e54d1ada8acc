#include "src/KPXClient/LogDumpWindow.h"

namespace PLUV {

std::atomic<std::uint32_t> LogDumpWindow::s_start{0};
std::atomic<std::uint32_t> LogDumpWindow::s_duration{86400};

bool LogDumpWindow::contains(const ONX::TimeSource& clock) {
    constexpr std::int64_t kDay = 86400;
    const std::int64_t utc = static_cast<std::int64_t>(clock.wall_us() / 1000000);
    std::int64_t second = (utc + clock.local_offset_s(utc)) % kDay;
    if (second < 0) {
        second += kDay;
    }
    const std::int64_t from = s_start.load();
    const std::int64_t length = s_duration.load();
    if (length >= kDay) {
        return true;
    }
    // Seconds since the window opened, counted across midnight.
    const std::int64_t since = ((second - from) % kDay + kDay) % kDay;
    return since < length;
}

bool log_dump_enabled(const ONX::LogManager* manager, const ONX::logmask_t& mask,
                      const ONX::TimeSource& clock) {
    return manager != nullptr && manager->filter(mask) && LogDumpWindow::contains(clock);
}

}  // namespace PLUV
