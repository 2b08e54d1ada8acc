/*
 * Builds and parses the handler heartbeat: the common request header followed by the handler name,
 * with no version gate.
 */
#include "kpxapi/HeartbeatRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

HeartbeatRequest::HeartbeatRequest(const std::string& handler)
    : Request(0, HEARTBEAT_REQ, true), m_handler(handler) {}

// read_from takes the header as well as the name from the body.
HeartbeatRequest::HeartbeatRequest(from_wire_t, const std::string& bytes) : Request(0, 0, true) {
    read_from(bytes);
}

void HeartbeatRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                        const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_handler, write);
}

void HeartbeatRequest::dump() {
    Request::dump();
    dump_out() << "m_handler: " << m_handler << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
