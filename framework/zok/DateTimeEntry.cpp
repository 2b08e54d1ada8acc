#include "framework/zok/DateTimeEntry.h"

namespace zok {

DateTimeEntry::DateTimeFormatError::DateTimeFormatError(const char* part, std::uint32_t value)
    : Error("Wrong date/time format at ") {
    *this << part << ". It cannot be " << value;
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

}  // namespace zok
