/*
 * Parses the replies of FTP listings into chains of ListEntry. A LIST reply is read line by line.
 * The first usable line decides between the Unix layout (mode, links, owner, group, size, date,
 * name) and the DOS layout (date, time, <DIR> or size, name). Every later line must then match
 * that layout, or the whole chain is dropped. A names-only reply makes one entry per line. Dates
 * without a year are placed against the current UTC date, which is worked out here from the system
 * clock. The remaining functions copy a chain into a name map, look up a name and free a chain.
 */
#include "framework/urllib/FtpListing.h"

#include <chrono>
#include <cstdint>
#include <limits>

namespace URLLIB {

namespace {

// Lines of this length or longer are passed over rather than failed, so a long line cannot end a
// listing.
const size_t kMaxListLine = 780;   // LIST lines this long or longer are skipped
const size_t kMaxNamesLine = 520;  // names-only lines likewise
// The overflow check in Cursor::size limits values well before this digit count is reached.
const size_t kMaxSizeDigits = 127;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so February and its leap day fall last. Example: 1970-01-01
    // gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy counts from 1 March: month 3 day 1 gives 0, and month 1 day 1 gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t minutes_of(const FileDate& d) {
    // Minutes since the epoch, so that two dates compare as plain numbers.
    return days_from_civil(d.year, d.month, d.day) * 1440 + d.hour * 60 + d.minute;
}

// One line of the reply, read left to right.
struct Cursor {
    // The next character to read; it only moves forward.
    const char* p;
    // One past the last character of the line, whose terminator is not included.
    const char* end;

    bool at_end() const { return p >= end; }
    void skip_blanks() {
        while (p < end && is_blank(*p)) {
            ++p;
        }
    }
    // The character n places ahead, or 0 past the end.
    char peek(size_t n = 0) const { return p + n < end ? p[n] : '\0'; }

    // Reads exactly two digits.
    bool two_digits(unsigned* value) {
        // peek yields 0 past the end, which is not a digit, so a short line fails here instead of
        // being read beyond its end.
        if (!is_digit(peek(0)) || !is_digit(peek(1))) {
            return false;
        }
        *value = static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0'));
        p += 2;
        return true;
    }

    bool expect(char c) {
        if (peek() != c) {
            return false;
        }
        ++p;
        return true;
    }

    // A size: 1 to 127 decimal digits whose value fits a signed 64-bit number.
    bool size(int64_t* value) {
        const char* start = p;
        uint64_t v = 0;
        bool overflow = false;
        while (p < end && is_digit(*p)) {
            uint64_t digit = static_cast<uint64_t>(*p - '0');
            // Checks, before multiplying, whether v*10+digit would exceed INT64_MAX.
            // 9223372036854775807 passes and 9223372036854775808 sets overflow. Digits are still
            // consumed, so the cursor ends after the whole number.
            if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) {
                overflow = true;
            }
            v = v * 10 + digit;
            ++p;
        }
        size_t digits = static_cast<size_t>(p - start);
        // No digits, too many digits or an overflow all fail, leaving the cursor past the digits
        // it read.
        if (digits == 0 || digits > kMaxSizeDigits || overflow) {
            return false;
        }
        *value = static_cast<int64_t>(v);
        return true;
    }

    // The rest of the line as a name; false when it is empty.
    bool name(std::string* out, bool cut_link) {
        skip_blanks();
        // Everything after the leading blanks is the name, blanks inside it included.
        std::string text(p, end);
        if (cut_link) {
            // For a link, "lib -> usr/lib" keeps only "lib".
            size_t arrow = text.find(" -> ");
            if (arrow != std::string::npos) {
                text.resize(arrow);
            }
        }
        // An empty name fails the line.
        if (text.empty()) {
            return false;
        }
        *out = std::move(text);
        // The cursor moves to the end only when a name was taken.
        p = end;
        return true;
    }
};

bool starts_with(const char* p, const char* end, const char* prefix) {
    // The loop walks up to the prefix's terminator; running past the line's end fails the match.
    for (; *prefix != '\0'; ++prefix, ++p) {
        if (p >= end || *p != *prefix) {
            return false;
        }
    }
    return true;
}

