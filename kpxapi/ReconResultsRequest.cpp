/*
 * Carries the result of a reconciliation as three record lists plus a service and a job id. The
 * lists go through the RecordListRequest packers, so a list that fails to read sets m_failure and
 * decoding continues with the next field. dump prints each list's size and at most its first ten
 * records.
 */
#include "kpxapi/ReconResultsRequest.h"

#include <algorithm>

#include "kpxapi/DumpFormat.h"

namespace KPXAPI {
namespace KPXClientIn {

namespace {

constexpr size_t kDumpedRecords = 10;

// Prints the size, then records 0 to min(size, 10) - 1, with the "first 10 records" line only
// above ten. With 25 records: size 25, that line, then indices 0 to 9. With 10 records: all ten
// and no line. Only the dated record type adds its date, chosen at compile time.
template <typename R>
void dump_list(std::ostream& os, const char* label, const std::vector<R>& list) {
    os << label << ".size(): " << list.size() << '\n';
    if (list.size() > kDumpedRecords) {
        os << '\t' << label << " first 10 records: " << '\n';
    }
    for (size_t i = 0; i < std::min(list.size(), kDumpedRecords); ++i) {
        os << '\t' << label << "[" << i << "]: m_pux: " << list[i].m_pux
           << ", m_domain: " << list[i].m_domain;
        if constexpr (std::is_same_v<R, PUXDomainLastUpdateDate>) {
            os << ", m_lastup_date_date: " << list[i].m_lastup_date_date;
        }
        os << '\n';
    }
}

}  // namespace

ReconResultsRequest::ReconResultsRequest(int32_t correlation_id, std::vector<PUXDomainPair> dropped,
                                         std::vector<PUXDomainPair> created,
                                         std::vector<PUXDomainLastUpdateDate> inactive_dated,
                                         const std::string& service, int32_t job_id)
    : RecordListRequest(correlation_id, RECON_RESULTS_REQ, false),
      m_Dropped_records(std::move(dropped)),
      m_Created_records(std::move(created)),
      m_Inactive_dated_records(std::move(inactive_dated)) {
    // m_service and m_KPX_job_id are members of RecordListRequest, so they are assigned in the
    // body and cannot appear in this initialiser list.
    m_service = service;
    m_KPX_job_id = job_id;
}

ReconResultsRequest::ReconResultsRequest(from_wire_t, const std::string& bytes)
    : RecordListRequest(0, 0, true) {
    read_from(bytes);
}

void ReconResultsRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                           const MsgVer& peer_version) {
    RecordListRequest::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_service, write);
    pack_pairs(bytes, pos, m_Dropped_records, write);
    pack_pairs(bytes, pos, m_Created_records, write);
    pack_dated(bytes, pos, m_Inactive_dated_records, write, min_msg_ver(write, peer_version));
    pack_value(bytes, pos, m_KPX_job_id, write);
}

void ReconResultsRequest::dump() {
    RecordListRequest::dump();
    dump_out() << "m_service: " << m_service << '\n';
    dump_out() << "m_failure: " << bool_text(m_failure) << '\n';
    // Printed as unsigned, so a job id of -1 shows as 4294967295.
    dump_out() << "m_KPX_job_id: " << static_cast<uint32_t>(m_KPX_job_id) << '\n';
    dump_list(dump_out(), "m_Dropped_records", m_Dropped_records);
    dump_list(dump_out(), "m_Created_records", m_Created_records);
    dump_list(dump_out(), "m_Inactive_dated_records", m_Inactive_dated_records);
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
