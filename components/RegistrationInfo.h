#pragma once

#include <list>
#include <string>

#include "components/ConfigItemList.h"
#include "components/ValidationRules.h"
#include "framework/SmartPointer.h"

namespace PLUV {

// One component's registration for dynamic configuration: where changes go
// (its Configurable's interface name), which items it accepts changes of,
// and the rules that judge a change. `changes` and `changed_names` hold the
// part of the most recent change set that concerns the component. A copy
// takes interface, names and rules; its changes start empty.
struct RegistrationInfo {
    RegistrationInfo(std::string interface_name, std::list<std::string> item_names,
                     ONX::SmartPointer<ValidationRules> validation_rules)
        : interface(std::move(interface_name)),
          names(std::move(item_names)),
          rules(std::move(validation_rules)) {}
    RegistrationInfo(const RegistrationInfo& other)
        : interface(other.interface), names(other.names), rules(other.rules) {}
    RegistrationInfo& operator=(const RegistrationInfo&) = delete;

    std::string interface;
    std::list<std::string> names;
    ONX::SmartPointer<ValidationRules> rules;
    ConfigItemList changes;
    std::list<std::string> changed_names;
};

}  // namespace PLUV
