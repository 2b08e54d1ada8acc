#pragma once

#include <string>

namespace TCPMSG {

class Connection;
class Server;

// What a server reports to its owner. Every callback returns true to make
// Server::run return (it may be called again). on_message runs with the
// server lock freed; the others run under it and may call the server again.
class ServerEvents {
public:
    virtual ~ServerEvents() = default;

    // A connection was accepted and added.
    virtual bool on_connect(Server* server, Connection* connection) = 0;
    // A connection ended: "" for an orderly end (a notice either way),
    // "Remote host closed socket cleanly, but was unexpected", or the text of
    // the error (Exception::to_string). The connection is removed right after.
    virtual bool on_disconnect(Server* server, Connection* connection,
                               const std::string& reason) = 0;
    // A received message (never the disconnect notice). The connection stays
    // valid for the call even if another thread removes it meanwhile.
    virtual bool on_message(Server* server, Connection* connection, const std::string& message) = 0;
    // The wait passed its time-out without an event.
    virtual bool on_timeout(Server* server) { return false; }
};

}  // namespace TCPMSG
