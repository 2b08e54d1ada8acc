#pragma once

#include <string>

#include "framework/CommandProducer.h"
#include "framework/SmartPointer.h"

namespace PLUV {

class Controller;

// The interface through which a controller drives a component. Every
// operation queues a priority command on the component's thread.
// - set_controller: the component answers the given controller with
//   register_controllable; it keeps reporting to the controller it was built
//   with.
// - stop: the component ends its command processing after its own shutdown.
// - discover_interfaces: a configured component looks up its peers and opens
//   its listeners.
// - set_thread_priority / set_thread_affinity: applied to the component's
//   scheduler thread.
class Controllable : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "Controllable";

    Controllable(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}

    virtual void set_controller(ONX::SmartPointer<Controller> controller) = 0;
    virtual void stop() = 0;
    virtual void discover_interfaces() = 0;
    virtual void set_thread_priority(short priority) = 0;
    virtual void set_thread_affinity(unsigned short ideal_processor,
                                     unsigned short affinity_mask) = 0;
};

}  // namespace PLUV
