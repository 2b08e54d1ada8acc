#include "src/KPXClient/RegistrationInfoSOAPMessage.h"

#include <memory>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

ObjectPool RegistrationInfoSOAPMessage::s_pool(sizeof(RegistrationInfoSOAPMessage));

RegistrationInfoSOAPMessage::RegistrationInfoSOAPMessage(ClientCore& client,
                                                         ServiceHandler* handler)
    : GenericSOAPMessage("RegistrationInfoSOAPMessage", client, handler) {}

void RegistrationInfoSOAPMessage::execute() {
    auto* client = dynamic_cast<KPXClient*>(&m_client);
    const std::string host = get_session() != nullptr ? get_session()->get_host() : std::string();
    m_reply << kSoapEnvelopeStart << "<soap:Header><id>" << escape_xml(m_id) << "</id><hostname>"
            << escape_xml(host) << "</hostname><version>1</version></soap:Header><soap:Body>";
    if (client != nullptr) {
        m_reply << client->headend_table().build_registration_info_reply();
    }
    m_reply << "</soap:Body></soap:Envelope>";
    m_reply_status = 200;
    bool close_session = false;
    bool restart = false;
    KPXClientJob::process_reply(close_session, restart, nullptr, std::string());
    m_client.end_job(get_job_id(), false);
}

}  // namespace PLUV
