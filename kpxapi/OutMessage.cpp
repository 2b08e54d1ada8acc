#include "kpxapi/OutMessage.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

Message::Message(int32_t correlation_id, t_msgtype type, bool reply_expected, int32_t job_id)
    : m_msgtype(type),
      m_correlation_id(correlation_id),
      m_reply_expected(reply_expected),
      m_KPX_job_id(job_id) {}

Message::Message(const std::string& bytes) : Message(0, 0, false, 0) {
    read_from(bytes);
}

Message::~Message() = default;

void Message::serialise(std::string& bytes, msgpos_t& pos, bool write, const MsgVer& peer_version) {
    serialise_helper(bytes, pos, write, peer_version);
}

void Message::serialise_helper(std::string& bytes, msgpos_t& pos, bool write, const MsgVer&) {
    pack_bytes(bytes, pos, m_version.data(), 4, write);
    pack_value(bytes, pos, m_msgtype, write);
    pack_value(bytes, pos, m_correlation_id, write);
    pack_bool(bytes, pos, m_reply_expected, write);
}

void Message::read_from(const std::string& bytes) {
    msgpos_t pos = 0;
    // Reading only looks at the bytes; the routine is shared with writing.
    serialise(const_cast<std::string&>(bytes), pos, false, CURRENT_MSG_VER);
}

MsgVer Message::min_msg_ver(bool write, const MsgVer& peer_version) const {
    return KPXAPI::min_msg_ver(write ? peer_version : m_version);
}

std::string Message::get_msgtype_string() const {
    return out_msgtype_name(m_msgtype);
}

void Message::dump() {
    m_dump.str(std::string());
    m_dump.clear();
    m_dump << "m_msgtype: " << get_msgtype_string() << '\n';
    m_dump << "m_reply_expected: " << bool_text(m_reply_expected) << '\n';
    m_dump << "m_KPX_job_id: " << static_cast<uint32_t>(m_KPX_job_id) << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
