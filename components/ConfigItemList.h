#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "components/ConfigItem.h"
#include "framework/LogHandle.h"
#include "framework/ReferenceCounted.h"

namespace PLUV {

class NestedList;

// The named items handed to a component (configure, apply_dynamic_config),
// shared through ONX::SmartPointer<ConfigItemList>. Names are unique and
// compared exactly (case counts); items keep the order they were added in.
// No lock: one thread fills a list, then it is only read, one thread at a
// time.
//
// The getters look the name up first: a missing name logs ERR 12519 and
// throws ConfigItemListMissingItemException; ask check_item_presence first
// for items that have a default. Conversion failures are the item's own
// (ConfigItem.h) and pass through unchanged.
class ConfigItemList : public ONX::ReferenceCounted {
public:
    ConfigItemList();
    // An independent copy of every item, with a count of its own.
    ConfigItemList(const ConfigItemList& other);
    ConfigItemList& operator=(const ConfigItemList&) = delete;
    ~ConfigItemList() override;

    // Appends and returns true; a name already present logs WRN 12208 and
    // returns false, keeping the first.
    bool add(const std::string& name, const std::string& value);
    void clear() { m_items.clear(); }
    // Never logs, never throws.
    bool check_item_presence(const std::string& name) const;

    std::string get_string_value(const std::string& name) const;
    // The caller owns the result.
    NestedList* get_list(const std::string& name) const;
    std::int64_t get_integer_value(const std::string& name) const;
    double get_double_value(const std::string& name) const;
    bool get_bool_value(const std::string& name) const;

    // The items in order (for the configuration component's own walks).
    const std::list<ConfigItem>& items() const { return m_items; }

private:
    const ConfigItem* find(const std::string& name) const;
    const ConfigItem& lookup(const std::string& name) const;

    std::list<ConfigItem> m_items;
    ONX::LogHandle m_log;
};

}  // namespace PLUV
