#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/RWLock.h"
#include "framework/ReadLockGuard.h"
#include "framework/WriteLockGuard.h"

namespace ONX {

// A hash map whose every operation is atomic under one reader/writer lock:
// look-ups and copies read, changes write, each for its own duration only.
template <class Key, class Value, class Hash = std::hash<Key>>
class LockedHashMap {
public:
    bool contains(const Key& key) const {
        ReadLockGuard guard(m_lock);
        return m_map.find(key) != m_map.end();
    }

    // A copy of the key's value, or nothing.
    std::optional<Value> get(const Key& key) const {
        ReadLockGuard guard(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    // Under one write lock: adds `initial` when the key is absent and returns
    // true; otherwise calls update(value) on the present value and returns
    // false.
    template <class Update>
    bool insert_or_update(const Key& key, const Value& initial, Update update) {
        WriteLockGuard guard(m_lock);
        auto found = m_map.find(key);
        if (found != m_map.end()) {
            update(found->second);
            return false;
        }
        m_map.emplace(key, initial);
        return true;
    }

    // True when an entry was removed.
    bool erase(const Key& key) {
        WriteLockGuard guard(m_lock);
        return m_map.erase(key) != 0;
    }

    void clear() {
        WriteLockGuard guard(m_lock);
        m_map.clear();
    }

    // A copy of every value, in the map's order.
    std::vector<Value> values() const {
        ReadLockGuard guard(m_lock);
        std::vector<Value> out;
        out.reserve(m_map.size());
        for (const auto& entry : m_map) {
            out.push_back(entry.second);
        }
        return out;
    }

private:
    mutable RWLock m_lock;
    std::unordered_map<Key, Value, Hash> m_map;
};

}  // namespace ONX
