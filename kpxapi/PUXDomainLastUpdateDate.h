#pragma once

// A record key with the date of its last update ("YYYY-MM-DD").

#include <string>

#include "kpxapi/PUXDomainPair.h"

namespace KPXAPI {

struct PUXDomainLastUpdateDate : PUXDomainPair {
    std::string m_lastup_date_date;
};

// Wire form: 16-bit domain, the PUX as text, then the date as text only when
// `version` is at least MSG_VER_1_5_4_1. Reading below that gate sets the date
// to "0000-00-00".
void pack_pux_domain_last_update_date(std::string& bytes, msgpos_t& pos,
                                      PUXDomainLastUpdateDate& record, bool write,
                                      const MsgVer& version);

}  // namespace KPXAPI
