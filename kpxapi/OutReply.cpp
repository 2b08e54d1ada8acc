/*
 * Packs and dumps a reply's result code and text, which follow the base message's fields in that
 * order.
 */
#include "kpxapi/OutReply.h"

#include "kpxapi/DumpFormat.h"

namespace KPXAPI {
namespace KPXClientOut {

Reply::Reply(int32_t correlation_id, t_msgtype type, int32_t job_id)
    : Message(correlation_id, type, false, job_id) {}

void Reply::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                             const MsgVer& peer_version) {
    Message::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_result, write);
    // Reading appends to m_resultString, so reading into an object that already holds text keeps
    // the old text in front.
    pack_string(bytes, pos, m_resultString, write);
}

void Reply::dump() {
    Message::dump();
    dump_out() << "m_result: " << static_cast<uint32_t>(m_result) << '\n';
    dump_out() << "m_resultString: " << m_resultString << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
