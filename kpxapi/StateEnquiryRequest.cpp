/*
 * Builds a state enquiry with a correlation id, or reads one from bytes through read_from and
 * serialise_helper. The category that set_category chooses follows the Request header on the wire.
 */
#include "kpxapi/StateEnquiryRequest.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

StateEnquiryRequest::StateEnquiryRequest(int32_t correlation_id)
    : Request(correlation_id, STATE_ENQUIRY_REQ, true, 0) {}

StateEnquiryRequest::StateEnquiryRequest(from_wire_t, const std::string& bytes)
    : Request(0, 0, true, 0) {
    read_from(bytes);
}

void StateEnquiryRequest::set_category(const std::string& category) {
    if (category == "PR") {
        m_category = CATEGORY_PR;
    } else if (category == "DR") {
        m_category = CATEGORY_DR;
    } else {
        m_category = CATEGORY_UNKNOWN;
    }
}

void StateEnquiryRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                           const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    // The category is packed only when min_msg_ver gives at least MSG_VER_0_1_0_6. Below that it
    // is neither sent nor read, and the member keeps the value it had.
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_6) {
        pack_value(bytes, pos, m_category, write);
    }
}

void StateEnquiryRequest::dump() {
    Request::dump();
    dump_out() << "m_category: " << t_category_to_string(m_category) << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
