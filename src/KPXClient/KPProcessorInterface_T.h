/*
 * Ties the processor interface to a component type C. Each process_message call packs the job id,
 * message and handler into a three-argument command that calls C::process_message on the
 * component. The command goes on the priority queue or the normal queue. The priority flag only
 * picks the queue and is not passed to the component.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "framework/ArgCommand.h"
#include "framework/LogHandle.h"
#include "src/KPXClient/KPProcessorInterface.h"

namespace PLUV {

template <class C>
class KPProcessorInterface_T : public KPProcessorInterface {
public:
    KPProcessorInterface_T(C* component, std::string name)
        : KPProcessorInterface(component, name), m_component(component), m_log(std::move(name)) {}
    ~KPProcessorInterface_T() override {
        ONX_LOG_DEBUG(m_log, ONX::logmask_t(), this, "Destructing");
    }
    void process_message(std::uint32_t job_id,
                         std::shared_ptr<KPXAPI::KPXClientIn::Message> message, std::string handler,
                         bool priority) override {
        using Command =
            ONX::TripleArgCommand<C, std::uint32_t, std::shared_ptr<KPXAPI::KPXClientIn::Message>,
                                  std::string>;
        auto* command = new Command(m_component, &C::process_message, job_id, std::move(message),
                                    std::move(handler));
        if (priority) {
            queue_priority_command(command);
        } else {
            // A normal command is queued without notifying the consumer, so it runs at the
            // scheduler's next wake.
            queue_command_no_notification(command);
        }
    }

private:
    C* m_component;
    ONX::LogHandle m_log;
};

}  // namespace PLUV
