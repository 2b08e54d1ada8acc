#pragma once

#include <list>
#include <string>

#include "components/ConfigItemList.h"
#include "framework/CommandProducer.h"
#include "framework/SmartPointer.h"

namespace PLUV {

// The interface through which a component receives its configuration; both
// operations queue a priority command on the component's thread.
// - configure: the answer to Configurer::request_config, delivered even when
//   items were missing or validation failed. `names` are the names of the
//   items in `items`; all_found says whether every requested item was
//   supplied, valid whether the requester's ValidationRules accepted them.
// - apply_dynamic_config: a validated change of items the component
//   registered for dynamic configuration.
class Configurable : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "Configurable";

    Configurable(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}

    virtual void configure(std::list<std::string> names, ONX::SmartPointer<ConfigItemList> items,
                           bool all_found, bool valid) = 0;
    virtual void apply_dynamic_config(std::list<std::string> names,
                                      ONX::SmartPointer<ConfigItemList> items) = 0;
};

}  // namespace PLUV
