#pragma once

// Shared by the requests that carry record lists (surplus records, recon
// results): each list is read under its own guard, so a list that cannot be
// read whole sets m_failure, keeps what it holds and lets reading go on from
// the current position with the next field.

#include <string>
#include <vector>

#include "kpxapi/InRequest.h"
#include "kpxapi/PUXDomainLastUpdateDate.h"

namespace KPXAPI {
namespace KPXClientIn {

class RecordListRequest : public Request {
public:
    const std::string& get_service() const { return m_service; }
    bool get_failure() const { return m_failure; }
    int32_t get_KPX_job_id() const { return m_KPX_job_id; }

    std::string m_service;
    int32_t m_KPX_job_id = 0;
    // Not on the wire: a record list could not be read whole.
    bool m_failure = false;

protected:
    RecordListRequest(int32_t correlation_id, t_msgtype type, bool reply_expected)
        : Request(correlation_id, type, reply_expected) {}

    // A list of records counted in 64 bits. The count is bounded by the bytes
    // that remain.
    void pack_pairs(std::string& bytes, msgpos_t& pos, std::vector<PUXDomainPair>& list,
                    bool write);
    void pack_dated(std::string& bytes, msgpos_t& pos, std::vector<PUXDomainLastUpdateDate>& list,
                    bool write, const MsgVer& version);
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
