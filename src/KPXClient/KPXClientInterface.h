#pragma once

#include <string>
#include <utility>

#include "framework/CommandProducer.h"

namespace PLUV {

// The client's life-cycle orders from its controller. Each queues a normal
// command on the client, without waking its scheduler (it runs within 5 ms).
class KPXClientInterface : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "Normal";
    KPXClientInterface(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}
    virtual void go_live() = 0;
    virtual void go_standby() = 0;
    virtual void shutdown() = 0;
};

}  // namespace PLUV
