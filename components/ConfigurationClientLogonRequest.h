#pragma once

#include <string>

#include "components/ConfigurationClientRequestBase.h"

namespace PLUV {

// "client logon <user>": the user is the whole text, inner blanks included.
class ConfigurationClientLogonRequest : public ConfigurationClientRequestBase {
public:
    explicit ConfigurationClientLogonRequest(const std::string& rest);
    ~ConfigurationClientLogonRequest() override;
    const std::string& user() const { return m_user; }

private:
    std::string m_user;
};

}  // namespace PLUV
