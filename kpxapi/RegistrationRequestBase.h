#pragma once

// What every handler registration carries: the handler's name, state and
// mode, the kind of head end, the resubmission wish and the schema version,
// and the versions of the handler's components.
//
// Registrations always write every field, gated or not, whatever the version
// in use; reading applies the gates to the sender's version. The two forms
// order the common fields differently, so each packs them itself.

#include <string>
#include <vector>

#include "kpxapi/HeadendVersion.h"
#include "kpxapi/InRequest.h"
#include "kpxapi/serviceFilter.h"

namespace KPXAPI {
namespace KPXClientIn {

class RegistrationRequestBase : public Request {
public:
    void dump() override;
    std::string get_mode_string() const;
    std::string get_handler_type_string() const;

    std::string m_handler;
    t_mode m_mode = MODE_PRODUCTION;
    t_handler_type m_handlerType = HANDLER_BLV;
    bool m_resendKP = false;
    int64_t m_resendKPFrom = 0;  // seconds since 1970; -1 for no valid time
    t_state m_state = STATE_NOT_AVAILABLE;
    std::string m_schemaVersion;
    bool m_enable_migration = false;
    std::vector<HeadendVersion> m_headendVersions;

protected:
    RegistrationRequestBase(int32_t correlation_id, t_msgtype type)
        : Request(correlation_id, type, true) {}

    // True when a field of `gate` is written or read: writing always, reading
    // when the sender's version allows.
    bool carries(bool write, const MsgVer& gate, const MsgVer& peer_version) const;
    void pack_headend_versions(std::string& bytes, msgpos_t& pos, bool write,
                               const MsgVer& peer_version);
    // "headendVersions[i]: m_componentName: ..., m_versions: ..." run together.
    std::string headend_versions_text() const;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
