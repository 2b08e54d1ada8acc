#pragma once

#include "src/KPXClient/KPX_msg.h"

namespace KPXMSG {

// Base of the notices a handler sends without being asked ("IFFM", "OTFC"):
// no answering service handler, and nothing to execute.
class UNSOLICITED_msg : public KPX_msg {
public:
    explicit UNSOLICITED_msg(PLUV::ClientCore& client);
    ~UNSOLICITED_msg() override;

    void execute() override;
};

}  // namespace KPXMSG
