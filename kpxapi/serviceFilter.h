#pragma once

// One service of a multi-service registration: its filters and domains.

#include <cstdint>
#include <string>
#include <vector>

#include "kpxapi/MessageTypes.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/Packing.h"

namespace KPXAPI {
namespace KPXClientIn {

struct serviceFilter {
    std::string m_service;
    std::string m_filter;
    std::string m_dqoFilter;
    std::vector<uint16_t> m_domain;
    t_klo_filter m_kloFilter = FILTERNONE;

    // Three empty texts and an empty domain list.
    static constexpr size_t kMinWireSize = 4 * 4;

    // Texts, domains, then m_kloFilter: always written; read only when
    // `version` is at least MSG_VER_1_8_0_0.
    void serialise(std::string& bytes, msgpos_t& pos, bool write, const MsgVer& version);
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
