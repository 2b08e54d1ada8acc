#pragma once

#include <list>
#include <string>

#include "framework/ReferenceCounted.h"

namespace PLUV {

class ConfigItemList;

// The checks a component passes with its configuration request. The
// configuration component calls them directly before it delivers: on its own
// thread, except that with the parameter service validate_config runs on
// that service's callback thread, so an implementation must not assume it
// runs on its own component's thread. False refuses. The base accepts
// everything.
class ValidationRules : public ONX::ReferenceCounted {
public:
    ~ValidationRules() override;

    virtual bool validate_config(std::list<std::string> names, const ConfigItemList* items);
    virtual bool validate_dynamic_config(std::list<std::string> names, const ConfigItemList* items);
};

}  // namespace PLUV
