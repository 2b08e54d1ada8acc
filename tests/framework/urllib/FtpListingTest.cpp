/*
 * Tests the FTP listing parsers. parse_ftp_list turns Unix-style and DOS-style LIST replies into a
 * linked chain of ListEntry nodes plus a count, and parse_ftp_nlst does the same for names-only
 * replies. urllib_fill_file_map and urllib_find_entry then read such a chain. parse_list copies
 * every node into a vector and frees the chain with urllib_free_listing, so most tests work on
 * plain values. Lines that give a time instead of a year are resolved against the fixed kNow, so
 * the expected dates never depend on the real clock.
 */
#include "framework/urllib/FtpListing.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

using namespace URLLIB;

namespace {

// Builds a FileDate field by field; hour and minute default to 0, as for entries whose line gives
// a year instead of a time.
FileDate date(int y, int mo, int d, int h = 0, int mi = 0) {
    FileDate fd;
    fd.year = static_cast<uint16_t>(y);
    fd.month = static_cast<uint8_t>(mo);
    fd.day = static_cast<uint8_t>(d);
    fd.hour = static_cast<uint8_t>(h);
    fd.minute = static_cast<uint8_t>(mi);
    return fd;
}

// Fixed reference of 15 June 2024 at noon, passed to the parser as the current date.
const FileDate kNow = date(2024, 6, 15, 12, 0);

// Formats a date as text, so that a mismatch in EXPECT_EQ prints readably; expected and parsed
// dates are compared through this string.
std::string show(const FileDate& d) {
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", d.year, d.month, d.day, d.hour,
             d.minute);
    return text;
}

struct Parsed {
    bool ok = false;
    // count starts at -1, so a parser that never writes it shows up as a mismatch.
    int count = -1;
    std::vector<ListEntry> entries;
};

Parsed parse_list(const std::string& text, const FileDate& now = kNow) {
    Parsed out;
    // The parser must store a chain or null here even when it fails, because the loop below walks
    // whatever pointer it leaves.
    ListEntry* chain = reinterpret_cast<ListEntry*>(1);  // must be overwritten
    out.ok = parse_ftp_list(text.data(), text.size(), &chain, &out.count, now);
    for (ListEntry* e = chain; e != nullptr; e = e->next) {
        out.entries.push_back(*e);
    }
    // Called for every result, including empty and failed replies, after the nodes have been
    // copied out.
    urllib_free_listing(chain);
    return out;
}

// One line in, one entry out.
struct LineCase {
    std::string line;
    int32_t type;
    const char* name;
    int64_t size;
    FileDate date;
};

// Requires exactly one entry, both by count and by chain length, and then compares its type, name,
// size and date; SCOPED_TRACE prints the line with any failure.
void expect_one_entry(const LineCase& c) {
    SCOPED_TRACE(c.line);
    Parsed p = parse_list(c.line);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(1, p.count);
    ASSERT_EQ(1u, p.entries.size());
    EXPECT_EQ(c.type, p.entries[0].type);
    EXPECT_EQ(c.name, p.entries[0].name);
    EXPECT_EQ(c.size, p.entries[0].size);
    EXPECT_EQ(show(c.date), show(p.entries[0].date));
}

