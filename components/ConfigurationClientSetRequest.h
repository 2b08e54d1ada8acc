#pragma once

#include <string>

#include "components/ConfigurationClientRequestBase.h"

namespace PLUV {

// "client rqst set item <revision> <item> <value>": the value is the rest of
// the line and keeps its inner blanks.
class ConfigurationClientSetRequest : public ConfigurationClientRequestBase {
public:
    explicit ConfigurationClientSetRequest(const std::string& rest);
    ~ConfigurationClientSetRequest() override;
    const std::string& item() const { return m_item; }
    const std::string& value() const { return m_value; }
    int revision() const { return m_revision; }

private:
    std::string m_item;
    std::string m_value;
    int m_revision = 0;
};

}  // namespace PLUV
