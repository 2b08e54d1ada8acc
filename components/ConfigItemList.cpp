/*
 * Keeps the items in insertion order and answers every named getter with one linear search. find
 * returns the first item whose name matches exactly, and lookup turns a miss into a logged ERR
 * 12519 and a throw. The getters then return the found item's own conversion, or let its exception
 * through unchanged.
 */
#include "components/ConfigItemList.h"

#include "components/ConfigItemExceptions.h"

namespace PLUV {

ConfigItemList::ConfigItemList() : m_log("ConfigItemList") {}

// The base is built fresh instead of copied, so the copy starts with its own reference count. The
// items are copied one by one, and the log handle is new.
ConfigItemList::ConfigItemList(const ConfigItemList& other)
    : ONX::ReferenceCounted(), m_items(other.m_items), m_log("ConfigItemList") {}

ConfigItemList::~ConfigItemList() = default;

const ConfigItem* ConfigItemList::find(const std::string& name) const {
    for (const ConfigItem& item : m_items) {
        if (item.name() == name) {
            return &item;
        }
    }
    return nullptr;
}

const ConfigItem& ConfigItemList::lookup(const std::string& name) const {
    const ConfigItem* item = find(name);
    if (item == nullptr) {
        ONX_LOG_ERR(m_log, 12519, this, "Failed to find config item: " << name);
        throw ConfigItemListMissingItemException(__FILE__, __LINE__);
    }
    return *item;
}

bool ConfigItemList::add(const std::string& name, const std::string& value) {
    // The duplicate check scans the whole list, so filling n items costs about n squared over two
    // name comparisons.
    if (find(name) != nullptr) {
        ONX_LOG_WRN(m_log, 12208, this, "Ignoring duplicate config item: " << name);
        return false;
    }
    m_items.emplace_back(name, value);
    return true;
}

bool ConfigItemList::check_item_presence(const std::string& name) const {
    return find(name) != nullptr;
}

std::string ConfigItemList::get_string_value(const std::string& name) const {
    return lookup(name).get_string_value();
}

NestedList* ConfigItemList::get_list(const std::string& name) const {
    return lookup(name).get_list();
}

std::int64_t ConfigItemList::get_integer_value(const std::string& name) const {
    return lookup(name).get_integer_value();
}

double ConfigItemList::get_double_value(const std::string& name) const {
    return lookup(name).get_double_value();
}

bool ConfigItemList::get_bool_value(const std::string& name) const {
    return lookup(name).get_bool_value();
}

}  // namespace PLUV