// U1: the Unix mode field, giving the entry's type.
bool unix_mode(Cursor& c, int32_t* type) {
    c.skip_blanks();
    // The first mode character gives the type. Any other character, such as 'b' or 'c', fails the
    // line.
    switch (c.peek()) {
        case '-':
            *type = kEntryFile;
            break;
        case 'd':
            *type = kEntryDirectory;
            break;
        case 'l':
            *type = kEntryLink;
            break;
        default:
            return false;
    }
    // Nine permission characters must follow, each '-' or a letter. "drwxr-xr-x" passes, and a
    // short field fails because peek yields 0.
    for (size_t i = 1; i <= 9; ++i) {
        char ch = c.peek(i);
        if (ch != '-' && !is_letter(ch)) {
            return false;
        }
    }
    // The cursor moves only now, past all ten characters.
    c.p += 10;
    return true;
}

// The month from its name's first letters; 0 when it is none.
unsigned month_of(const Cursor& c) {
    // Only enough letters to tell the months apart are read: "Jun" is 6 by its third letter, "Mar"
    // is 3, and "Apr" is 4 by its second letter.
    const char a = c.peek(0), b = c.peek(1), third = c.peek(2);
    switch (a) {
        case 'J':
            return b == 'a' ? 1 : third == 'n' ? 6 : 7;
        case 'F':
            return 2;
        case 'M':
            return third == 'r' ? 3 : 5;
        case 'A':
            return b == 'p' ? 4 : 8;
        case 'S':
            return 9;
        case 'O':
            return 10;
        case 'N':
            return 11;
        case 'D':
            return 12;
        default:
            return 0;
    }
}

// Takes the cursor by value, so the caller's cursor does not move.
bool unix_line(Cursor c, const FileDate& now, ListEntry* e) {
    if (!unix_mode(c, &e->type)) {
        return false;
    }
    // Link count, owner and group.
    for (int field = 0; field < 3; ++field) {
        c.skip_blanks();
        if (c.at_end()) {
            return false;
        }
        while (!c.at_end() && !is_blank(*c.p)) {
            ++c.p;
        }
        if (c.at_end()) {
            return false;
        }
    }
    c.skip_blanks();
    if (!c.size(&e->size)) {
        return false;
    }
    c.skip_blanks();
    unsigned month = month_of(c);
    if (month == 0) {
        return false;
    }
    e->date.month = static_cast<uint8_t>(month);
    // Skips the rest of the month name, however long it is.
    while (!c.at_end() && is_letter(*c.p)) {
        ++c.p;
    }
    c.skip_blanks();
    if (!is_digit(c.peek())) {
        return false;
    }
    // The day has one or two digits.
    unsigned day = static_cast<unsigned>(*c.p++ - '0');
    if (is_digit(c.peek())) {
        day = day * 10 + static_cast<unsigned>(*c.p++ - '0');
    }
    e->date.day = static_cast<uint8_t>(day);
    c.skip_blanks();
    // A colon two places ahead means HH:MM stands where the year would be.
    if (c.peek(2) == ':') {
        unsigned hour, minute;
        if (!c.two_digits(&hour) || !c.expect(':') || !c.two_digits(&minute)) {
            return false;
        }
        e->date.hour = static_cast<uint8_t>(hour);
        e->date.minute = static_cast<uint8_t>(minute);
        // A time instead of a year means a date within the last year or so:
        // one that would lie in the future belongs to the year before.
        e->date.year = now.year;
        // Example: with now at 2024-01-03 12:00, "Jan 05 10:30" lies more than a day ahead and so
        // becomes 2023. "Jan 04 10:30" stays in 2024 because of the one-day allowance.
        if (minutes_of(e->date) > minutes_of(now) + 1440) {
            e->date.year = static_cast<uint16_t>(now.year - 1);
        }
    } else {
        unsigned year = 0;
        while (!c.at_end() && is_digit(*c.p)) {
            year = year * 10 + static_cast<unsigned>(*c.p++ - '0');
            // A year above 65535 fails the line before it can overflow the field.
            if (year > std::numeric_limits<uint16_t>::max()) {
                return false;
            }
        }
        e->date.year = static_cast<uint16_t>(year);
    }
    // Only links have their target cut from the name.
    return c.name(&e->name, e->type == kEntryLink);
}

