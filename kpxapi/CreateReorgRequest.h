#pragma once

// Starts, finishes or cancels the reorganisation of a service.

#include <string>

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class CreateReorgRequest : public Request {
public:
    CreateReorgRequest(int32_t correlation_id, t_reorg_action action, const std::string& service,
                       t_reorg_type type, int64_t inactive_since, t_reorg_trigger trigger);
    CreateReorgRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_action_string() const;
    std::string get_type_string() const;
    std::string get_trigger_string() const;

    t_reorg_action m_action = REORG_START;
    std::string m_service;
    // Gated; a peer that does not receive them sees NOT_SET, 0 and 0.
    t_reorg_type m_type = REORG_NOT_SET;
    int64_t m_inactive_since = 0;
    t_reorg_trigger m_createReorgTrigger = REORG_TRIGGER_UNKNOWN;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
