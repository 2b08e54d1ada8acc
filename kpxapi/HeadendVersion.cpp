/*
 * Packs a component name, then its version text, in that order, the same for every peer version.
 */
#include "kpxapi/HeadendVersion.h"

namespace KPXAPI {
namespace KPXClientIn {

void HeadendVersion::serialise(std::string& bytes, msgpos_t& pos, bool write, const MsgVer&) {
    pack_string(bytes, pos, m_componentName, write);
    pack_string(bytes, pos, m_versions, write);
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
