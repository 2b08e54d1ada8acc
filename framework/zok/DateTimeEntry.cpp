#include "framework/zok/DateTimeEntry.h"

#include <ctime>

#include "platform/Clock.h"

namespace zok {

DateTimeEntry::DateTimeFormatError::DateTimeFormatError(const char* part, std::int64_t value)
    : Error("Wrong date/time format at ") {
    *this << part << ". It cannot be " << std::to_string(value).c_str();
}

DateTimeEntry::DateTimeEntry(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                             std::uint16_t hour, std::uint16_t minute, std::uint16_t second)
    : m_date(year * 10000u + month * 100u + day), m_time(hour * 3600u + minute * 60u + second) {
    Validate(year, month, day, hour, minute, second);
}

// The derived parts are checked at their full width: a part cut to 16 bits
// could wrap into range and let a date through that its accessors then
// report out of range.
DateTimeEntry::DateTimeEntry(std::uint32_t date, std::uint32_t time) : m_date(date), m_time(time) {
    Validate(Year(), Month(), Day(), Hour(), Minute(), Second());
}

void DateTimeEntry::Validate(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                             std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
    if (year > 9999) {
        throw DateTimeFormatError("Year", year);
    }
    if (month < 1 || month > 12) {
        throw DateTimeFormatError("Month", month);
    }
    std::uint32_t lastDay = 31;
    if (month == 2) {
        lastDay = 29;
    } else if (month == 4 || month == 6 || month == 9 || month == 11) {
        lastDay = 30;
    }
    if (day < 1 || day > lastDay) {
        throw DateTimeFormatError("Day", day);
    }
    if (hour > 23) {
        throw DateTimeFormatError("Hour", hour);
    }
    if (minute > 59) {
        throw DateTimeFormatError("Minute", minute);
    }
    if (second > 59) {
        throw DateTimeFormatError("Second", second);
    }
}

std::string DateTimeEntry::DateAsText() const {
    return std::to_string(m_date);
}

// Minutes, hours and days become seconds in 64 bits: in 32 bits, 24856 days
// or more would overflow.
DateTimeEntry DateTimeEntry::AddSeconds(std::int32_t count) const {
    return Shift(count);
}

DateTimeEntry DateTimeEntry::AddMinutes(std::int32_t count) const {
    return Shift(std::int64_t{count} * 60);
}

DateTimeEntry DateTimeEntry::AddHours(std::int32_t count) const {
    return Shift(std::int64_t{count} * 3600);
}

DateTimeEntry DateTimeEntry::AddDays(std::int32_t count) const {
    return Shift(std::int64_t{count} * 86400);
}

// The entry is taken as local time; the runtime decides daylight saving.
DateTimeEntry DateTimeEntry::Shift(std::int64_t seconds) const {
    std::tm local{};
    local.tm_year = static_cast<int>(Year()) - 1900;
    local.tm_mon = static_cast<int>(Month()) - 1;
    local.tm_mday = static_cast<int>(Day());
    local.tm_hour = static_cast<int>(Hour());
    local.tm_min = static_cast<int>(Minute());
    local.tm_sec = static_cast<int>(Second());
    local.tm_isdst = -1;
    const std::int64_t shifted = static_cast<std::int64_t>(std::mktime(&local)) + seconds;
    const platform::CalendarTime result = platform::Clock::local(shifted);
    // Checked before the parts are cut to 16 bits, where a year could wrap
    // back into range.
    if (result.year < 0 || result.year > 9999) {
        throw DateTimeFormatError("Year", result.year);
    }
    return DateTimeEntry(
        static_cast<std::uint16_t>(result.year), static_cast<std::uint16_t>(result.month),
        static_cast<std::uint16_t>(result.day), static_cast<std::uint16_t>(result.hour),
        static_cast<std::uint16_t>(result.minute), static_cast<std::uint16_t>(result.second));
}

}  // namespace zok
