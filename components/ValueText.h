#pragma once

#include <cstdint>
#include <string>

// Conversions of configuration value texts, shared by PLUV::ConfigItem and
// PLUV::NestedList. Each returns false, leaving `out` unchanged, for a text
// it refuses; none logs or throws.
namespace PLUV {

// Digits only (no sign, no blank). A leading "0" makes the text octal, and
// then every digit must be an octal digit ("08" and "0129" are refused rather
// than read as another number). The number must fit in 64 unsigned bits; it
// is returned with the same bits as a signed number, so 2^63 and above come
// back negative. The empty text gives 0.
bool value_text_to_integer(const std::string& text, std::int64_t& out);

// Digits with at most one '.', no sign and no exponent; a value too large for
// a double is refused. The empty text and "." give 0.0.
bool value_text_to_double(const std::string& text, double& out);

// Upper-cased, "TRUE" and "YES" are true, "FALSE" and "NO" false; with
// `digits` also "1" (true) and "0" (false). Nothing else, blanks included.
bool value_text_to_bool(const std::string& text, bool digits, bool& out);

}  // namespace PLUV
