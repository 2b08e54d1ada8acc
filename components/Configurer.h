#pragma once

#include <list>
#include <string>

#include "components/ValidationRules.h"
#include "framework/CommandProducer.h"
#include "framework/SmartPointer.h"

namespace PLUV {

// The configuration component's interface, found in the repository as
// ("ConfigurationComponent", "ConfigurationComponentInterface").
// - load_config_file: load the configuration (once) from the file at path.
// - request_config: send this component its items. The answer is one
//   Configurable::configure on the interface registered as (component,
//   interface); `rules` validate the items first (on the configuration
//   thread, or the parameter service's callback thread).
// - register_for_dynamic_config / deregister_for_dynamic_config: accept
//   run-time changes of the named items (validate_dynamic_config judges,
//   Configurable::apply_dynamic_config delivers).
// - set_dynamic_config_item: change one dynamic item (priority).
// All but set_dynamic_config_item queue a normal command.
class Configurer : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "Configurer";

    Configurer(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}

    virtual void load_config_file(std::string path) = 0;
    virtual void request_config(std::string component, std::string interface,
                                std::list<std::string> names,
                                ONX::SmartPointer<ValidationRules> rules) = 0;
    virtual void register_for_dynamic_config(std::string component, std::string interface,
                                             std::list<std::string> names,
                                             ONX::SmartPointer<ValidationRules> rules) = 0;
    virtual void deregister_for_dynamic_config(std::string component) = 0;
    virtual void set_dynamic_config_item(std::string name, std::string value) = 0;
};

}  // namespace PLUV
