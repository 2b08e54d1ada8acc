/*
 * Carries a delete action and two apply flags after the utility header, then the job id from
 * MSG_VER_0_1_0_7 and the move from MSG_VER_1_7_0_0. One serialise_helper writes and reads.
 */
#include "kpxapi/DeleteRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

DeleteRequest::DeleteRequest(int32_t correlation_id)
    : UtilityRequest(correlation_id, DELETE_RECORD_REQ) {}

DeleteRequest::DeleteRequest(from_wire_t, const std::string& bytes) : UtilityRequest(0, 0) {
    read_from(bytes);
}

void DeleteRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                     const MsgVer& peer_version) {
    UtilityRequest::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_action, write);
    pack_bool(bytes, pos, m_apply_db, write);
    pack_bool(bytes, pos, m_apply_ds, write);
    // Neither gated part has an else branch, so a body from an older peer leaves m_move at its
    // MOVE_NONE default and the job id at whatever the base set.
    const MsgVer gate = min_msg_ver(write, peer_version);
    if (gate >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_KPX_job_id, write);
    }
    if (gate >= MSG_VER_1_7_0_0) {
        pack_value(bytes, pos, m_move, write);
    }
}

std::string DeleteRequest::get_action_string() const {
    return t_delete_action_to_string(m_action);
}

void DeleteRequest::dump() {
    UtilityRequest::dump();
    dump_out() << "m_action: " << get_action_string() << '\n';
    // Flags print as true or false.
    dump_out() << "m_apply_db: " << bool_text(m_apply_db) << '\n';
    dump_out() << "m_apply_ds: " << bool_text(m_apply_ds) << '\n';
    dump_out() << "m_move: " << t_move_to_string(m_move) << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
