/*
 * Typed reads of one configuration item: the stored text is converted on each call through the
 * ValueText helpers. A text they reject is logged with the item's name and its shown_value form,
 * then ConfigItemConversionException is thrown, so a failed read never changes the item.
 */
#include "components/ConfigItem.h"

#include "components/ConfigItemExceptions.h"
#include "components/NestedList.h"
#include "components/SecretValue.h"
#include "components/ValueText.h"

namespace PLUV {

ConfigItem::ConfigItem(const std::string& name, const std::string& value)
    : m_name(name), m_value(value), m_log("ConfigItem") {}

// Only name and value are copied and m_log is left as it is; self-assignment just copies each
// string onto itself.
ConfigItem& ConfigItem::operator=(const ConfigItem& other) {
    m_name = other.m_name;
    m_value = other.m_value;
    return *this;
}

NestedList* ConfigItem::get_list() const {
    // The second argument turns parse logging on. A new list is built on every call, so each
    // caller deletes its own.
    return new NestedList(m_value, true);
}

std::int64_t ConfigItem::get_integer_value() const {
    std::int64_t value = 0;
    if (!value_text_to_integer(m_value, value)) {
        ONX_LOG_ERR(m_log, 12517, this,
                    "Failed to convert to integer, ITEM: " << m_name << " VALUE: "
                                                           << shown_value(m_name, m_value));
        throw ConfigItemConversionException(__FILE__, __LINE__);
    }
    return value;
}

double ConfigItem::get_double_value() const {
    double value = 0.0;
    if (!value_text_to_double(m_value, value)) {
        ONX_LOG_ERR(m_log, 12518, this,
                    "Failed to convert to double, ITEM: " << m_name << " VALUE: "
                                                          << shown_value(m_name, m_value));
        throw ConfigItemConversionException(__FILE__, __LINE__);
    }
    return value;
}

bool ConfigItem::get_bool_value() const {
    bool value = false;
    if (!value_text_to_bool(m_value, true, value)) {
        ONX_LOG_ERR(m_log, 12526, this,
                    "Failed to convert to bool, ITEM: " << m_name << " VALUE: "
                                                        << shown_value(m_name, m_value));
        throw ConfigItemConversionException(__FILE__, __LINE__);
    }
    return value;
}

}  // namespace PLUV
