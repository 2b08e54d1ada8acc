#pragma once

// A registration with a separate filter and domain list for each service.

#include <string>
#include <vector>

#include "kpxapi/RegistrationRequestBase.h"

namespace KPXAPI {
namespace KPXClientIn {

class MultiServiceRegistrationRequest : public RegistrationRequestBase {
public:
    explicit MultiServiceRegistrationRequest(int32_t correlation_id);
    MultiServiceRegistrationRequest(from_wire_t, const std::string& bytes);

    void dump() override;

    std::vector<serviceFilter> m_serviceFilters;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
