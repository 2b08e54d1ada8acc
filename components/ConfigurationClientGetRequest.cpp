/*
 * Takes the item name from the trimmed request text and records "no item name" as the reason when
 * nothing remains.
 */
#include "components/ConfigurationClientGetRequest.h"

namespace PLUV {

ConfigurationClientGetRequest::ConfigurationClientGetRequest(const std::string& rest)
    : ConfigurationClientRequestBase(rest) {
    if (m_text.empty()) {
        m_reason = "no item name";
    }
    m_item = leading_trim(m_text);
}

ConfigurationClientGetRequest::~ConfigurationClientGetRequest() = default;

}  // namespace PLUV
