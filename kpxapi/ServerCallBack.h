#pragma once

#include <memory>
#include <string>

namespace KPXAPI {

namespace KPXClientIn {
class Message;
}

// What the API server reports to its owner (the client core).
class ServerCallBack {
public:
    // On the run thread, without the server's lock: every message of a
    // registered handler that is not a heartbeat.
    virtual void message_received(const std::string& handler,
                                  std::shared_ptr<KPXClientIn::Message> message) = 0;
    // On any thread, one call at a time: level 0 information, 1 warning,
    // 2 critical.
    virtual void log(const std::string& text, int level) = 0;
    // On the run thread, for every received message and at least every 3 s
    // while idle.
    virtual void receiving_thread_alive() = 0;
    // On the event thread, at least every 5 s.
    virtual void sending_thread_alive() = 0;
    // On either thread, under the server's lock, once a registered handler's
    // connection has ended and the handler is forgotten: a request sent to it
    // before this call will not be answered. Must not call the server back.
    virtual void handler_disconnected(const std::string& handler) {}

    // The server never deletes its callback.
    virtual ~ServerCallBack() = default;
};

}  // namespace KPXAPI
