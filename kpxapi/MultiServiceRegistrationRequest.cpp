/*
 * Reads and writes a registration that carries one filter entry per service after the fields its
 * base packs, and dumps it as text. One serialise_helper fixes the wire order for both directions:
 * base fields, then the handler text and state values, then the service filter list, then the
 * migration flag only past its gate, then the headend versions.
 */
#include "kpxapi/MultiServiceRegistrationRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

MultiServiceRegistrationRequest::MultiServiceRegistrationRequest(int32_t correlation_id)
    : RegistrationRequestBase(correlation_id, MULTISERVICE_REGISTRATION_REQ) {}

MultiServiceRegistrationRequest::MultiServiceRegistrationRequest(from_wire_t,
                                                                 const std::string& bytes)
    : RegistrationRequestBase(0, 0) {
    read_from(bytes);
}

void MultiServiceRegistrationRequest::serialise_helper(std::string& bytes, msgpos_t& pos,
                                                       bool write, const MsgVer& peer_version) {
    RegistrationRequestBase::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_handler, write);
    pack_value(bytes, pos, m_state, write);
    pack_value(bytes, pos, m_mode, write);
    pack_value(bytes, pos, m_handlerType, write);
    pack_bool(bytes, pos, m_resendKP, write);
    pack_value(bytes, pos, m_resendKPFrom, write);
    pack_string(bytes, pos, m_schemaVersion, write);
    // Every filter is packed at this single version, not at peer_version itself; the lambda below
    // captures it by reference.
    const MsgVer version = write ? CURRENT_MSG_VER : min_msg_ver(false, peer_version);
    // Before the list is resized, the 32-bit filter count is checked against the remaining bytes
    // at kMinWireSize per filter.
    pack_list<uint32_t>(bytes, pos, m_serviceFilters, write, serviceFilter::kMinWireSize,
                        [&version](std::string& b, msgpos_t& p, serviceFilter& f, bool w) {
                            f.serialise(b, p, w, version);
                        });
    if (carries(write, MSG_VER_1_8_0_0, peer_version)) {
        pack_bool(bytes, pos, m_enable_migration, write);
    }
    pack_headend_versions(bytes, pos, write, peer_version);
}

void MultiServiceRegistrationRequest::dump() {
    RegistrationRequestBase::dump();
    dump_out() << "m_serviceFilters: ";
    for (size_t i = 0; i < m_serviceFilters.size(); ++i) {
        const serviceFilter& f = m_serviceFilters[i];
        dump_out() << "serviceFilters[" << i << "]: m_service: " << f.m_service
                   << ", m_filter: " << f.m_filter << ", m_dqoFilter: " << f.m_dqoFilter
                   << ", m_domain: ";
        for (uint16_t d : f.m_domain) {
            dump_out() << d << ' ';
        }
        // No newline follows a filter, so all the filters share one line, which the newline after
        // the loop ends.
        dump_out() << ", m_kloFilter: " << klo_filter_to_string(f.m_kloFilter);
    }
    dump_out() << '\n';
    dump_out() << "m_enable_migration: " << bool_text(m_enable_migration) << '\n';
    dump_out() << "m_headendVersions: " << headend_versions_text() << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
