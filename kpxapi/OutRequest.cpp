#include "kpxapi/OutRequest.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

Request::Request(int32_t correlation_id, t_msgtype type, bool reply_expected, int32_t job_id)
    : Message(correlation_id, type, reply_expected, job_id) {}

// For example, "live" matches neither name and sets STATE_NOT_AVAILABLE.
void Request::set_expected_state(const std::string& state) {
    if (state == "LIVE") {
        m_expected_state = STATE_LIVE;
    } else if (state == "STANDBY") {
        m_expected_state = STATE_STANDBY;
    } else {
        m_expected_state = STATE_NOT_AVAILABLE;
    }
}

void Request::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                               const MsgVer& peer_version) {
    Message::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_expected_state, write);
    // Below the gate nothing is written, and reading leaves m_source at its current value, which
    // is SOURCE_NOT_SET for a new request.
    if (min_msg_ver(write, peer_version) >= MSG_VER_1_6_0_0) {
        pack_value(bytes, pos, m_source, write);
    }
}

void Request::dump() {
    Message::dump();
    dump_out() << "m_expected_state: " << t_state_to_string(m_expected_state) << '\n';
    dump_out() << "m_source: " << t_source_to_string(m_source) << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
