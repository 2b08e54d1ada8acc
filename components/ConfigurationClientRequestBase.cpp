/*
 * Holds the request text with both ends trimmed. The two trims differ, so "  foo bar \r\n" becomes
 * "foo bar".
 */
#include "components/ConfigurationClientRequestBase.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace PLUV {

ConfigurationClientRequestBase::ConfigurationClientRequestBase(const std::string& rest)
    : m_text(leading_trim(trailing_trim(rest))) {}

ConfigurationClientRequestBase::~ConfigurationClientRequestBase() = default;

std::string ConfigurationClientRequestBase::trailing_trim(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        const unsigned char c = static_cast<unsigned char>(text[end - 1]);
        // Any byte outside printable non-blank ASCII is cut from the end, whether it is a blank,
        // CR, LF, TAB or a byte above 0x7E.
        if (c >= 0x21 && c <= 0x7E) {
            break;
        }
        --end;
    }
    return text.substr(0, end);
}

std::string ConfigurationClientRequestBase::leading_trim(const std::string& text) {
    // Only spaces are cut at the front; a leading TAB stays.
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace PLUV