TEST(FtpListParse, UnixLines) {
    // Unix fields are mode, link count, owner, group, size, month, day, a year or a time, then the
    // name. The first mode character picks the type, names keep inner spaces, and a link keeps
    // only the part before ' -> '. Tabs and leading blanks separate fields too. Against kNow: Jun
    // 16 11:59 is under a day ahead and keeps 2024, while Jun 16 12:01 and Dec 24 fall back to
    // 2023. The zeros line has 124 zeros plus 120, 127 digits in all, and parses as 120. With
    // neither year nor time the year is 0.
    const LineCase cases[] = {
        {"drwxr-xr-x 2 u g 4096 Jan 5 10:30 docs", kEntryDirectory, "docs", 4096,
         date(2024, 1, 5, 10, 30)},
        {"-rw-r--r-- 1 u g 120 Dec 31 2019 a b.txt", kEntryFile, "a b.txt", 120,
         date(2019, 12, 31)},
        {"lrwxrwxrwx 1 u g 7 Jun 1 09:00 cur -> data/new", kEntryLink, "cur", 7,
         date(2024, 6, 1, 9, 0)},
        {"  \t-rw-r--r--\t1\tu\tg\t9\tFeb\t29\t2020\ttabs", kEntryFile, "tabs", 9,
         date(2020, 2, 29)},
        {"-rw-rw-rw- 1 owner group 1 Mar 10 2000 m", kEntryFile, "m", 1, date(2000, 3, 10)},
        {"-rw-rw-rw- 1 owner group 1 Apr 10 2000 m", kEntryFile, "m", 1, date(2000, 4, 10)},
        {"-rw-rw-rw- 1 owner group 1 May 10 2000 m", kEntryFile, "m", 1, date(2000, 5, 10)},
        {"-rw-rw-rw- 1 owner group 1 Jul 10 2000 m", kEntryFile, "m", 1, date(2000, 7, 10)},
        {"-rw-rw-rw- 1 owner group 1 Aug 10 2000 m", kEntryFile, "m", 1, date(2000, 8, 10)},
        {"-rw-rw-rw- 1 owner group 1 Sep 10 2000 m", kEntryFile, "m", 1, date(2000, 9, 10)},
        {"-rw-rw-rw- 1 owner group 1 Oct 10 2000 m", kEntryFile, "m", 1, date(2000, 10, 10)},
        {"-rw-rw-rw- 1 owner group 1 Nov 10 2000 m", kEntryFile, "m", 1, date(2000, 11, 10)},
        // Sizes are 64-bit.
        {"-rw-r--r-- 1 u g 5000000000 Jan 1 2024 big.iso", kEntryFile, "big.iso", 5000000000LL,
         date(2024, 1, 1)},
        {"-rw-r--r-- 1 u g 9223372036854775807 Jan 1 2024 max", kEntryFile, "max",
         9223372036854775807LL, date(2024, 1, 1)},
        // 127 digits are still a size.
        {"-rw-r--r-- 1 u g " + std::string(124, '0') + "120 Jan 1 2024 zeros", kEntryFile, "zeros",
         120, date(2024, 1, 1)},
        // A time within a day ahead (clocks differ) stays in this year; later
        // than that it is last year's.
        {"-rw-r--r-- 1 u g 1 Jun 16 11:59 soon", kEntryFile, "soon", 1, date(2024, 6, 16, 11, 59)},
        {"-rw-r--r-- 1 u g 1 Jun 16 12:01 later", kEntryFile, "later", 1, date(2023, 6, 16, 12, 1)},
        {"-rw-r--r-- 1 u g 1 Dec 24 18:00 xmas", kEntryFile, "xmas", 1, date(2023, 12, 24, 18, 0)},
        // No year at all.
        {"-rw-r--r-- 1 u g 1 Jan 2 name", kEntryFile, "name", 1, date(0, 1, 2)},
    };
    for (const LineCase& c : cases) {
        expect_one_entry(c);
    }
}

// DOS lines give MM-DD-YY, a 12-hour time with AM or PM, then <DIR> or a size, then the name,
// which is kept whole. Two-digit years: 19 gives 2019, 99 gives 1999, and 30 gives 1930 because
// 2030 is past kNow's 2024. 12:05AM maps to hour 0 and 12:05PM to hour 12, and directories get
// size 0.
TEST(FtpListParse, DosLines) {
    const LineCase cases[] = {
        {"10-05-19  01:15PM       <DIR>          reports", kEntryDirectory, "reports", 0,
         date(2019, 10, 5, 13, 15)},
        {"10-05-99  01:15PM       <DIR>          reports", kEntryDirectory, "reports", 0,
         date(1999, 10, 5, 13, 15)},
        // A two-digit year later than this year is of the last century.
        {"01-02-30  09:00AM  12 old.txt", kEntryFile, "old.txt", 12, date(1930, 1, 2, 9, 0)},
        {"01-02-24  12:05AM  1234 midnight.txt", kEntryFile, "midnight.txt", 1234,
         date(2024, 1, 2, 0, 5)},
        {"01-02-24  12:05PM  1234 noon.txt", kEntryFile, "noon.txt", 1234, date(2024, 1, 2, 12, 5)},
        {"01-02-24  11:59PM  1 late.txt", kEntryFile, "late.txt", 1, date(2024, 1, 2, 23, 59)},
        {"01-02-24  11:59AM  1 morning.txt", kEntryFile, "morning.txt", 1,
         date(2024, 1, 2, 11, 59)},
        {"01-02-24  09:00AM  5000000000 big.iso", kEntryFile, "big.iso", 5000000000LL,
         date(2024, 1, 2, 9, 0)},
        // " -> " means nothing in this layout.
        {" 01-02-24  09:00AM  3 a -> b", kEntryFile, "a -> b", 3, date(2024, 1, 2, 9, 0)},
    };
    for (const LineCase& c : cases) {
        expect_one_entry(c);
    }
}

