#pragma once

#include <map>
#include <string>

#include "framework/Interface.h"
#include "framework/InterfaceStore.h"
#include "framework/LogHandle.h"
#include "framework/Mutex.h"
#include "framework/SmartPointer.h"
#include "framework/logmask_t.h"

namespace ONX {

// The process-wide registry of interfaces, keyed by the offering component's
// name and the name the interface is registered under. Every operation runs
// under one static mutex (its log lines included), so any thread may call
// any of them. Names are compared exactly (case-sensitive).
//
// Failures: an empty name logs ERR_10509 "Empty string detected" and throws
// EmptyStringException; a null interface throws NullPointerException. Both
// leave the registry unchanged.
class Repository {
public:
    using InterfaceMap = std::map<std::string, SmartPointer<Interface>>;

    // Mask of the class's DEBUG lines (bit 1).
    static constexpr logmask_t kLogMask{0x1};

    // The registry, created on first use. Throws a plain Exception copied from
    // the creation's failure (no log manager yet: NoLogManagerException's
    // text), or RepositoryException.
    static Repository* instance();

    Repository();
    // Releases every entry; instance() then makes a new, empty registry.
    ~Repository();
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;

    // Adds (component, name) -> i and returns true; returns false, keeping
    // nothing of i, when the pair is registered already. Logs INF_10003.
    bool register_interface(const std::string& component, const std::string& name,
                            SmartPointer<Interface> i);

    // Removes the pair and returns true, or returns false. Logs INF_10002.
    bool deregister_interface(const std::string& component, const std::string& name);

    // Sets `out` to the interface and returns true; or logs ERR_10508, sets
    // `out` to null and returns false. Handles stay valid after deregistration.
    bool get_interface(const std::string& component, const std::string& name,
                       SmartPointer<Interface>& out);

    // Adds (registered name -> interface) for every interface of `component`;
    // keys already in `out` are kept. True when the component has any.
    bool get_interfaces_by_comp_name(const std::string& component, InterfaceMap& out);

    // Adds (component name -> interface) for every interface whose own type is
    // `type`, so a component's first such interface wins. True when any.
    bool get_interfaces_by_type(const std::string& type, InterfaceMap& out);

private:
    void check_name(const std::string& name);

    static Repository* m_instance;
    static Mutex m_lock;

    LogHandle m_log;
    // Entries of one component keep their order of registration.
    std::multimap<std::string, SmartPointer<InterfaceStore>> m_entries;
};

}  // namespace ONX
