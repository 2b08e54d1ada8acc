#pragma once

#include <cstdint>
#include <vector>

#include "framework/zok/HiwField.h"
#include "framework/zok/HiwFieldValue.h"

namespace zok {

// The request channel that OpenHiwRequestChannel returns (as void*), an
// object of the parameter-service client library.
// - GetRequest: asks for the values of the keys; the channel's handler later
//   gets one Response with the same id, on the service's thread.
// - UpdateRequest: asks the service to store the values; what it cannot store
//   comes back through the handler's UpdateFailure.
// Both may throw zok::Error.
class HiwRequestChannel {
public:
    virtual ~HiwRequestChannel();
    virtual void GetRequest(const std::vector<HiwField>& fields, std::uint32_t id) = 0;
    virtual void UpdateRequest(const std::vector<HiwFieldValue>& values, std::uint32_t id) = 0;
};

}  // namespace zok
