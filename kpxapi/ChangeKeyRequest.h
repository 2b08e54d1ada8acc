/*
 * Holds the key type and the new key as public fields, sent after the utility header; the
 * from_wire constructor fills them from a received body.
 */
#pragma once

// Gives one record a new key.

#include <string>

#include "kpxapi/UtilityRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class ChangeKeyRequest : public UtilityRequest {
public:
    explicit ChangeKeyRequest(int32_t correlation_id);
    ChangeKeyRequest(from_wire_t, const std::string& bytes);

    void dump() override;

    char s_key_type = 'R';
    std::string s_key;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
