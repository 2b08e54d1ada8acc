#pragma once

// A handler's state on the side it was asked about.

#include "kpxapi/InReply.h"

namespace KPXAPI {
namespace KPXClientIn {

class StateEnquiryReply : public Reply {
public:
    explicit StateEnquiryReply(int32_t correlation_id);
    StateEnquiryReply(from_wire_t, const std::string& bytes);

    void dump() override;

    t_state m_state = STATE_NOT_AVAILABLE;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
