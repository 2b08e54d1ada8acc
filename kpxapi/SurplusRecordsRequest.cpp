/*
 * Reads a surplus-records request from bytes: the RecordListRequest part, then the service, the
 * record pairs and, from MSG_VER_0_1_0_7, the job id. dump prints the pairs, the service, the
 * failure flag and the id.
 */
#include "kpxapi/SurplusRecordsRequest.h"

#include "kpxapi/DumpFormat.h"

namespace KPXAPI {
namespace KPXClientIn {

SurplusRecordsRequest::SurplusRecordsRequest(from_wire_t, const std::string& bytes)
    : RecordListRequest(0, 0, true) {
    read_from(bytes);
}

void SurplusRecordsRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                             const MsgVer& peer_version) {
    RecordListRequest::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_service, write);
    pack_pairs(bytes, pos, m_surplus_records, write);
    // Below the gate the job id is not packed, and it is set to 0 in this object, on writing as on
    // reading.
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_KPX_job_id, write);
    } else {
        m_KPX_job_id = 0;
    }
}

void SurplusRecordsRequest::dump() {
    RecordListRequest::dump();
    dump_out() << "this->m_surplus_records: ";
    for (const PUXDomainPair& r : m_surplus_records) {
        dump_out() << "m_pux: " << r.m_pux << " m_domain: " << r.m_domain << ", ";
    }
    dump_out() << '\n';
    dump_out() << "m_service: " << m_service << '\n';
    dump_out() << "m_failure: " << bool_text(m_failure) << '\n';
    // The cast prints a negative id as unsigned.
    dump_out() << "m_KPX_job_id: " << static_cast<uint32_t>(m_KPX_job_id) << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
