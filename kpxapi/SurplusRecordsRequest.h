#pragma once

// Records that a handler holds and the upstream system does not know. Built
// only from bytes.

#include <vector>

#include "kpxapi/RecordListRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

class SurplusRecordsRequest : public RecordListRequest {
public:
    SurplusRecordsRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    const std::vector<PUXDomainPair>& get_surplus_records() const { return m_surplus_records; }

    std::vector<PUXDomainPair> m_surplus_records;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
