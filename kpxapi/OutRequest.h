#pragma once

// Base of every request the process sends: the state the handler is expected
// to be in and the source of the request (from MSG_VER_1_6_0_0).

#include "kpxapi/OutMessage.h"

namespace KPXAPI {
namespace KPXClientOut {

class Request : public Message {
public:
    Request(int32_t correlation_id, t_msgtype type, bool reply_expected, int32_t job_id);

    // "LIVE" and "STANDBY" (exact, case-sensitive) set their state; any other
    // text sets 0.
    void set_expected_state(const std::string& state);
    void dump() override;

    t_state m_expected_state = STATE_NOT_AVAILABLE;
    t_source m_source = SOURCE_NOT_SET;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
