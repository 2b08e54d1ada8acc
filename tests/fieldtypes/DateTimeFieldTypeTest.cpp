/*
 * Pins the date, time and date-time field types, which read text into the znqbDate, znqbTime and
 * znqbDateTime structs and write them back in fixed formats. Each case starts from a sentinel
 * struct, so a refused read can be seen to change nothing. The room tests find the smallest write
 * size that still gives the full text. The last test checks that a read zeroes the padding bytes
 * inside the structs.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/DateFieldType.h"
#include "fieldtypes/DateTimeFieldType.h"
#include "fieldtypes/TimeFieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::read_text;
using fieldtypes_test::write_text;

TEST(DateFieldType, TextToValueAndBack) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t year;
        uint8_t month, day;
        const char* written;
    } cases[] = {
        {"2024-02-30", true, 2024, 2, 30, "2024-02-30"},
        {"99-1-2", true, 99, 1, 2, "0099-01-02"},
        {" 2024- 5- 6 and more", true, 2024, 5, 6, "2024-05-06"},
        {"2024-300-1", true, 2024, 44, 1, "2024-44-01"},
        {"12345-12-31", true, 12345, 12, 31, "12345-12-31"},  // written whole
        {"2024-05", false, 7, 7, 7, "0007-07-07"},
        {"2024/05/06", false, 7, 7, 7, "0007-07-07"},
        {"", false, 7, 7, 7, "0007-07-07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fields are listed day, month, year. No calendar check is made, so "2024-02-30"
        // passes. Spaces before the numbers and text after the day are allowed, and a month of 300
        // keeps only its low byte, 300 - 256 = 44. Years are written with at least four digits, so
        // 99 becomes "0099".
        znqbDate date{7, 7, 7};
        DateFieldType field(reinterpret_cast<unsigned char*>(&date));
        EXPECT_EQ(read_text(field, c.text), c.ok);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(write_text(field), c.written);
    }
}

TEST(DateFieldType, RoomAndCompare) {
    znqbDate a{6, 5, 2024}, b{6, 5, 2024}, c{7, 5, 2024};
    DateFieldType fa(reinterpret_cast<unsigned char*>(&a));
    DateFieldType fb(reinterpret_cast<unsigned char*>(&b));
    DateFieldType fc(reinterpret_cast<unsigned char*>(&c));
    // The 10-character date needs a room of 11; with a room of 10 nothing is written.
    EXPECT_EQ(write_text(fa, 11), "2024-05-06");
    EXPECT_EQ(write_text(fa, 10), "");
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_DATE, 0), 0);
    EXPECT_EQ(fa.compare_field(&fc, E_HVN_TYPE_DATE, 0), 1);
    EXPECT_EQ(fc.compare_field(&fa, E_HVN_TYPE_DATE, 0), 1);
    EXPECT_THROW(fa.compare_field(&fb, E_HVN_TYPE_TIME, 0), const char*);
    // Assignment copies the whole date, so c's day becomes 6.
    fc = fa;
    EXPECT_EQ(c.day, 6);
}

TEST(TimeFieldType, TextToValueAndBack) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t precision;
        uint64_t count;
        const char* written;
    } cases[] = {
        {"12:30:15", true, 0, 45015, "12:30:15"},
        {"12:30:15.250", true, 1, 45015250, "12:30:15.250"},
        {"12:30:15.250.125", true, 2, 45015250125ull, "12:30:15.250.125"},
        {"::", true, 0, 0, "00:00:00"},
        {"25:00:00", true, 0, 90000, "25:00:00"},
        // Beyond 32-bit milliseconds: the count is not wrapped.
        {"1200:00:00.000", true, 1, 4320000000ull, "1200:00:00.000"},
        {"12:30", false, 9, 9, ""},
        {"12:30:15.1000", false, 9, 9, ""},
        {"12:30:15.250.1000", false, 9, 9, ""},
        {"", false, 9, 9, ""},
        {":", false, 9, 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Precision 0 counts seconds, 1 milliseconds and 2 microseconds. 12:30:15 is 12*3600 +
        // 30*60 + 15 = 45015 s, and each extra three-digit group multiplies the count by 1000 and
        // adds to it. Hours are not limited to 24. A fraction group of 1000 or more, or a missing
        // part, refuses the read. The sentinel precision 9 writes nothing.
        znqbTime time{9, 9};
        TimeFieldType field(reinterpret_cast<unsigned char*>(&time));
        EXPECT_EQ(read_text(field, c.text), c.ok);
        EXPECT_EQ(time.precision, c.precision);
        EXPECT_EQ(time.value, c.count);
        EXPECT_EQ(write_text(field), c.written);
    }
}

TEST(TimeFieldType, RoomAndCompare) {
    znqbTime micro{2, 45015250125ull};
    TimeFieldType fm(reinterpret_cast<unsigned char*>(&micro));
    // The 16-character microsecond text needs a room of 17.
    EXPECT_EQ(write_text(fm, 16), "");
    EXPECT_EQ(write_text(fm, 17), "12:30:15.250.125");

    znqbTime sixty_s{0, 60}, sixty_ms{1, 60000}, same{0, 60};
    TimeFieldType fs(reinterpret_cast<unsigned char*>(&sixty_s));
    TimeFieldType fms(reinterpret_cast<unsigned char*>(&sixty_ms));
    TimeFieldType fsame(reinterpret_cast<unsigned char*>(&same));
    // 60 s and 60000 ms are not treated as equal.
    EXPECT_EQ(fs.compare_field(&fms, E_HVN_TYPE_TIME, 0), 1);
    EXPECT_EQ(fs.compare_field(&fsame, E_HVN_TYPE_TIME, 0), 0);
    EXPECT_THROW(fs.compare_field(&fsame, E_HVN_TYPE_DATE, 0), const char*);
}

TEST(DateTimeFieldType, TextToValueAndBack) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t count;
        const char* written;
    } cases[] = {
        {"2024-05-06T07:08:09.50", true, 25689500, "2024-05-06T07:08:09.50"},
        {"2024-05-06T00:00:00.00", true, 0, "2024-05-06T00:00:00.00"},
        {"2024-05-06T07:08:09", false, 0, ""},
        {"2024-05-06", false, 0, ""},
        {"2024-05-06 07:08:09.50", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing needs the T separator and a fraction. The time is stored in milliseconds, so
        // 07:08:09.50 is 25689 s * 1000 + 500 = 25689500. A refused read leaves both the year 2000
        // and precision 2 untouched.
        znqbDateTime value{{1, 1, 2000}, {2, 0}};
        DateTimeFieldType field(reinterpret_cast<unsigned char*>(&value));
        EXPECT_EQ(read_text(field, c.text), c.ok);
        if (c.ok) {
            EXPECT_EQ(value.date.year, 2024u);
            EXPECT_EQ(value.date.month, 5);
            EXPECT_EQ(value.date.day, 6);
            EXPECT_EQ(value.time.precision, ZNQB_TIME_MILLISECONDS);
            EXPECT_EQ(value.time.value, c.count);
            EXPECT_EQ(write_text(field), c.written);
        } else {
            EXPECT_EQ(value.date.year, 2000u);
            EXPECT_EQ(value.time.precision, 2);
        }
    }
}

TEST(DateTimeFieldType, PrecisionsAndRoom) {
    struct Case {
        uint8_t precision;
        uint64_t count;
        const char* written;
    } cases[] = {
        {0, 25689, "2024-05-06T07:08:09.00"},
        {1, 25689567, "2024-05-06T07:08:09.56"},
        {2, 25689567891ull, "2024-05-06T07:08:09.56"},  // microseconds lost
        {7, 25689, "2024-05-06T00:00:00.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.precision));
        // The fraction is written as two digits and is cut, not rounded, so 567 ms gives .56, and
        // microseconds keep only their first two fraction digits. An unknown precision such as 7
        // writes the time as zero. The 22-character text needs a room of 23.
        znqbDateTime value{{6, 5, 2024}, {c.precision, c.count}};
        DateTimeFieldType field(reinterpret_cast<unsigned char*>(&value));
        EXPECT_EQ(write_text(field), c.written);
        EXPECT_EQ(write_text(field, 22), "");
        EXPECT_EQ(write_text(field, 23), c.written);
    }
    znqbDateTime a{{6, 5, 2024}, {1, 1000}}, b{{6, 5, 2024}, {0, 1}};
    DateTimeFieldType fa(reinterpret_cast<unsigned char*>(&a));
    DateTimeFieldType fb(reinterpret_cast<unsigned char*>(&b));
    // Then b is changed to 2 s, and the two no longer compare equal.
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_DATETIME, 0), 0);  // same text
    b.time.value = 2;
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_DATETIME, 0), 1);
}

}  // namespace

namespace {

// The value bytes travel as they are, padding included: a conversion leaves
// no stray bytes in them.
TEST(DateTimeFieldTypes, PaddingBytesAreZeroAfterAConversion) {
    // The offsets follow the struct layouts. A date holds the day and month in bytes 0 and 1 and
    // the year from byte 4. A time holds the precision in byte 0 and the count from byte 8. A
    // date-time is a date followed by a time at byte 8.
    struct Case {
        const char* text;
        size_t size;
        std::vector<size_t> padding;  // byte offsets
    } cases[] = {
        {"2024-05-06", 8, {2, 3}},
        {"12:30:15", 16, {1, 2, 3, 4, 5, 6, 7}},
        {"2024-05-06T07:08:09.50", 24, {2, 3, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The area is filled with 0xAA first, so any padding byte a read leaves alone shows as
        // nonzero. The sizes 8, 16 and 24 pick which of the three field types is used.
        alignas(8) unsigned char area[24];
        std::memset(area, 0xAA, sizeof area);
        bool ok = false;
        if (c.size == 8) {
            QOR_NAMESPACE::DateFieldType field(area);
            ok = fieldtypes_test::read_text(field, c.text);
        } else if (c.size == 16) {
            QOR_NAMESPACE::TimeFieldType field(area);
            ok = fieldtypes_test::read_text(field, c.text);
        } else {
            QOR_NAMESPACE::DateTimeFieldType field(area);
            ok = fieldtypes_test::read_text(field, c.text);
        }
        ASSERT_TRUE(ok);
        for (size_t offset : c.padding) {
            EXPECT_EQ(area[offset], 0) << offset;
        }
    }
}

}  // namespace
