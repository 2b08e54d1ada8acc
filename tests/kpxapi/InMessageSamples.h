#pragma once

// One filled message of every inbound class, as a handler would send it.

#include <memory>
#include <vector>

#include "kpxapi/InMessage.h"

namespace kpxapi_test {

struct InMessageSample {
    std::shared_ptr<KPXAPI::KPXClientIn::Message> message;
};

std::vector<InMessageSample> in_message_samples();

}  // namespace kpxapi_test
