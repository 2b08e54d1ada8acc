/*
 * Declares the reconciliation result request. Its three record lists are moved in at construction
 * and exposed both as public members and through const getters.
 */
#pragma once

// The outcome of a reconciliation: records dropped, created and inactive
// since a date.

#include <vector>

#include "kpxapi/RecordListRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

class ReconResultsRequest : public RecordListRequest {
public:
    // The lists are taken by value and moved into the members, so a caller passing rvalues avoids
    // a copy. The service and job id go to the base class fields.
    ReconResultsRequest(int32_t correlation_id, std::vector<PUXDomainPair> dropped,
                        std::vector<PUXDomainPair> created,
                        std::vector<PUXDomainLastUpdateDate> inactive_dated,
                        const std::string& service, int32_t job_id);
    ReconResultsRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    const std::vector<PUXDomainPair>& get_Dropped_records() const { return m_Dropped_records; }
    const std::vector<PUXDomainPair>& get_Created_records() const { return m_Created_records; }
    const std::vector<PUXDomainLastUpdateDate>& get_Inactive_dated_records() const {
        return m_Inactive_dated_records;
    }

    std::vector<PUXDomainPair> m_Dropped_records;
    std::vector<PUXDomainPair> m_Created_records;
    std::vector<PUXDomainLastUpdateDate> m_Inactive_dated_records;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
