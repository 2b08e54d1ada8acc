#pragma once

#include <list>
#include <string>

#include "components/ValidationRules.h"
#include "framework/Interface.h"
#include "framework/SmartPointer.h"

namespace PLUV {

// What the configuration component keeps of a request sent to the parameter
// service until its answer arrives: who asked (for log texts), the names
// asked for (so an answer that leaves one out is noticed), the rules, and
// the requester's interface as found when the request was made.
struct ZOKConfigurationRegistration {
    std::string component;
    std::list<std::string> names;
    ONX::SmartPointer<ValidationRules> rules;
    ONX::SmartPointer<ONX::Interface> interface;
};

}  // namespace PLUV