// A single bad line fails the whole reply. The first entry line fixes the layout, so a later line
// of the other layout fails. A total line is allowed once and only in a Unix reply. The
// 779-character line is still parsed, and it fails as matching neither layout.
TEST(FtpListParse, MalformedRepliesFailWhole) {
    const std::string good = "-rw-r--r-- 1 u g 1 Jan 1 2020 good\r\n";
    const std::string dos_good = "01-02-24  09:00AM  1 good\r\n";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"character device", "crw-r--r-- 1 u g 1 Jan 1 2020 tty\r\n"},
        {"bad mode character", "-rw-r--r-1 1 u g 1 Jan 1 2020 f\r\n"},
        {"short mode", "-rw\r\n"},
        {"fields missing", "-rw-r--r-- 1 u\r\n"},
        {"size not a number", "-rw-r--r-- 1 u g x Jan 1 2020 f\r\n"},
        {"size of 128 digits", "-rw-r--r-- 1 u g " + std::string(128, '1') + " Jan 1 2020 f\r\n"},
        {"size past 64 bits", "-rw-r--r-- 1 u g 9223372036854775808 Jan 1 2020 f\r\n"},
        {"unknown month", "-rw-r--r-- 1 u g 1 Xyz 1 2020 f\r\n"},
        {"lower-case month", "-rw-r--r-- 1 u g 1 jan 1 2020 f\r\n"},
        {"day not a number", "-rw-r--r-- 1 u g 1 Jan x 2020 f\r\n"},
        {"broken time", "-rw-r--r-- 1 u g 1 Jan 1 10:3x f\r\n"},
        {"no name", "-rw-r--r-- 1 u g 1 Jan 1 2020\r\n"},
        {"blank name", "-rw-r--r-- 1 u g 1 Jan 1 2020   \r\n"},
        {"year past 16 bits", "-rw-r--r-- 1 u g 1 Jan 1 99999 f\r\n"},
        {"neither layout", "hello world\r\n"},
        {"second total line", "total 2\r\n" + good + "total 2\r\n" + good},
        {"bad line after good ones", good + good + "garbage\r\n"},
        {"DOS line in a Unix reply", good + dos_good},
        {"Unix line in a DOS reply", dos_good + good},
        {"DOS after total", "total 1\r\n" + dos_good},
        {"DOS without AM/PM", "01-02-24  09:00  1 f\r\n"},
        {"DOS bad half-day", "01-02-24  09:00XM  1 f\r\n"},
        {"DOS one-digit month", "1-02-24  09:00AM  1 f\r\n"},
        {"DOS no name", "01-02-24  09:00AM  <DIR>\r\n"},
        {"DOS size not a number", "01-02-24  09:00AM  big f\r\n"},
        {"line of 779 characters", good + std::string(779, 'x') + "\r\n" + good},
    };
    // ok false together with an empty vector means the parser handed back no chain at all on
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Parsed p = parse_list(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_TRUE(p.entries.empty());
    }
}

