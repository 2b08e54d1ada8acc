/*
 * Adapts the Controller interface to a concrete component type C. Each override builds a command
 * object around C's member of the same name and its arguments, then hands it to
 * queue_priority_command. None of the overrides calls C directly.
 */
#pragma once

#include <string>

#include "components/Controllable.h"
#include "components/Controller.h"
#include "framework/ArgCommand.h"

namespace PLUV {

// Controller for a component class C: each operation queues a priority
// command that calls C's member function of the same name, with copies of
// the arguments, on C's thread.
template <class C>
class Controller_T : public Controller {
public:
    // The component goes to Controller as its consumer, while m_component keeps the typed pointer
    // that the commands need in order to call C's members.
    Controller_T(C* component, std::string name)
        : Controller(component, std::move(name)), m_component(component) {}

    void state_change_notification(ONX::SmartPointer<Controllable> notifier, std::string old_state,
                                   std::string new_state, bool flag) override {
        queue_priority_command(new ONX::QuadArgCommand<C, ONX::SmartPointer<Controllable>,
                                                       std::string, std::string, bool>(
            m_component, &C::state_change_notification, notifier, old_state, new_state, flag));
    }
    void register_controllable(ONX::SmartPointer<Controllable> controllable,
                               std::string state) override {
        queue_priority_command(
            new ONX::DoubleArgCommand<C, ONX::SmartPointer<Controllable>, std::string>(
                m_component, &C::register_controllable, controllable, state));
    }
    void first_controllable_notification(ONX::SmartPointer<Controllable> controllable) override {
        queue_priority_command(new ONX::SingleArgCommand<C, ONX::SmartPointer<Controllable>>(
            m_component, &C::first_controllable_notification, controllable));
    }
    void second_controllable_notification(ONX::SmartPointer<Controllable> controllable) override {
        queue_priority_command(new ONX::SingleArgCommand<C, ONX::SmartPointer<Controllable>>(
            m_component, &C::second_controllable_notification, controllable));
    }

private:
    // Not owned and never deleted here. Every queued command holds this same pointer, so the
    // component must outlive any command still waiting in the queue.
    C* m_component;
};

}  // namespace PLUV
