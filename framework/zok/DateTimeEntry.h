#pragma once

#include <cstdint>
#include <string>

#include "framework/zok/Error.h"

namespace zok {

// A date and a time of day, as the management framework's log service takes
// them: the date as year * 10000 + month * 100 + day, the time as seconds
// since midnight. A plain value.
//
// The validating constructors check, in this order, year 0 to 9999, month 1
// to 12, day 1 to 31 (at most 29 in February in every year, 30 in April,
// June, September and November), hour 0 to 23, minute and second 0 to 59. The
// first invalid part throws DateTimeFormatError.
class DateTimeEntry {
public:
    // "ERROR: Wrong date/time format at <part>. It cannot be <value>".
    class DateTimeFormatError : public Error {
    public:
        DateTimeFormatError(const char* part, std::int64_t value);
    };

    // Date 0 and time 0, not validated.
    DateTimeEntry() = default;

    DateTimeEntry(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                  std::uint16_t minute, std::uint16_t second);

    // Validates the parts derived from `date` and `time` by the accessors.
    DateTimeEntry(std::uint32_t date, std::uint32_t time);

    std::uint32_t Date() const { return m_date; }
    std::uint32_t Time() const { return m_time; }

    // The date as unsigned decimal: the year's digits, two of month, two of day.
    std::string DateAsText() const;

    std::uint32_t Year() const { return m_date / 10000; }
    std::uint32_t Month() const { return m_date % 10000 / 100; }
    std::uint32_t Day() const { return m_date % 100; }
    std::uint32_t Hour() const { return m_time / 3600; }
    std::uint32_t Minute() const { return m_time % 3600 / 60; }
    std::uint32_t Second() const { return m_time % 60; }

    bool operator==(const DateTimeEntry& other) const {
        return m_date == other.m_date && m_time == other.m_time;
    }
    bool operator!=(const DateTimeEntry& other) const { return !(*this == other); }

    // A new entry shifted by `count` units, taking this entry as local time;
    // this one is unchanged. The result is validated like any other.
    DateTimeEntry AddSeconds(std::int32_t count) const;
    DateTimeEntry AddMinutes(std::int32_t count) const;
    DateTimeEntry AddHours(std::int32_t count) const;
    DateTimeEntry AddDays(std::int32_t count) const;

private:
    static void Validate(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                         std::uint32_t hour, std::uint32_t minute, std::uint32_t second);
    DateTimeEntry Shift(std::int64_t seconds) const;

    std::uint32_t m_date = 0;
    std::uint32_t m_time = 0;
};

}  // namespace zok