// D1: "MM-DD-YY".
bool dos_date(Cursor& c, const FileDate& now, FileDate* date) {
    c.skip_blanks();
    unsigned month, day, yy;
    if (!c.two_digits(&month) || !c.expect('-') || !c.two_digits(&day) || !c.expect('-') ||
        !c.two_digits(&yy)) {
        return false;
    }
    // A two-digit year takes the latest century not after the current year. With now in 2024, "98"
    // gives 2098 and then 1998, while "24" stays 2024.
    unsigned year = 2000 + yy;
    if (year > now.year) {
        year -= 100;
    }
    date->year = static_cast<uint16_t>(year);
    date->month = static_cast<uint8_t>(month);
    date->day = static_cast<uint8_t>(day);
    return true;
}

bool dos_line(Cursor c, const FileDate& now, ListEntry* e) {
    if (!dos_date(c, now, &e->date)) {
        return false;
    }
    c.skip_blanks();
    unsigned hour, minute;
    if (!c.two_digits(&hour) || !c.expect(':') || !c.two_digits(&minute)) {
        return false;
    }
    const char half = c.peek();
    // The AM or PM suffix must follow the minutes directly, as in "10:15PM".
    if ((half != 'A' && half != 'P') || c.peek(1) != 'M') {
        return false;
    }
    c.p += 2;
    // 12 AM is midnight and 12 PM noon.
    if (hour == 12) {
        // Example: 12:05AM becomes 00:05, 12:30PM stays 12:30, and 01:00PM becomes 13:00.
        hour = half == 'A' ? 0 : 12;
    } else if (half == 'P' && hour >= 1 && hour <= 11) {
        hour += 12;
    }
    e->date.hour = static_cast<uint8_t>(hour);
    e->date.minute = static_cast<uint8_t>(minute);
    c.skip_blanks();
    // Directories carry no size, so theirs is set to 0.
    if (starts_with(c.p, c.end, "<DIR>")) {
        e->type = kEntryDirectory;
        e->size = 0;
        c.p += 5;
    } else {
        e->type = kEntryFile;
        if (!c.size(&e->size)) {
            return false;
        }
    }
    // DOS names have no link arrows, so nothing is cut.
    return c.name(&e->name, false);
}

// Calls fn(begin, end) for every line that is not empty and shorter than
// max_line; stops early when fn returns false.
template <typename Fn>
bool for_each_line(const char* text, size_t length, size_t max_line, Fn fn) {
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* eol = p;
        // Either CR or LF ends a line, so CRLF leaves an empty line between the two, which the n >
        // 0 test skips.
        while (eol < end && *eol != '\r' && *eol != '\n') {
            ++eol;
        }
        const size_t n = static_cast<size_t>(eol - p);
        // Lines at or over max_line are dropped silently rather than failed.
        if (n > 0 && n < max_line && !fn(p, eol)) {
            return false;
        }
        // Steps past one terminator character, or stops at the end when the last line has none.
        p = eol < end ? eol + 1 : end;
    }
    return true;
}

// Appends entries to a chain in order.
struct ChainBuilder {
    ListEntry* head = nullptr;
    // tail points at the link to fill next, first head and then each entry's next, so appending
    // needs no walk through the chain.
    ListEntry** tail = &head;
    int count = 0;

    void append(ListEntry* e) {
        *tail = e;
        tail = &e->next;
        ++count;
    }
};

}  // namespace

