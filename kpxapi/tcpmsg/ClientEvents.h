#pragma once

#include <string>

namespace TCPMSG {

class Client;

// What a client reports to its owner; each callback returns true to make
// Client::run return. on_message and on_timeout run with the client's lock
// freed, the others under it. Reasons are those of ServerEvents.
class ClientEvents {
public:
    virtual ~ClientEvents() = default;

    virtual bool on_disconnect(Client* client, const std::string& reason) = 0;
    virtual bool on_message(Client* client, const std::string& message) = 0;
    virtual bool on_connect(Client* client) = 0;
    virtual bool on_timeout(Client* client) { return false; }
};

}  // namespace TCPMSG
