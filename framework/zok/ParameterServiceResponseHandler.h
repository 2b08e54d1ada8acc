#pragma once

#include <cstdint>

#include "framework/zok/ConstantVector.h"
#include "framework/zok/HiwFieldValue.h"

namespace zok {

// The parameter service's callback interface, called on the service's own
// thread. Response carries the answer to a get request (one value per key
// asked, with the request's id); UpdateFailure the values an update could
// not store. The other notifications are not used by this system.
class ParameterServiceResponseHandler {
public:
    ParameterServiceResponseHandler() = default;
    ParameterServiceResponseHandler(const ParameterServiceResponseHandler&) = delete;
    ParameterServiceResponseHandler& operator=(const ParameterServiceResponseHandler&) = delete;

    virtual void Status(void* context, std::int32_t code) = 0;
    virtual void Response(const ConstantVector<HiwFieldValue>& values, std::uint32_t id) = 0;
    virtual void StatusExt(void* context, std::int32_t code) = 0;
    virtual void ConnectionState(std::int32_t state) = 0;
    virtual void PartitionEvent(void* partition, std::int32_t code) = 0;
    virtual void TransactionBegin(void*, void*, void*) {}
    virtual void TransactionEnd(void*, void*, std::int16_t) {}
    virtual void HandleEvent(void* handle, std::int32_t code) = 0;
    virtual void HandleEventExt(void* handle, std::int32_t code) = 0;
    virtual void UpdateFailure(const ConstantVector<HiwFieldValue>& values, std::int32_t code) = 0;
    virtual void ServerState(std::int16_t state) = 0;
    virtual ~ParameterServiceResponseHandler();
};

}  // namespace zok
