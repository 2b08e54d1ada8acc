/*
 * Carries a handler's state as a reply. It is built with a correlation id, or from received bytes,
 * where read_from runs serialise_helper to read the Reply header and then m_state. dump prints the
 * state by its text name.
 */
#include "kpxapi/StateEnquiryReply.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

StateEnquiryReply::StateEnquiryReply(int32_t correlation_id)
    : Reply(correlation_id, STATE_ENQUIRY_REP) {}

StateEnquiryReply::StateEnquiryReply(from_wire_t, const std::string& bytes) : Reply(0, 0) {
    read_from(bytes);
}

void StateEnquiryReply::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                         const MsgVer& peer_version) {
    Reply::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_state, write);
}

void StateEnquiryReply::dump() {
    Reply::dump();
    dump_out() << "m_state: " << t_state_to_string(m_state) << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
