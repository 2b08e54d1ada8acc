#include "src/KPXClient/HandlerReplyChannel.h"

#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/OutMessage.h"

namespace PLUV {

HandlerReplyChannel::SendResult HandlerReplyChannel::send(
    const std::string& handler, std::shared_ptr<KPXAPI::KPXClientOut::Message> message) {
    // Both calls only queue work for the server's event thread, so holding
    // the lock across them keeps detach() short.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_server == nullptr || !m_server->is_handler_connected(handler)) {
        return NOT_CONNECTED;
    }
    return m_server->send_message(handler, std::move(message)) ? SENT : SEND_FAILED;
}

void HandlerReplyChannel::detach() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_server = nullptr;
}

}  // namespace PLUV
