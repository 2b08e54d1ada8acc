/*
 * Builds, reads and writes the change-key message: a utility request header, then the key type,
 * the key text and, for peers at MSG_VER_0_1_0_7 or later, the job id. One serialise_helper serves
 * both directions, so the field order here is the wire order.
 */
#include "kpxapi/ChangeKeyRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

ChangeKeyRequest::ChangeKeyRequest(int32_t correlation_id)
    : UtilityRequest(correlation_id, CHANGE_KEY_REQ) {}

ChangeKeyRequest::ChangeKeyRequest(from_wire_t, const std::string& bytes) : UtilityRequest(0, 0) {
    read_from(bytes);
}

void ChangeKeyRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                        const MsgVer& peer_version) {
    UtilityRequest::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, s_key_type, write);
    pack_string(bytes, pos, s_key, write);
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_KPX_job_id, write);
    }
}

void ChangeKeyRequest::dump() {
    UtilityRequest::dump();
    dump_out() << "s_key_type: " << s_key_type << '\n';
    dump_out() << "s_key: " << s_key << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
