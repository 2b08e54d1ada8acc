#pragma once

#include <cstdint>
#include <string>

#include "framework/TCPMessageConsumer.h"

namespace PLUV {

// The queued writer of one configuration console connection, with the
// console's reply lines (each ends with CR LF). Every send returns false when
// the connection can take no more from this client: it was reported
// DISCONNECTED, or the replies waiting for a client that does not read went
// over the byte limit (the writer logs ERR 10541). The caller then drops
// this client; the component and the other clients are not affected.
class ConfigurationClientConsumer : public ONX::TCPMessageConsumer {
public:
    ConfigurationClientConsumer(ONX::TCPConnection* connection, std::uint32_t byte_limit);
    ~ConfigurationClientConsumer() override;

    bool send_text(const std::string& text);
    // "qdt heartbeat"
    bool send_heartbeat();
    // prefix, a blank unless the prefix is empty, "(" reason ")"
    bool send_error(const std::string& prefix, const std::string& reason);
    bool send_logon_success(const std::string& user);
    bool send_logon_failure(const std::string& user, const std::string& reason);
    bool send_logoff_reply();
};

}  // namespace PLUV