// Lines may end in CRLF, LF or CR alone, empty lines are ignored, and the last line needs no end.
// Lines of 780 or 800 characters are skipped unparsed, while the 779-character line of the
// previous test was parsed and failed, so skipping starts at 780. count must equal the number of
// names, including zero for an empty reply or a lone total line.
TEST(FtpListParse, LinesAndLayoutOfAWholeReply) {
    const std::string a = "drwxr-xr-x 2 u g 4096 Jan 5 10:30 a";
    const std::string b = "-rw-r--r-- 1 u g 120 Dec 31 2019 b";
    const struct {
        const char* why;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"total line then entries", "total 12\r\n" + a + "\r\n" + b + "\r\n", {"a", "b"}},
        {"LF only", a + "\n" + b + "\n", {"a", "b"}},
        {"CR only", a + "\r" + b + "\r", {"a", "b"}},
        {"empty lines between", "\r\n\r\n" + a + "\r\n\n\r" + b, {"a", "b"}},
        {"last line without an end", a + "\r\n" + b, {"a", "b"}},
        {"line of 800 characters skipped",
         a + "\r\n" + std::string(800, 'x') + "\r\n" + b,
         {"a", "b"}},
        {"line of 780 characters skipped",
         a + "\r\n" + std::string(780, 'x') + "\r\n" + b,
         {"a", "b"}},
        {"oversized first line skipped", std::string(900, 'x') + "\n" + a, {"a"}},
        {"empty reply", "", {}},
        {"only a total line", "total 0\r\n", {}},
        {"DOS reply",
         "10-05-19  01:15PM       <DIR>          reports\r\n"
         "10-06-19  02:00AM               100 r.txt\r\n",
         {"reports", "r.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Parsed p = parse_list(c.text);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(static_cast<int>(c.names.size()), p.count);
        std::vector<std::string> names;
        for (const ListEntry& e : p.entries) {
            names.push_back(e.name);
        }
        EXPECT_EQ(c.names, names);
    }
}

// Each non-empty line becomes a whole name, spaces included, with type kEntryNameOnly, size 0 and
// a default date. The 520-character line is dropped and the 519-character one kept, and "last"
// needs no line end.
TEST(FtpListParse, NamesOnlyReply) {
    const std::string text =
        "a\r\nb c\r\n\r\n" + std::string(520, 'x') + "\r\n" + std::string(519, 'y') + "\nlast";
    ListEntry* chain = nullptr;
    int count = 0;
    ASSERT_TRUE(parse_ftp_nlst(text.data(), text.size(), &chain, &count));
    std::vector<std::string> names;
    for (ListEntry* e = chain; e != nullptr; e = e->next) {
        EXPECT_EQ(kEntryNameOnly, e->type);
        EXPECT_EQ(0, e->size);
        EXPECT_EQ(FileDate(), e->date);
        names.push_back(e->name);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b c", std::string(519, 'y'), "last"}), names);
    EXPECT_EQ(4, count);
    urllib_free_listing(chain);
}

// twin appears twice in the chain, and the map keeps the first, a file of size 1, not the later
// directory. Filling the map also removes the stale entry, so only twin and other remain.
// urllib_find_entry matches the whole name with exact case, so "othe" and "Other" find nothing.
TEST(FtpListParse, FileMapKeepsTheFirstOfTwinNames) {
    const std::string text =
        "-rw-r--r-- 1 u g 1 Jan 1 2020 twin\r\n"
        "-rw-r--r-- 1 u g 2 Jan 1 2020 other\r\n"
        "drwxr-xr-x 1 u g 3 Jan 1 2020 twin\r\n";
    ListEntry* chain = nullptr;
    int count = 0;
    ASSERT_TRUE(parse_ftp_list(text.data(), text.size(), &chain, &count, kNow));
    FileMap map;
    map["stale"] = FileInfo();
    urllib_fill_file_map(&map, chain);
    ASSERT_EQ(2u, map.size());
    EXPECT_EQ(kEntryFile, map["twin"].type);
    EXPECT_EQ(1, map["twin"].size);
    EXPECT_EQ("twin", map["twin"].name);
    EXPECT_EQ(2, map["other"].size);

    const ListEntry* found = urllib_find_entry("other", chain);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(2, found->size);
    EXPECT_EQ(nullptr, urllib_find_entry("othe", chain));
    EXPECT_EQ(nullptr, urllib_find_entry("Other", chain));
    urllib_free_listing(chain);
}

// Read between two readings of the fine clock it reads itself (time()
// reads a coarse one that can lag it past the turn of a minute): the date
// is the minute of one of them.
TEST(FtpListParse, CurrentUtcDateMatchesTheSystemClock) {
    // Converts a system_clock reading to its UTC minute, seconds dropped, in the same FileDate
    // form that current_utc_date returns.
    const auto minute_of = [](std::chrono::system_clock::time_point at) {
        const time_t t = std::chrono::system_clock::to_time_t(at);
        struct tm tm;
        gmtime_r(&t, &tm);
        return date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    };
    const auto before = std::chrono::system_clock::now();
    const FileDate now = current_utc_date();
    const auto after = std::chrono::system_clock::now();
    // Either bound may match, because the call can straddle the turn of a minute.
    EXPECT_TRUE(now == minute_of(before) || now == minute_of(after))
        << show(now) << " outside " << show(minute_of(before)) << " to " << show(minute_of(after));
}

}  // namespace
