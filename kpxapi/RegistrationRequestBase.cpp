/*
 * Holds what both registration forms share: the version test for gated fields, the packing of the
 * component version list, the name lookups for mode and handler type, and the dump of the common
 * fields. Each derived form packs the other common fields itself.
 */
#include "kpxapi/RegistrationRequestBase.h"

#include <sstream>

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

bool RegistrationRequestBase::carries(bool write, const MsgVer& gate,
                                      const MsgVer& peer_version) const {
    // min_msg_ver is called with write false, so the sender's version decides when reading, and
    // writing never consults it.
    return write || min_msg_ver(false, peer_version) >= gate;
}

void RegistrationRequestBase::pack_headend_versions(std::string& bytes, msgpos_t& pos, bool write,
                                                    const MsgVer& peer_version) {
    if (carries(write, MSG_VER_1_8_0_7, peer_version)) {
        // Each entry is packed with CURRENT_MSG_VER on write and with the sender's version on
        // read. The count is packed as uint32_t, with HeadendVersion::kMinWireSize given as each
        // entry's minimum size.
        const MsgVer version = write ? CURRENT_MSG_VER : min_msg_ver(false, peer_version);
        pack_list<uint32_t>(bytes, pos, m_headendVersions, write, HeadendVersion::kMinWireSize,
                            [&version](std::string& b, msgpos_t& p, HeadendVersion& h, bool w) {
                                h.serialise(b, p, w, version);
                            });
    }
}

std::string RegistrationRequestBase::get_mode_string() const {
    return t_mode_to_string(m_mode);
}

std::string RegistrationRequestBase::get_handler_type_string() const {
    return t_handler_type_to_string(m_handlerType);
}

std::string RegistrationRequestBase::headend_versions_text() const {
    // An empty list yields an empty string.
    std::ostringstream os;
    for (size_t i = 0; i < m_headendVersions.size(); ++i) {
        os << "headendVersions[" << i
           << "]: m_componentName: " << m_headendVersions[i].m_componentName
           << ", m_versions: " << m_headendVersions[i].m_versions;
    }
    return os.str();
}

void RegistrationRequestBase::dump() {
    Request::dump();
    dump_out() << "m_handler: " << m_handler << '\n';
    dump_out() << "m_mode: " << get_mode_string() << '\n';
    dump_out() << "m_handlerType: " << get_handler_type_string() << '\n';
    dump_out() << "m_resendKP: " << bool_text(m_resendKP) << '\n';
    dump_time(dump_out(), "m_resendKPFrom", m_resendKPFrom);
    dump_out() << "m_state: " << t_state_to_string(m_state) << '\n';
    dump_out() << "m_schemaVersion: " << m_schemaVersion << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
