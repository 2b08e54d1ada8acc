#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PLUV {

// Appends every maximal run of characters that are not in delimiters, in
// order; never an empty piece.
void tokenize(const std::string& text, const char* delimiters, std::vector<std::string>& out);

// Removes leading and trailing blanks (0x20 only; tabs stay), in place.
void trim(std::string& text);

// The decimal number at the start of text the way strtol reads it: white
// space skipped, an optional sign, digits up to the first other character;
// 0 when there are no digits. Values beyond 32 bits wrap as the C library's
// conversion to int would.
std::int32_t leading_integer(const std::string& text);

// The number C's atoi reads at the start of text, stored in 32 unsigned
// bits: strtol's reading (white space, a sign, digits up to the first other
// character; 0 without digits; beyond the long range clamped to it), then
// taken modulo 2^32. "-1" gives 4294967295, "12abc" 12, "abc" 0.
std::uint32_t atoi_uint32(const char* text);

// Seconds since 1970 of a local date and time "Y-M-D h:m:s" (daylight
// saving left to the C library); missing hour, minute or second count as 0,
// and a text without year, month and day gives without_date.
std::int64_t local_time_from_text(const char* text, std::int64_t without_date);

// The text with & < > ' " replaced by "&amp;", "&lt;", "&gt;", "&apos;" and
// "&quot;", and what XML cannot hold by '?' (XmlEscaper::kNamedApostrophe).
std::string escape_xml(const std::string& text);

// In place: & < > " ' become "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;"
// (an entity already in the text is escaped again), and what XML cannot
// hold becomes '?' (XmlEscaper::kNumericApostrophe).
void xml_escape(std::string& text);

// A copy of source with every occurrence of from (not empty) replaced by to,
// searched from the start and again from the character after each match.
std::string replace_all(const std::string& source, const std::string& from, const std::string& to);

// The leading number of text as leading_integer reads it, taken as a length
// and never wrapped: limit + 1 for one above limit or below 0.
std::uint64_t leading_length(const std::string& text, std::uint32_t limit);

}  // namespace PLUV
