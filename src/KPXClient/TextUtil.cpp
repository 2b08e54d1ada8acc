/*
 * Small text helpers: splitting, blank trimming, reading a leading decimal number either as a
 * wrapping int or as a capped length, XML escaping in two apostrophe styles, substring
 * replacement, and local date text to seconds. They are free functions with no shared state, and
 * the two number readers share number_start for skipping white space and reading the sign.
 */
#include "src/KPXClient/TextUtil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fieldtypes/XmlEscaper.h"

namespace PLUV {

void tokenize(const std::string& text, const char* delimiters, std::vector<std::string>& out) {
    // Empty text, or text made only of delimiters, appends nothing; out is appended to, never
    // cleared. Example: "a,,b," with "," appends "a" and "b".
    std::string::size_type start = text.find_first_not_of(delimiters, 0);
    while (start != std::string::npos) {
        std::string::size_type end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}

void trim(std::string& text) {
    const std::string::size_type first = text.find_first_not_of(' ');
    // Text that is empty or all blanks becomes empty. Example: "  a b " becomes "a b".
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const std::string::size_type last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

namespace {

// Index of the first digit of a leading number: white space, then an
// optional sign (told in *negative), skipped.
std::size_t number_start(const std::string& text, bool* negative) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    *negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        *negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

std::int32_t leading_integer(const std::string& text) {
    bool negative = false;
    std::size_t i = number_start(text, &negative);
    // Accumulating unsigned keeps overflow defined: it wraps modulo 2^32, so "4294967297" reads as
    // 1.
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    if (negative) {
        // Negated in unsigned arithmetic, then converted: "-5" holds 4294967291 here and returns
        // -5.
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

std::uint64_t leading_length(const std::string& text, std::uint32_t limit) {
    bool negative = false;
    // Computed in 64 bits so that a limit of 2^32-1 does not wrap to 0.
    const std::uint64_t over = static_cast<std::uint64_t>(limit) + 1;
    std::uint64_t value = 0;
    for (std::size_t i = number_start(text, &negative);
         i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Returning as soon as the limit is passed keeps value below 2^32, so value * 10 + 9
        // cannot overflow. Example with limit 100: "150" stops at 150 and returns 101.
        if (value > limit) {
            return over;
        }
    }
    // A minus sign with a nonzero value is out of range: "-3" gives limit + 1, while "-0" gives 0.
    return negative && value != 0 ? over : value;
}

std::string escape_xml(const std::string& text) {
    return QOR_NAMESPACE::XmlEscaper::escaped(text, QOR_NAMESPACE::XmlEscaper::kNamedApostrophe);
}

void xml_escape(std::string& text) {
    using QOR_NAMESPACE::XmlEscaper;
    std::string out;
    // Escaped into a fresh buffer with some slack for entities, then swapped in, so text changes
    // in one step.
    out.reserve(text.size() + 16);
    XmlEscaper::append(out, text, XmlEscaper::kNumericApostrophe);
    text.swap(out);
}

std::string replace_all(const std::string& source, const std::string& from, const std::string& to) {
    std::string out = source;
    if (from.empty()) {
        return out;
    }
    std::size_t at = out.find(from);
    while (at != std::string::npos) {
        out.replace(at, from.size(), to);
        // The next search starts one past the start of the match. Example: "abab" with "ab"
        // replaced by "x" becomes "xab", then "xx".
        at = out.find(from, at + 1);
    }
    return out;
}

std::uint32_t atoi_uint32(const char* text) {
    // strtol rather than atoi: atoi's result is undefined beyond the int
    // range, strtol clamps; the unsigned conversion is then well defined.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<std::uint32_t>(static_cast<unsigned long>(value));
}

std::int64_t local_time_from_text(const char* text, std::int64_t without_date) {
    int fields[6] = {0, 0, 0, 0, 0, 0};
    const int n = std::sscanf(text, "%d-%2d-%2d %d:%2d:%2d", &fields[0], &fields[1], &fields[2],
                              &fields[3], &fields[4], &fields[5]);
    // Fewer than three fields means there is no full date; a missing hour, minute or second keeps
    // its preset 0.
    if (n < 3) {
        return without_date;
    }
    std::tm calendar{};
    calendar.tm_year = fields[0] - 1900;
    calendar.tm_mon = fields[1] - 1;
    calendar.tm_mday = fields[2];
    calendar.tm_hour = fields[3];
    calendar.tm_min = fields[4];
    calendar.tm_sec = fields[5];
    // -1 lets mktime decide daylight saving; mktime also normalises out-of-range fields such as a
    // month of 13.
    calendar.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&calendar));
}

}  // namespace PLUV
