/*
 * Tests DateTimeEntry: range checks when it is built, the packed date and time and their
 * accessors, and the Add* shifts. Errors are compared by their exception text through ErrorText.
 * The shift tests set TZ first, because shifts treat the entry as local time.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/zok/DateTimeEntry.h"
#include "tests/framework/zok/LibraryDirectory.h"

namespace {

using zok::DateTimeEntry;

// A bad month is reported before a bad day, hour, minute or second, as the case with every part
// out of range shows.
TEST(DateTimeEntryTest, ValidatesPartsInOrder) {
    struct Case {
        std::uint16_t year, month, day, hour, minute, second;
        const char* error;  // null when accepted
    };
    // Day 29 of February is accepted even in 2026, which is no leap year. Months of 30 days reject
    // 31. Years run from 0 to 9999.
    const Case cases[] = {
        {2026, 2, 29, 0, 0, 0, nullptr},  // February has 29 days in every year
        {2026, 2, 30, 0, 0, 0, "Day. It cannot be 30"},
        {2026, 4, 31, 0, 0, 0, "Day. It cannot be 31"},
        {2026, 6, 30, 0, 0, 0, nullptr},
        {2026, 9, 31, 0, 0, 0, "Day. It cannot be 31"},
        {2026, 11, 31, 0, 0, 0, "Day. It cannot be 31"},
        {2026, 12, 31, 23, 59, 59, nullptr},
        {2026, 1, 0, 0, 0, 0, "Day. It cannot be 0"},
        {2026, 0, 1, 0, 0, 0, "Month. It cannot be 0"},
        {2026, 13, 40, 25, 61, 61, "Month. It cannot be 13"},
        {10000, 1, 1, 0, 0, 0, "Year. It cannot be 10000"},
        {0, 1, 1, 0, 0, 0, nullptr},
        {9999, 1, 1, 24, 0, 0, "Hour. It cannot be 24"},
        {9999, 1, 1, 0, 60, 0, "Minute. It cannot be 60"},
        {9999, 1, 1, 0, 0, 60, "Second. It cannot be 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        if (c.error == nullptr) {
            EXPECT_NO_THROW(DateTimeEntry(c.year, c.month, c.day, c.hour, c.minute, c.second));
        } else {
            EXPECT_EQ(std::string("ERROR: Wrong date/time format at ") + c.error,
                      zoktest::ErrorText([&] {
                          DateTimeEntry(c.year, c.month, c.day, c.hour, c.minute, c.second);
                      }));
        }
    }
}

// Date packs year*10000 + month*100 + day. Time counts seconds since midnight: 23*3600 + 59*60 +
// 59 = 86399.
TEST(DateTimeEntryTest, MembersAndParts) {
    const DateTimeEntry last_second(2026, 12, 31, 23, 59, 59);
    EXPECT_EQ(20261231u, last_second.Date());
    EXPECT_EQ(86399u, last_second.Time());
    EXPECT_EQ("20261231", last_second.DateAsText());
    EXPECT_EQ(2026u, last_second.Year());
    EXPECT_EQ(12u, last_second.Month());
    EXPECT_EQ(31u, last_second.Day());
    EXPECT_EQ(23u, last_second.Hour());
    EXPECT_EQ(59u, last_second.Minute());
    EXPECT_EQ(59u, last_second.Second());
    // Year 0 packs to 0*10000 + 100 + 1 = 101, and DateAsText does not pad it with zeros.
    EXPECT_EQ("101", DateTimeEntry(0, 1, 1, 0, 0, 0).DateAsText());

    // The packed-date constructor gives an entry equal to one built from its parts.
    EXPECT_EQ(last_second, DateTimeEntry(20261231u, 86399u));
    EXPECT_NE(last_second, DateTimeEntry(20261231u, 86398u));

    const DateTimeEntry unset;
    EXPECT_EQ(0u, unset.Date());
    EXPECT_EQ(0u, unset.Time());
    // The default entry holds 0/0 unchecked, but building from the packed values 0 and 0 is
    // checked and fails on month 0.
    EXPECT_EQ("ERROR: Wrong date/time format at Month. It cannot be 0",
              zoktest::ErrorText([] { DateTimeEntry(0u, 0u); }));
}

TEST(DateTimeEntryTest, DateAndTimeAreCheckedAtFullWidth) {
    // 65536 hours would be 0 in 16 bits; 67562 as a year would be 2026.
    EXPECT_EQ("ERROR: Wrong date/time format at Hour. It cannot be 65536",
              zoktest::ErrorText([] { DateTimeEntry(20260101u, 65536u * 3600u); }));
    EXPECT_EQ("ERROR: Wrong date/time format at Year. It cannot be 67562",
              zoktest::ErrorText([] { DateTimeEntry(675620101u, 0u); }));
    // 86400 seconds is hour 24 of the same date, not the next day.
    EXPECT_EQ("ERROR: Wrong date/time format at Hour. It cannot be 24",
              zoktest::ErrorText([] { DateTimeEntry(20260101u, 86400u); }));
}

}  // namespace

namespace {

// Shifts take the entry as local time: the tests fix the time zone.
class DateTimeShiftTest : public ::testing::Test {
protected:
    // tzset makes later local-time conversions read the new TZ.
    void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void SetUp() override { UseZone("UTC0"); }
};

// A member-function pointer per case runs every shift through one loop; counts may be negative.
TEST_F(DateTimeShiftTest, ShiftsAcrossDaysMonthsAndYears) {
    struct Case {
        DateTimeEntry (DateTimeEntry::*shift)(std::int32_t) const;
        std::int32_t count;
        DateTimeEntry from;
        DateTimeEntry expected;
    };
    // 2026 is no leap year, so 23:00 plus 90 minutes on February 28 lands on March 1; 2028 is, so
    // 24 hours lands on February 29. 30000 days are 2,592,000,000 seconds, above INT32_MAX
    // (2,147,483,647).
    const Case cases[] = {
        {&DateTimeEntry::AddSeconds, 1, {2026, 12, 31, 23, 59, 59}, {2027, 1, 1, 0, 0, 0}},
        {&DateTimeEntry::AddSeconds, -1, {2026, 1, 1, 0, 0, 0}, {2025, 12, 31, 23, 59, 59}},
        {&DateTimeEntry::AddMinutes, 90, {2026, 2, 28, 23, 0, 0}, {2026, 3, 1, 0, 30, 0}},
        {&DateTimeEntry::AddHours, 24, {2028, 2, 28, 12, 0, 0}, {2028, 2, 29, 12, 0, 0}},
        {&DateTimeEntry::AddDays, -365, {2026, 1, 1, 0, 0, 0}, {2025, 1, 1, 0, 0, 0}},
        // More days than fit in 32-bit seconds.
        {&DateTimeEntry::AddDays, 30000, {2000, 1, 1, 6, 7, 8}, {2082, 2, 19, 6, 7, 8}},
        {&DateTimeEntry::AddDays, -30000, {2082, 2, 19, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.DateAsText() + " " + std::to_string(c.from.Time()) + " by " +
                     std::to_string(c.count));
        EXPECT_EQ(c.expected, (c.from.*c.shift)(c.count));
    }
    // Shifts are const and return a new entry; the original stays as it was.
    const DateTimeEntry original(2026, 5, 6, 7, 8, 9);
    original.AddDays(3);
    EXPECT_EQ(DateTimeEntry(2026, 5, 6, 7, 8, 9), original);
}

// One second past 9999-12-31 23:59:59 is year 10000. INT32_MAX days is about 5.9 million years.
TEST_F(DateTimeShiftTest, ResultOutsideTheYearsThrows) {
    EXPECT_EQ("ERROR: Wrong date/time format at Year. It cannot be 10000",
              zoktest::ErrorText([] { DateTimeEntry(9999, 12, 31, 23, 59, 59).AddSeconds(1); }));
    // Millions of years ahead: the year must not wrap back into range.
    EXPECT_THROW(DateTimeEntry(2026, 1, 1, 0, 0, 0).AddDays(INT32_MAX),
                 DateTimeEntry::DateTimeFormatError);
}

// With daylight saving, 01:30 plus one hour skips the missing 02:xx hour and lands at 03:30.
// AddDays adds 86400 seconds, so 01:30 EST becomes 02:30 EDT on the next day.
TEST_F(DateTimeShiftTest, LocalTimeFollowsDaylightSaving) {
    // Clocks go from 02:00 to 03:00 on the second Sunday of March.
    UseZone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(DateTimeEntry(2026, 3, 8, 3, 30, 0), DateTimeEntry(2026, 3, 8, 1, 30, 0).AddHours(1));
    // A day is 86400 seconds, not a calendar day.
    EXPECT_EQ(DateTimeEntry(2026, 3, 9, 2, 30, 0), DateTimeEntry(2026, 3, 8, 1, 30, 0).AddDays(1));
}

}  // namespace
