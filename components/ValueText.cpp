/*
 * Parses configuration value texts into integers, doubles and booleans; each function checks every
 * character before converting and writes out only on success.
 */
#include "components/ValueText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace PLUV {

bool value_text_to_integer(const std::string& text, std::int64_t& out) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    // A leading zero followed by more digits selects base 8; a lone "0" stays decimal and gives 0.
    const bool octal = text.size() > 1 && text[0] == '0';
    const std::uint64_t base = octal ? 8 : 10;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (digit >= base) {
            return false;
        }
        // Refuses before value * base + digit can pass 2^64 - 1: in base 10, 1844674407370955161
        // followed by 5 is accepted and followed by 6 is refused.
        if (value > (max - digit) / base) {
            return false;
        }
        value = value * base + digit;
    }
    out = static_cast<std::int64_t>(value);
    return true;
}

bool value_text_to_double(const std::string& text, double& out) {
    int points = 0;
    for (char c : text) {
        if (c == '.') {
            if (++points > 1) {
                return false;
            }
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // Cleared so only this call's ERANGE is seen; an underflow to a tiny value is kept, and only
    // an overflow to infinity refuses.
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) {
        return false;
    }
    out = value;
    return true;
}

bool value_text_to_bool(const std::string& text, bool digits, bool& out) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (upper == "TRUE" || upper == "YES" || (digits && upper == "1")) {
        out = true;
        return true;
    }
    if (upper == "FALSE" || upper == "NO" || (digits && upper == "0")) {
        out = false;
        return true;
    }
    return false;
}

}  // namespace PLUV
