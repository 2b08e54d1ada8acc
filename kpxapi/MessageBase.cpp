/*
 * Implements the header and the single routine that every message uses to write or read itself.
 * serialise hands straight to the virtual serialise_helper, which packs or unpacks the version
 * bytes, type code, correlation identifier and reply flag in that order at pos. A subclass's
 * helper extends this one, so its fields always follow this header.
 */
#include "kpxapi/MessageBase.h"

#include "kpxapi/DumpFormat.h"

namespace KPXAPI {

MessageBase::MessageBase(int32_t correlation_id, t_msgtype type, bool reply_expected)
    : m_msgtype(type), m_correlation_id(correlation_id), m_reply_expected(reply_expected) {}

MessageBase::~MessageBase() = default;

void MessageBase::serialise(std::string& bytes, msgpos_t& pos, bool write,
                            const MsgVer& peer_version) {
    serialise_helper(bytes, pos, write, peer_version);
}

void MessageBase::serialise_helper(std::string& bytes, msgpos_t& pos, bool write, const MsgVer&) {
    pack_bytes(bytes, pos, m_version.data(), 4, write);
    pack_value(bytes, pos, m_msgtype, write);
    pack_value(bytes, pos, m_correlation_id, write);
    pack_bool(bytes, pos, m_reply_expected, write);
}

void MessageBase::read_from(const std::string& bytes) {
    msgpos_t pos = 0;
    // Reading only looks at the bytes; the routine is shared with writing.
    serialise(const_cast<std::string&>(bytes), pos, false, CURRENT_MSG_VER);
}

MsgVer MessageBase::min_msg_ver(bool write, const MsgVer& peer_version) const {
    // Writing gates on the peer's version; reading gates on m_version, which serialise has by then
    // replaced with the writer's.
    return KPXAPI::min_msg_ver(write ? peer_version : m_version);
}

std::ostringstream& MessageBase::dump_out() {
    if (!m_dump) {
        m_dump = std::make_unique<std::ostringstream>();
    }
    return *m_dump;
}

void MessageBase::dump() {
    std::ostringstream& os = dump_out();
    os.str(std::string());
    // clear() also resets the stream's error flags, so a dump after a failed write still takes
    // text.
    os.clear();
    os << "m_msgtype: " << get_msgtype_string() << '\n';
    os << "m_reply_expected: " << bool_text(m_reply_expected) << '\n';
}

}  // namespace KPXAPI
