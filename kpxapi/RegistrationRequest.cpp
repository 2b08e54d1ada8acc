/*
 * Encodes and decodes a registration for a list of services with one filter and one domain list.
 * After the base fields, the fields shared with other registrations are packed here in this form's
 * own order. The klo filter and migration flag are gated at MSG_VER_1_8_0_0, and the component
 * versions at MSG_VER_1_8_0_7.
 */
#include "kpxapi/RegistrationRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

RegistrationRequest::RegistrationRequest(int32_t correlation_id)
    : RegistrationRequestBase(correlation_id, REGISTRATION_REQ) {}

RegistrationRequest::RegistrationRequest(from_wire_t, const std::string& bytes)
    : RegistrationRequestBase(0, 0) {
    read_from(bytes);
}

void RegistrationRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                           const MsgVer& peer_version) {
    RegistrationRequestBase::serialise_helper(bytes, pos, write, peer_version);
    pack_string_vector(bytes, pos, m_service, write);
    pack_value(bytes, pos, m_state, write);
    pack_value(bytes, pos, m_mode, write);
    pack_string(bytes, pos, m_schemaVersion, write);
    pack_string(bytes, pos, m_handler, write);
    pack_value(bytes, pos, m_handlerType, write);
    pack_string(bytes, pos, m_filter, write);
    pack_string(bytes, pos, m_dqoFilter, write);
    pack_ushort_vector(bytes, pos, m_domain, write);
    pack_bool(bytes, pos, m_resendKP, write);
    pack_value(bytes, pos, m_resendKPFrom, write);
    // Through carries, these two are always written but read only from a sender at MSG_VER_1_8_0_0
    // or later. Otherwise they keep FILTERNONE and false on a freshly decoded request.
    if (carries(write, MSG_VER_1_8_0_0, peer_version)) {
        pack_value(bytes, pos, m_klofilter, write);
        pack_bool(bytes, pos, m_enable_migration, write);
    }
    pack_headend_versions(bytes, pos, write, peer_version);
}

std::string RegistrationRequest::get_klo_filter_string() const {
    return klo_filter_to_string(m_klofilter);
}

void RegistrationRequest::dump() {
    RegistrationRequestBase::dump();
    // Services and domains are each printed space-separated on one line; an empty list leaves just
    // the label.
    dump_out() << "m_service: ";
    for (const std::string& s : m_service) {
        dump_out() << s << ' ';
    }
    dump_out() << '\n';
    dump_out() << "m_filter: " << m_filter << '\n';
    dump_out() << "m_dqoFilter: " << m_dqoFilter << '\n';
    dump_out() << "m_domain: ";
    for (uint16_t d : m_domain) {
        dump_out() << d << ' ';
    }
    dump_out() << '\n';
    dump_out() << "m_klofilter: " << get_klo_filter_string() << '\n';
    dump_out() << "m_enable_migration: " << bool_text(m_enable_migration) << '\n';
    dump_out() << "m_headendVersions: " << headend_versions_text() << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
