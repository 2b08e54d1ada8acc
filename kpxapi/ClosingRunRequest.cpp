/*
 * Carries a closing-run action, its PUX text and, from MSG_VER_0_1_0_7, a domain and a job id, all
 * after the common request header. The same serialise_helper writes and reads, so both sides walk
 * the fields in one order.
 */
#include "kpxapi/ClosingRunRequest.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

ClosingRunRequest::ClosingRunRequest(int32_t correlation_id, t_closing_run_action action)
    : Request(correlation_id, CLOSING_RUN_REQ, true, 0), m_action(action) {}

ClosingRunRequest::ClosingRunRequest(from_wire_t, const std::string& bytes)
    : Request(0, 0, true, 0) {
    read_from(bytes);
}

void ClosingRunRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                         const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_action, write);
    pack_string(bytes, pos, m_closingRunPUX, write);
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_domain, write);
        pack_value(bytes, pos, m_KPX_job_id, write);
    } else {
        // Runs in both directions: reading from an older peer leaves the domain 0, and writing to
        // one also resets this object's m_domain to 0.
        m_domain = 0;
    }
}

std::string ClosingRunRequest::get_action_string() const {
    return t_closing_run_action_to_string(m_action);
}

void ClosingRunRequest::dump() {
    Request::dump();
    dump_out() << "m_action: " << get_action_string() << '\n';
    dump_out() << "m_closingRunPUX: " << m_closingRunPUX << '\n';
    dump_out() << "m_domain: " << m_domain << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
