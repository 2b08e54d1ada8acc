/*
 * Packs a record key, domain then PUX text, and the dated form that adds the last-update text
 * after the same key.
 */
#include "kpxapi/PUXDomainPair.h"

#include "kpxapi/PUXDomainLastUpdateDate.h"

namespace KPXAPI {

void pack_pux_domain_pair(std::string& bytes, msgpos_t& pos, PUXDomainPair& pair, bool write) {
    pack_value(bytes, pos, pair.m_domain, write);
    pack_string(bytes, pos, pair.m_pux, write);
}

void pack_pux_domain_last_update_date(std::string& bytes, msgpos_t& pos,
                                      PUXDomainLastUpdateDate& record, bool write,
                                      const MsgVer& version) {
    pack_pux_domain_pair(bytes, pos, record, write);
    // Writing below the gate puts no date on the wire and leaves the record's date as it was.
    if (version >= MSG_VER_1_5_4_1) {
        pack_string(bytes, pos, record.m_lastup_date_date, write);
    } else if (!write) {
        record.m_lastup_date_date = "0000-00-00";
    }
}

}  // namespace KPXAPI
