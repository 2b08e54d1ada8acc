#pragma once

// The version of one component of a registering handler.

#include <string>

#include "kpxapi/MsgVer.h"
#include "kpxapi/Packing.h"

namespace KPXAPI {
namespace KPXClientIn {

struct HeadendVersion {
    std::string m_componentName;
    std::string m_versions;

    static constexpr size_t kMinWireSize = 2 * 4;

    // Two texts; no gate.
    void serialise(std::string& bytes, msgpos_t& pos, bool write, const MsgVer& version);
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
