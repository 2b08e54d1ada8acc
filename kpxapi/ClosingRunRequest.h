#pragma once

// Invokes, stops, views, resumes or suspends a closing run.

#include <string>

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class ClosingRunRequest : public Request {
public:
    ClosingRunRequest(int32_t correlation_id, t_closing_run_action action);
    ClosingRunRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_action_string() const;

    t_closing_run_action m_action = CLOSING_RUN_INVOKE;
    std::string m_closingRunPUX;
    // Gated; a peer below MSG_VER_0_1_0_7 does not receive it and it is set to 0.
    uint16_t m_domain = 0;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
