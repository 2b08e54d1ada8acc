#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace KPXAPI {
class KPXAPIServer;
namespace KPXClientOut {
class Message;
}
}  // namespace KPXAPI

namespace PLUV {

// The way worker threads answer handlers: the client's API server, shared
// with every worker that may still reply. The client makes one when it
// creates the API server and calls detach() before deleting the server; a
// worker that finishes later finds no handler connected and touches nothing.
// All operations may be called from any thread.
class HandlerReplyChannel {
public:
    enum SendResult { SENT, NOT_CONNECTED, SEND_FAILED };

    explicit HandlerReplyChannel(KPXAPI::KPXAPIServer* server) : m_server(server) {}
    HandlerReplyChannel(const HandlerReplyChannel&) = delete;
    HandlerReplyChannel& operator=(const HandlerReplyChannel&) = delete;

    // Sends the message when the handler is connected. A send that is in
    // progress when detach() is called finishes first.
    SendResult send(const std::string& handler,
                    std::shared_ptr<KPXAPI::KPXClientOut::Message> message);

    // From now on every send reports NOT_CONNECTED.
    void detach();

private:
    std::mutex m_mutex;
    KPXAPI::KPXAPIServer* m_server;
};

}  // namespace PLUV
