#pragma once

// Base of the requests that change one record: its PUX, SIC and domain.

#include <string>

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class UtilityRequest : public Request {
public:
    UtilityRequest(int32_t correlation_id, t_msgtype type);

    void dump() override;

    std::string m_pux;
    std::string m_sic;
    uint16_t m_domain = 0;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
