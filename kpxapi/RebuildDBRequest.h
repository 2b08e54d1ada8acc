#pragma once

// Starts or queries the rebuild of a service's database.

#include <string>
#include <vector>

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class RebuildDBRequest : public Request {
public:
    RebuildDBRequest(int32_t correlation_id, t_rebuild_action action, t_rebuild_speed speed,
                     int32_t throttle, const std::string& service, int64_t rebuild_from);
    RebuildDBRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_action_string() const;
    std::string get_speed_string() const;

    t_rebuild_action m_action = REBUILD_START;
    t_rebuild_speed m_speed = REBUILD_SLOW;
    int32_t m_throttle = 0;
    std::string m_service;
    std::vector<uint16_t> s_reb_constituents;
    bool s_reset_seqno = false;
    // Gated; a peer below MSG_VER_0_1_0_7 does not receive it and it is set to 0.
    int64_t m_rebuildFrom = 0;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