FileDate current_utc_date() {
    using namespace std::chrono;
    // Whole minutes since 1970-01-01 UTC, taken from the system clock.
    const int64_t minutes =
        duration_cast<std::chrono::minutes>(system_clock::now().time_since_epoch()).count();
    // Shifts the day count so that day 0 is 0000-03-01, the inverse of days_from_civil. Example: 0
    // minutes give z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month 1 and year
    // 369+1600+1, which is 1970.
    int64_t z = minutes / 1440 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    FileDate now;
    // Months 1 and 2 belong to the next civil year, because the computed year starts in March.
    now.year = static_cast<uint16_t>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    now.month = static_cast<uint8_t>(m);
    now.day = static_cast<uint8_t>(d);
    now.hour = static_cast<uint8_t>((minutes % 1440) / 60);
    now.minute = static_cast<uint8_t>(minutes % 60);
    return now;
}

bool parse_ftp_list(const char* text, size_t length, ListEntry** chain, int* count) {
    // Takes the current UTC date; the overload below takes now as given.
    return parse_ftp_list(text, length, chain, count, current_utc_date());
}

bool parse_ftp_list(const char* text, size_t length, ListEntry** chain, int* count,
                    const FileDate& now) {
    // The layout is decided once, by the first line that is not skipped, and holds for the rest.
    enum Layout { kUndecided, kUnix, kDos } layout = kUndecided;
    ChainBuilder built;
    bool ok = for_each_line(text, length, kMaxListLine, [&](const char* b, const char* e) {
        Cursor c{b, e};
        if (layout == kUndecided) {
            c.skip_blanks();
            // A leading "total " line commits to the Unix layout and yields no entry.
            layout = kUnix;
            if (starts_with(c.p, e, "total ")) {
                return true;
            }
            // Probes work on copies, so the real parse starts again at the line's first non-blank
            // character.
            Cursor probe = c;
            int32_t type;
            if (!unix_mode(probe, &type)) {
                Cursor date_probe = c;
                FileDate date;
                if (!dos_date(date_probe, now, &date)) {
                    // A first line that is neither a Unix mode nor a DOS date fails the whole
                    // listing.
                    return false;
                }
                layout = kDos;
            }
        }
        // The entry is appended before parsing, so an entry whose line fails is still in the chain
        // and is freed with it below.
        ListEntry* entry = new ListEntry;
        built.append(entry);
        // Any line that does not match the chosen layout stops the loop with false.
        return layout == kUnix ? unix_line(c, now, entry) : dos_line(c, now, entry);
    });
    // On failure nothing partial is returned: *chain is null and *count is 0.
    if (!ok) {
        urllib_free_listing(built.head);
        built = ChainBuilder();
    }
    *chain = built.head;
    *count = built.count;
    return ok;
}

bool parse_ftp_nlst(const char* text, size_t length, ListEntry** chain, int* count) {
    ChainBuilder built;
    // The result of for_each_line is ignored, since this callback never stops it.
    for_each_line(text, length, kMaxNamesLine, [&](const char* b, const char* e) {
        ListEntry* entry = new ListEntry;
        // Each line is taken as a name exactly as it stands, blanks included.
        entry->name.assign(b, e);
        built.append(entry);
        return true;
    });
    *chain = built.head;
    *count = built.count;
    return true;
}

void urllib_fill_file_map(FileMap* map, const ListEntry* chain) {
    // The map is cleared first, so it holds only this chain. emplace keeps the first entry when a
    // name is repeated.
    map->clear();
    for (const ListEntry* e = chain; e != nullptr; e = e->next) {
        FileInfo info;
        info.type = e->type;
        info.name = e->name;
        info.size = e->size;
        info.date = e->date;
        map->emplace(e->name, std::move(info));
    }
}

const ListEntry* urllib_find_entry(const std::string& name, const ListEntry* chain) {
    for (const ListEntry* e = chain; e != nullptr; e = e->next) {
        // An exact, case-sensitive comparison. The first match is returned, and nullptr for no
        // match or an empty chain.
        if (e->name == name) {
            return e;
        }
    }
    return nullptr;
}

void urllib_free_listing(ListEntry* chain) {
    while (chain != nullptr) {
        // next is read before the entry is deleted.
        ListEntry* next = chain->next;
        delete chain;
        chain = next;
    }
}

}  // namespace URLLIB
