#pragma once

#include <string>

#include "framework/CommandProducer.h"
#include "framework/SmartPointer.h"

namespace PLUV {

class Controllable;

// The interface through which a controllable component reports each change
// of its state to its controller, as (its own Controllable, old state name,
// new state name, flag). Senders pass true for the flag and no controller
// reads it; a controller acts on the new state name. Every operation queues
// a command on the controller's thread and returns at once.
//
// register_controllable answers Controllable::set_controller with the
// component's Controllable and current state name. The two "controllable
// notifications" are sent by nobody and ignored by every controller.
class Controller : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "Controller";

    Controller(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}

    virtual void state_change_notification(ONX::SmartPointer<Controllable> notifier,
                                           std::string old_state, std::string new_state,
                                           bool flag) = 0;
    virtual void register_controllable(ONX::SmartPointer<Controllable> controllable,
                                       std::string state) = 0;
    virtual void first_controllable_notification(ONX::SmartPointer<Controllable> controllable) = 0;
    virtual void second_controllable_notification(ONX::SmartPointer<Controllable> controllable) = 0;
};

}  // namespace PLUV
