#pragma once

#include <cstdint>
#include <mutex>

#include "framework/LogHandle.h"
#include "framework/zok/ParameterServiceResponseHandler.h"

namespace PLUV {

class ConfigurationComponent;

// The configuration component's callback object for the parameter service;
// called on the service's thread. A response completes the component's
// pending request of that id; each value an update could not store logs
// ERR 12510 with its key. Owns nothing; lives as long as the channel.
//
// detach() cuts it off from the component: a call in progress is waited
// for, and every later call does nothing. A channel that could not be
// closed (the framework link was gone) may still call the handler, so the
// component detaches it and leaves it to that channel instead of deleting it.
class ZOKHiwResponseHandler : public zok::ParameterServiceResponseHandler {
public:
    ZOKHiwResponseHandler(ConfigurationComponent* component, const ONX::LogHandle* log);
    ~ZOKHiwResponseHandler() override;

    // Any thread but the service's own (from a callback it would deadlock).
    void detach();

    void Status(void*, std::int32_t) override {}
    void Response(const zok::ConstantVector<zok::HiwFieldValue>& values, std::uint32_t id) override;
    void StatusExt(void*, std::int32_t) override {}
    void ConnectionState(std::int32_t) override {}
    void PartitionEvent(void*, std::int32_t) override {}
    void HandleEvent(void*, std::int32_t) override {}
    void HandleEventExt(void*, std::int32_t) override {}
    void UpdateFailure(const zok::ConstantVector<zok::HiwFieldValue>& values,
                       std::int32_t code) override;
    void ServerState(std::int16_t) override {}

private:
    std::mutex m_lock;  // held across every call into the component
    ConfigurationComponent* m_component;
    const ONX::LogHandle* m_log;
};

}  // namespace PLUV
