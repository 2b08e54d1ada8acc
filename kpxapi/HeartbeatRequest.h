#pragma once

// A handler's heartbeat: its name. The first one makes a connection a known
// handler, and its header gives the handler's protocol version.

#include <string>

#include "kpxapi/InRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

class HeartbeatRequest : public Request {
public:
    // Correlation 0, reply expected.
    explicit HeartbeatRequest(const std::string& handler);
    HeartbeatRequest(from_wire_t, const std::string& bytes);

    void dump() override;

    std::string m_handler;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
