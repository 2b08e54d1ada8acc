/*
 * Packs a record-changing request as the Request header, then the PUX text, the SIC text and the
 * 16-bit domain, in the same order for writing and reading. dump prints those three values.
 */
#include "kpxapi/UtilityRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

UtilityRequest::UtilityRequest(int32_t correlation_id, t_msgtype type)
    : Request(correlation_id, type, true, 0) {}

void UtilityRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                      const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_pux, write);
    pack_string(bytes, pos, m_sic, write);
    pack_value(bytes, pos, m_domain, write);
}

void UtilityRequest::dump() {
    Request::dump();
    dump_out() << "m_pux: " << m_pux << '\n';
    dump_out() << "m_sic: " << m_sic << '\n';
    dump_out() << "m_domain: " << m_domain << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
