#pragma once

// A remote call: target, method and parameters as texts.

#include <string>

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class RPCRequest : public Request {
public:
    explicit RPCRequest(int32_t correlation_id);
    RPCRequest(from_wire_t, const std::string& bytes);

    void dump() override;

    std::string m_target;
    std::string m_method;
    std::string m_params;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
