/*
 * Encodes and decodes a database rebuild request in a fixed wire order: the base fields, then
 * action, speed, throttle and service, then two trailing fields that shorter messages may lack,
 * then the version-gated start time and job id. dump prints the action and speed as names and the
 * start time through dump_time.
 */
#include "kpxapi/RebuildDBRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

RebuildDBRequest::RebuildDBRequest(int32_t correlation_id, t_rebuild_action action,
                                   t_rebuild_speed speed, int32_t throttle,
                                   const std::string& service, int64_t rebuild_from)
    : Request(correlation_id, REBUILD_DB_REQ, true, 0),
      m_action(action),
      m_speed(speed),
      m_throttle(throttle),
      m_service(service),
      m_rebuildFrom(rebuild_from) {}

RebuildDBRequest::RebuildDBRequest(from_wire_t, const std::string& bytes) : Request(0, 0, true, 0) {
    read_from(bytes);
}

void RebuildDBRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                        const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_action, write);
    pack_value(bytes, pos, m_speed, write);
    pack_value(bytes, pos, m_throttle, write);
    pack_string(bytes, pos, m_service, write);
    // Writing always emits the constituents. Reading takes them only when bytes are left, so a
    // shorter message leaves the list as it was, which is empty on a freshly decoded request.
    if (write || bytes_remain(bytes, pos)) {
        pack_ushort_vector(bytes, pos, s_reb_constituents, write);
    }
    // The reset flag follows the same rule, so it stays false on a freshly decoded request whose
    // message ends before it.
    if (write || bytes_remain(bytes, pos)) {
        pack_bool(bytes, pos, s_reset_seqno, write);
    }
    // Start time and job id share one gate. For an older peer the start time is cleared even when
    // writing, so the object itself changes, while the job id is left as it was.
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_rebuildFrom, write);
        pack_value(bytes, pos, m_KPX_job_id, write);
    } else {
        m_rebuildFrom = 0;
    }
}

std::string RebuildDBRequest::get_action_string() const {
    return t_rebuild_action_to_string(m_action);
}

std::string RebuildDBRequest::get_speed_string() const {
    return t_rebuild_speed_to_string(m_speed);
}

void RebuildDBRequest::dump() {
    Request::dump();
    dump_out() << "m_action: " << get_action_string() << '\n';
    dump_out() << "m_speed: " << get_speed_string() << '\n';
    dump_out() << "m_throttle: " << m_throttle << '\n';
    dump_out() << "m_service: " << m_service << '\n';
    for (size_t i = 0; i < s_reb_constituents.size(); ++i) {
        dump_out() << "\ts_reb_constituents[" << i << "]: " << s_reb_constituents[i] << '\n';
    }
    dump_out() << "s_reset_seqno: " << bool_text(s_reset_seqno) << '\n';
    dump_time(dump_out(), "m_rebuildFrom", m_rebuildFrom);
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
