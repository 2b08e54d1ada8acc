/*
 * Declares the get-item request, whose one field is the item name taken from the text after the
 * request words.
 */
#pragma once

#include <string>

#include "components/ConfigurationClientRequestBase.h"

namespace PLUV {

// "client rqst get item <item>".
class ConfigurationClientGetRequest : public ConfigurationClientRequestBase {
public:
    explicit ConfigurationClientGetRequest(const std::string& rest);
    ~ConfigurationClientGetRequest() override;
    const std::string& item() const { return m_item; }

private:
    std::string m_item;
};

}  // namespace PLUV
