#include "src/KPXClient/KPX_msg.h"

#include "src/KPXClient/KPXServerSession.h"

namespace KPXMSG {

KPX_msg::KPX_msg(PLUV::ClientCore& client, PLUV::ServiceHandler* handler)
    : PLUV::GenericSOAPMessage("KPX_msg", client, handler) {}

KPX_msg::~KPX_msg() = default;

void KPX_msg::send(PLUV::KPXServerSession* session) {
    if (session == nullptr) {
        return;
    }
    PLUV::KPXServerSession::HeaderMap headers;
    headers["Content-Type"] = "text/xml; charset=utf-8";
    headers["Host"] = m_host;
    headers["SOAPAction"] = m_soap_action;
    session->send_request("/KPX/HttpServer", std::move(headers), &m_reply);
}

bool KPX_msg::process_message(const char*, std::uint32_t) {
    return true;
}

}  // namespace KPXMSG
