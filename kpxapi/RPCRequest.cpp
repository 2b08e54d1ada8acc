/*
 * Encodes and decodes a remote call request: the base Request fields, then the target, method and
 * parameter texts, and from MSG_VER_0_1_0_7 the job id. The same serialise_helper handles both
 * directions, chosen by write.
 */
#include "kpxapi/RPCRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

RPCRequest::RPCRequest(int32_t correlation_id) : Request(correlation_id, RPC_REQ, true, 0) {}

RPCRequest::RPCRequest(from_wire_t, const std::string& bytes) : Request(0, 0, true, 0) {
    read_from(bytes);
}

void RPCRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                  const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_target, write);
    pack_string(bytes, pos, m_method, write);
    pack_string(bytes, pos, m_params, write);
    // Below MSG_VER_0_1_0_7 the job id is neither packed nor changed, so it keeps whatever it held
    // before.
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_KPX_job_id, write);
    }
}

void RPCRequest::dump() {
    Request::dump();
    dump_out() << "m_target: " << m_target << '\n';
    dump_out() << "m_method: " << m_method << '\n';
    dump_out() << "m_params: " << m_params << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
