/*
 * Turns the two Configurable calls into priority commands. Each call packs its arguments into an
 * argument command aimed at the stored component and queues it, so C's configure or
 * apply_dynamic_config runs later on C's own thread instead of the caller's.
 */
#pragma once

#include <list>
#include <string>

#include "components/Configurable.h"
#include "framework/ArgCommand.h"

namespace PLUV {

// Configurable for a component class C: both operations are priority
// commands calling C's members of the same names on C's thread.
template <class C>
class Configurable_T : public Configurable {
public:
    Configurable_T(C* component, std::string name)
        : Configurable(component, std::move(name)), m_component(component) {}

    void configure(std::list<std::string> names, ONX::SmartPointer<ConfigItemList> items,
                   bool all_found, bool valid) override {
        queue_priority_command(
            new ONX::QuadArgCommand<C, std::list<std::string>, ONX::SmartPointer<ConfigItemList>,
                                    bool, bool>(m_component, &C::configure, names, items, all_found,
                                                valid));
    }
    void apply_dynamic_config(std::list<std::string> names,
                              ONX::SmartPointer<ConfigItemList> items) override {
        queue_priority_command(
            new ONX::DoubleArgCommand<C, std::list<std::string>, ONX::SmartPointer<ConfigItemList>>(
                m_component, &C::apply_dynamic_config, names, items));
    }

private:
    // The object the commands are aimed at; it is the same object given to the Configurable base
    // as command consumer, so commands run where they are queued.
    C* m_component;
};

}  // namespace PLUV
