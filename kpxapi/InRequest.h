#pragma once

// Base of the requests a handler starts; adds nothing to Message.

#include "kpxapi/InMessage.h"

namespace KPXAPI {
namespace KPXClientIn {

class Request : public Message {
public:
    Request(int32_t correlation_id, t_msgtype type, bool reply_expected)
        : Message(correlation_id, type, reply_expected) {}
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
