/*
 * Maps a component name plus an interface name to a shared interface handle, holding one lazily
 * built registry behind instance(). Entries sit in a multimap keyed by component name; each value
 * is an InterfaceStore that pairs the registered name with the interface. Each query or change
 * validates its names before touching that map. Single lookups walk the component's equal range
 * comparing stored names, and the by-type search walks every entry.
 */
#include "framework/Repository.h"

#include "framework/MutexGuard.h"
#include "framework/NullPointerException.h"
#include "framework/RepositoryExceptions.h"

namespace ONX {

// Null until the first instance() call. The destructor of that same object sets it back to null,
// so the next call builds a fresh registry.
Repository* Repository::m_instance = nullptr;
Mutex Repository::m_lock;

Repository* Repository::instance() {
    MutexGuard guard(m_lock);
    if (m_instance == nullptr) {
        try {
            m_instance = new Repository();
        } catch (const Exception& e) {
            // The failure is copied into a plain Exception, so a catch clause for its original
            // derived type will not match it; any other failure becomes RepositoryException.
            throw Exception(e);
        } catch (...) {
            throw RepositoryException(__FILE__, __LINE__);
        }
    }
    return m_instance;
}

Repository::Repository() : m_log("Repository") {
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Constructing");
}

Repository::~Repository() {
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Destructing");
    // A registry built directly, beside the process-wide one, leaves that alone.
    if (m_instance == this) {
        m_instance = nullptr;
    }
}

// Runs after the mutex is taken and before any entry is touched, so an empty name throws with the
// entries unchanged and logs each rejection.
void Repository::check_name(const std::string& name) {
    if (name.empty()) {
        ONX_LOG_ERR(m_log, 10509, this, "Empty string detected");
        throw EmptyStringException(__FILE__, __LINE__);
    }
}

bool Repository::register_interface(const std::string& component, const std::string& name,
                                    SmartPointer<Interface> i) {
    MutexGuard guard(m_lock);
    check_name(component);
    check_name(name);
    if (i.get() == nullptr) {
        throw NullPointerException(__FILE__, __LINE__);
    }
    ONX_LOG_INF(m_log, 10003, this,
                "Registering     Component Name: " << component << "     Interface Name: " << name);
    auto range = m_entries.equal_range(component);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->get_interface_name() == name) {
            return false;
        }
    }
    // Inserting at the end of the component's range puts the new entry after that component's
    // existing ones, which keeps registration order; the map's handle holds the store's only
    // reference.
    m_entries.emplace_hint(range.second, component, new InterfaceStore(name, std::move(i)));
    return true;
}

bool Repository::deregister_interface(const std::string& component, const std::string& name) {
    MutexGuard guard(m_lock);
    check_name(component);
    check_name(name);
    ONX_LOG_INF(
        m_log, 10002, this,
        "Deregistering     Component Name: " << component << "     Interface Name: " << name);
    auto range = m_entries.equal_range(component);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->get_interface_name() == name) {
            // Erasing drops only the map's reference to the store; handles already given out keep
            // the interface alive on their own counts. The iterator is now invalid, hence the
            // immediate return.
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

bool Repository::get_interface(const std::string& component, const std::string& name,
                               SmartPointer<Interface>& out) {
    MutexGuard guard(m_lock);
    check_name(component);
    check_name(name);
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Searching for: " << component << " " << name);
    auto range = m_entries.equal_range(component);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->get_interface_name() == name) {
            ONX_LOG_DEBUG(m_log, kLogMask, this, "Found: " << component << " " << name);
            out = it->second->get_interface();
            return true;
        }
    }
    ONX_LOG_ERR(m_log, 10508, this, "Could not find: " << component << " " << name);
    out = static_cast<Interface*>(nullptr);
    return false;
}

bool Repository::get_interfaces_by_comp_name(const std::string& component, InterfaceMap& out) {
    MutexGuard guard(m_lock);
    check_name(component);
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Searching for interfaces for component: " << component);
    auto range = m_entries.equal_range(component);
    for (auto it = range.first; it != range.second; ++it) {
        // emplace leaves a key already present in out untouched, so earlier contents win, and out
        // is never cleared.
        out.emplace(it->second->get_interface_name(), it->second->get_interface());
    }
    // The result follows the registry, not what was added: a component whose names were all
    // already in out still returns true.
    if (range.first == range.second) {
        ONX_LOG_ERR(m_log, 10508, this, "Could not find interfaces for component: " << component);
        return false;
    }
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Found interfaces for component: " << component);
    return true;
}

bool Repository::get_interfaces_by_type(const std::string& type, InterfaceMap& out) {
    MutexGuard guard(m_lock);
    check_name(type);
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Searching for interfaces of type: " << type);
    bool found = false;
    // Scans every component. Keys are component names, so if "A" registered "x" and then "y", both
    // of the asked type, out gets only "A" -> x, because x comes first in A's range.
    for (const auto& entry : m_entries) {
        SmartPointer<Interface> i = entry.second->get_interface();
        if (i->get_type() == type) {
            out.emplace(entry.first, i);
            found = true;
        }
    }
    if (!found) {
        ONX_LOG_ERR(m_log, 10508, this, "Could not find interfaces of type: " << type);
        return false;
    }
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Found interfaces of type : " << type);
    return true;
}

}  // namespace ONX
