/*
 * Packs one service entry of a registration field by field, in the same order for writing and
 * reading. An entry read from an older peer leaves m_kloFilter at whatever it held.
 */
#include "kpxapi/serviceFilter.h"

namespace KPXAPI {
namespace KPXClientIn {

void serviceFilter::serialise(std::string& bytes, msgpos_t& pos, bool write,
                              const MsgVer& version) {
    pack_string(bytes, pos, m_service, write);
    pack_string(bytes, pos, m_filter, write);
    pack_string(bytes, pos, m_dqoFilter, write);
    pack_ushort_vector(bytes, pos, m_domain, write);
    if (write || version >= MSG_VER_1_8_0_0) {
        pack_value(bytes, pos, m_kloFilter, write);
    }
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
