/*
 * Keeps the dump window's start, duration and the console's last bit number in process-wide
 * atomics. It answers whether the current local time of day falls in that window, and on top of
 * that offers the dump gate and a builder for one-bit masks.
 */
#include "src/KPXClient/LogDumpWindow.h"

namespace PLUV {

std::atomic<std::uint32_t> LogDumpWindow::s_start{LogDumpWindow::kDefaultStart};
std::atomic<std::uint32_t> LogDumpWindow::s_duration{LogDumpWindow::kDefaultDuration};
std::atomic<std::int32_t> LogDumpWindow::s_current_bit{0};

void LogDumpWindow::reset() {
    set(kDefaultStart, kDefaultDuration);
    set_current_bit(0);
}

bool LogDumpWindow::contains(const ONX::TimeSource& clock) {
    constexpr std::int64_t kDay = 86400;
    const std::int64_t utc = static_cast<std::int64_t>(clock.wall_us() / 1000000);
    // The offset shifts UTC to local time, and % keeps the sign of a negative value, so -3600
    // becomes 82800 after kDay is added.
    std::int64_t second = (utc + clock.local_offset_s(utc)) % kDay;
    if (second < 0) {
        second += kDay;
    }
    return contains_second(second);
}

bool LogDumpWindow::contains_second(std::int64_t second_of_day) {
    // 64-bit: the end of the window never wraps.
    const std::int64_t from = s_start.load();
    const std::int64_t to = from + static_cast<std::int64_t>(s_duration.load());
    return from <= second_of_day && second_of_day <= to;
}

bool log_dump_enabled(const ONX::LogManager* manager, const ONX::logmask_t& mask,
                      const ONX::TimeSource& clock) {
    // Short-circuit order: the clock is only read when a manager exists and its filter passes the
    // mask.
    return manager != nullptr && manager->filter(mask) && LogDumpWindow::contains(clock);
}

ONX::logmask_t single_bit_mask(std::int64_t n) {
    ONX::logmask_t mask;
    // For an n outside 1 to 192, the default-constructed mask is returned untouched.
    if (n >= 1 && n <= 192) {
        const auto bit = static_cast<std::uint64_t>(n);
        mask.set_word(ONX::logmask_t::word_of_bit(bit), ONX::logmask_t::value_of_bit(bit));
    }
    return mask;
}

}  // namespace PLUV
