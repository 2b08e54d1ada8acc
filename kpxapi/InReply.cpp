/*
 * Implements the base of handler replies. After the common Message fields, it reads or writes the
 * result code and then its free text, in that order. It also turns the result into its SOAP text
 * or its dump name.
 */
#include "kpxapi/InReply.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

Reply::Reply(int32_t correlation_id, t_msgtype type) : Message(correlation_id, type, false) {}

void Reply::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                             const MsgVer& peer_version) {
    // The base fields go first, so on the wire the result and its text always follow the header,
    // whether reading or writing.
    Message::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, m_result, write);
    pack_string(bytes, pos, m_resultString, write);
}

std::string Reply::get_result_text() const {
    return result_text(m_result);
}

std::string Reply::get_result_name() const {
    return result_name(m_result);
}

void Reply::dump() {
    Message::dump();
    dump_out() << "m_result: " << get_result_name() << '\n';
    dump_out() << "m_resultString: " << m_resultString << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
