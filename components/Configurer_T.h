/*
 * Turns each Configurer call into a command object that holds the call's arguments by value and
 * calls the same-named member of C when the component's thread runs it, so the caller only queues
 * and returns. Four of the five calls go on the normal queue; set_dynamic_config_item goes on the
 * priority queue.
 */
#pragma once

#include <list>
#include <string>

#include "components/Configurer.h"
#include "framework/ArgCommand.h"
#include "framework/LogHandle.h"

namespace PLUV {

// Configurer for a component class C, always named
// "ConfigurationComponentInterface". Normal commands, except
// set_dynamic_config_item, which is a priority command.
template <class C>
class Configurer_T : public Configurer {
public:
    static constexpr const char* kName = "ConfigurationComponentInterface";

    explicit Configurer_T(C* component)
        : Configurer(component, kName), m_component(component), m_log("ConfigComponentInterface") {}

    void load_config_file(std::string path) override {
        queue_command(
            new ONX::SingleArgCommand<C, std::string>(m_component, &C::load_config_file, path));
    }
    // Request, the four-argument command type, serves both request_config and
    // register_for_dynamic_config, whose members of C take the same arguments.
    void request_config(std::string component, std::string interface, std::list<std::string> names,
                        ONX::SmartPointer<ValidationRules> rules) override {
        queue_command(
            new Request(m_component, &C::request_config, component, interface, names, rules));
    }
    void register_for_dynamic_config(std::string component, std::string interface,
                                     std::list<std::string> names,
                                     ONX::SmartPointer<ValidationRules> rules) override {
        queue_command(new Request(m_component, &C::register_for_dynamic_config, component,
                                  interface, names, rules));
    }
    void deregister_for_dynamic_config(std::string component) override {
        queue_command(new ONX::SingleArgCommand<C, std::string>(
            m_component, &C::deregister_for_dynamic_config, component));
    }
    void set_dynamic_config_item(std::string name, std::string value) override {
        queue_priority_command(new ONX::DoubleArgCommand<C, std::string, std::string>(
            m_component, &C::set_dynamic_config_item, name, value));
    }

private:
    using Request = ONX::QuadArgCommand<C, std::string, std::string, std::list<std::string>,
                                        ONX::SmartPointer<ValidationRules>>;

    // The same component is passed to the base as its command consumer, and every command calls
    // through it.
    C* m_component;
    ONX::LogHandle m_log;
};

}  // namespace PLUV
