/*
 * Turns each Controllable call into a priority command that holds its arguments by value and later
 * calls the same-named member of C on the component's thread; the caller only queues.
 */
#pragma once

#include <string>

#include "components/Controllable.h"
#include "components/Controller.h"
#include "framework/ArgCommand.h"

namespace PLUV {

// Controllable for a component class C: every operation is a priority
// command on C's thread. set_thread_priority and set_thread_affinity call the
// ONX::CommandConsumer members C inherits.
template <class C>
class Controllable_T : public Controllable {
public:
    // The component serves both as the base's command consumer and as the target of every command.
    Controllable_T(C* component, std::string name)
        : Controllable(component, std::move(name)), m_component(component) {}

    void set_controller(ONX::SmartPointer<Controller> controller) override {
        queue_priority_command(new ONX::SingleArgCommand<C, ONX::SmartPointer<Controller>>(
            m_component, &C::set_controller, controller));
    }
    void stop() override {
        queue_priority_command(new ONX::NoArgCommand<C>(m_component, &C::stop));
    }
    void discover_interfaces() override {
        queue_priority_command(new ONX::NoArgCommand<C>(m_component, &C::discover_interfaces));
    }
    void set_thread_priority(short priority) override {
        queue_priority_command(
            new ONX::SingleArgCommand<C, short>(m_component, &C::set_thread_priority, priority));
    }
    void set_thread_affinity(unsigned short ideal_processor,
                             unsigned short affinity_mask) override {
        queue_priority_command(new ONX::DoubleArgCommand<C, unsigned short, unsigned short>(
            m_component, &C::set_thread_affinity, ideal_processor, affinity_mask));
    }

private:
    C* m_component;
};

}  // namespace PLUV
