#pragma once

// A registration naming one filter and one list of domains for a list of
// services.

#include <string>
#include <vector>

#include "kpxapi/RegistrationRequestBase.h"

namespace KPXAPI {
namespace KPXClientIn {

class RegistrationRequest : public RegistrationRequestBase {
public:
    explicit RegistrationRequest(int32_t correlation_id);
    RegistrationRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_klo_filter_string() const;

    std::vector<std::string> m_service;
    std::string m_filter;
    std::string m_dqoFilter;
    std::vector<uint16_t> m_domain;
    t_klo_filter m_klofilter = FILTERNONE;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
