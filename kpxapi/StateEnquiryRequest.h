#pragma once

// Asks a handler for its state on one side (from MSG_VER_0_1_0_6).

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class StateEnquiryRequest : public Request {
public:
    explicit StateEnquiryRequest(int32_t correlation_id);
    StateEnquiryRequest(from_wire_t, const std::string& bytes);

    // "PR" and "DR" (exact, case-sensitive) set their category; any other
    // text sets 0.
    void set_category(const std::string& category);
    void dump() override;

    t_category m_category = CATEGORY_UNKNOWN;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
