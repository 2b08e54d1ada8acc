/*
 * Carries a reorganisation action on a service, with the reorg type, job id, inactive-since time
 * and trigger added in steps as the peer's message version rises. Each gated step except the job
 * id has an else branch that resets its member, both when reading and when writing. As a result,
 * type, inactive time and trigger show what the other side actually has.
 */
#include "kpxapi/CreateReorgRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

CreateReorgRequest::CreateReorgRequest(int32_t correlation_id, t_reorg_action action,
                                       const std::string& service, t_reorg_type type,
                                       int64_t inactive_since, t_reorg_trigger trigger)
    : Request(correlation_id, CREATE_REORG_MSG, true, 0),
      m_action(action),
      m_service(service),
      m_type(type),
      m_inactive_since(inactive_since),
      m_createReorgTrigger(trigger) {}

CreateReorgRequest::CreateReorgRequest(from_wire_t, const std::string& bytes)
    : Request(0, 0, true, 0) {
    read_from(bytes);
}

void CreateReorgRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                          const MsgVer& peer_version) {
    // The base header comes first on the wire, before the action.
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_action, write);
    pack_string(bytes, pos, m_service, write);
    // One gate value decides all three steps. For a peer at MSG_VER_1_5_4_0, type, job id and
    // inactive time go out, while the trigger is skipped and becomes REORG_TRIGGER_UNKNOWN.
    const MsgVer gate = min_msg_ver(write, peer_version);
    if (gate >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_type, write);
        pack_value(bytes, pos, m_KPX_job_id, write);
    } else {
        m_type = REORG_NOT_SET;
    }
    if (gate >= MSG_VER_1_5_4_0) {
        pack_value(bytes, pos, m_inactive_since, write);
    } else {
        m_inactive_since = 0;
    }
    if (gate >= MSG_VER_2_0_0_1) {
        pack_value(bytes, pos, m_createReorgTrigger, write);
    } else {
        m_createReorgTrigger = REORG_TRIGGER_UNKNOWN;
    }
}

std::string CreateReorgRequest::get_action_string() const {
    return t_reorg_action_to_string(m_action);
}

std::string CreateReorgRequest::get_type_string() const {
    return t_reorg_type_to_string(m_type);
}

std::string CreateReorgRequest::get_trigger_string() const {
    return t_reorg_trigger_to_string(m_createReorgTrigger);
}

void CreateReorgRequest::dump() {
    Request::dump();
    dump_out() << "m_action: " << get_action_string() << '\n';
    dump_out() << "m_service: " << m_service << '\n';
    dump_out() << "m_type: " << get_type_string() << '\n';
    // Zero is not the -1 marker, so a missing inactive time dumps as the date of second 0.
    dump_time(dump_out(), "m_inactive_since", m_inactive_since);
    dump_out() << "m_createReorgTrigger: " << get_trigger_string() << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
