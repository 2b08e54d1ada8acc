/*
 * Takes the user name as the whole trimmed request text and records "no username" as the reason
 * when that text is empty.
 */
#include "components/ConfigurationClientLogonRequest.h"

namespace PLUV {

ConfigurationClientLogonRequest::ConfigurationClientLogonRequest(const std::string& rest)
    : ConfigurationClientRequestBase(rest) {
    if (m_text.empty()) {
        m_reason = "no username";
    }
    m_user = m_text;
}

ConfigurationClientLogonRequest::~ConfigurationClientLogonRequest() = default;

}  // namespace PLUV
