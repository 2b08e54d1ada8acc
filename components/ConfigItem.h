#pragma once

#include <cstdint>
#include <string>

#include "framework/LogHandle.h"

namespace PLUV {

class NestedList;

// One named configuration value, kept as the text it was read as and
// converted only when asked. A failed conversion logs (ERR 12517 integer,
// 12518 double, 12526 bool, with the item's name and stored value, a secret
// value masked) and throws ConfigItemConversionException; the item is left
// unchanged. Integer, double and bool texts are those of ValueText.h; the
// bool conversion also takes "1" and "0".
class ConfigItem {
public:
    // Needs the log manager (the log handle throws without one).
    ConfigItem(const std::string& name, const std::string& value);
    ConfigItem(const ConfigItem& other) = default;
    // Copies name and value; the handle is the same kind anyway.
    ConfigItem& operator=(const ConfigItem& other);
    ~ConfigItem() = default;

    std::string get_name() const { return m_name; }
    const std::string& name() const { return m_name; }
    std::string get_string_value() const { return m_value; }
    // A new list parsed from the value with parse logging on; the caller
    // owns it. Bad text gives an invalid list, never an exception.
    NestedList* get_list() const;
    std::int64_t get_integer_value() const;
    double get_double_value() const;
    bool get_bool_value() const;
    void set_value(const std::string& value) { m_value = value; }

private:
    std::string m_name;
    std::string m_value;
    ONX::LogHandle m_log;
};

}  // namespace PLUV
