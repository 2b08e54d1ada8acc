#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "framework/CommandProducer.h"

namespace KPXAPI {
namespace KPXClientIn {
class Message;
}
}  // namespace KPXAPI

namespace PLUV {

// Hands an API message (or, with an empty message, a job's call-back) to the
// client thread: as a priority command when priority is set, else as a
// normal command that runs at the scheduler's next wake.
class KPProcessorInterface : public ONX::CommandProducer {
public:
    static constexpr const char* kTypeName = "Normal";
    KPProcessorInterface(ONX::CommandConsumer* component, std::string name)
        : ONX::CommandProducer(component, std::move(name), kTypeName) {}
    virtual void process_message(std::uint32_t job_id,
                                 std::shared_ptr<KPXAPI::KPXClientIn::Message> message,
                                 std::string handler, bool priority) = 0;
};

}  // namespace PLUV
