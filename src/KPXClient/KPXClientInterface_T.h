/*
 * Binds the life-cycle orders to a component of type C: each one queues a no-argument command that
 * calls the same-named member of C on that component.
 */
#pragma once

#include <string>
#include <utility>

#include "framework/ArgCommand.h"
#include "framework/LogHandle.h"
#include "src/KPXClient/KPXClientInterface.h"

namespace PLUV {

template <class C>
class KPXClientInterface_T : public KPXClientInterface {
public:
    // The base takes its copy of name before m_log moves it, because bases are built before
    // members.
    KPXClientInterface_T(C* component, std::string name)
        : KPXClientInterface(component, name), m_component(component), m_log(std::move(name)) {}
    ~KPXClientInterface_T() override {
        ONX_LOG_DEBUG(m_log, ONX::logmask_t(), this, "Destructing");
    }
    void go_live() override {
        queue_command_no_notification(new ONX::NoArgCommand<C>(m_component, &C::go_live));
    }
    void go_standby() override {
        queue_command_no_notification(new ONX::NoArgCommand<C>(m_component, &C::go_standby));
    }
    void shutdown() override {
        queue_command_no_notification(new ONX::NoArgCommand<C>(m_component, &C::shutdown));
    }

private:
    C* m_component;
    ONX::LogHandle m_log;
};

}  // namespace PLUV
