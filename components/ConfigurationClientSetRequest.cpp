/*
 * Splits a set request's text into a revision, an item name and a value. Each failed step leaves a
 * reason and stops the parse, so later fields stay empty.
 */
#include "components/ConfigurationClientSetRequest.h"

#include <climits>
#include <cstdlib>

namespace PLUV {

ConfigurationClientSetRequest::ConfigurationClientSetRequest(const std::string& rest)
    : ConfigurationClientRequestBase(rest) {
    if (m_text.empty()) {
        m_reason = "no set data";
        return;
    }
    const std::size_t blank = m_text.find(' ');
    if (blank == std::string::npos) {
        m_reason = "no item name";
        return;
    }
    const std::string field = m_text.substr(0, blank);
    // A 64-bit long can exceed int, so the value is clamped before the narrowing cast. For
    // example, "9999999999" becomes INT_MAX.
    long revision = std::strtol(field.c_str(), nullptr, 10);
    if (revision > INT_MAX) {
        revision = INT_MAX;
    } else if (revision < INT_MIN) {
        revision = INT_MIN;
    }
    m_revision = static_cast<int>(revision);
    // strtol returns 0 for a field with no leading digits, so "x" and "0" both give 0. Comparing
    // the field text with "0" tells them apart.
    if (m_revision == 0 && field != "0") {
        m_reason = "no revision number";
        return;
    }
    // substr(blank) keeps the separating blank, and leading_trim removes it along with any further
    // blanks, so several blanks between fields count as one.
    const std::string remainder = leading_trim(m_text.substr(blank));
    const std::size_t second = remainder.find(' ');
    if (second == std::string::npos) {
        m_reason = "no item value";
        return;
    }
    m_item = remainder.substr(0, second);
    m_value = leading_trim(remainder.substr(second));
}

ConfigurationClientSetRequest::~ConfigurationClientSetRequest() = default;

}  // namespace PLUV
