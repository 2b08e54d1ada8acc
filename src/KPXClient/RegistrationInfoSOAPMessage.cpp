#include "src/KPXClient/RegistrationInfoSOAPMessage.h"

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/HeadendTable.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

ObjectPool RegistrationInfoSOAPMessage::s_pool(sizeof(RegistrationInfoSOAPMessage));

RegistrationInfoSOAPMessage::RegistrationInfoSOAPMessage(ClientCore& client,
                                                         ServiceHandler* handler)
    : GenericSOAPMessage("RegistrationInfoSOAPMessage", client, handler) {}

RegistrationInfoSOAPMessage::~RegistrationInfoSOAPMessage() = default;

void RegistrationInfoSOAPMessage::execute() {
    const std::string& table = HeadendTable::instance().build_registration_info_reply();
    std::string id = m_id;
    xml_escape(id);
    std::string host = get_session() != nullptr ? get_session()->get_host() : std::string();
    xml_escape(host);
    m_reply << kSoapEnvelopeStart << "<soap:Header><id>" << id << "</id><hostname>" << host
            << "</hostname><version>1</version></soap:Header><soap:Body>" << table
            << "</soap:Body></soap:Envelope>";
    m_reply_status = 200;
    bool close_session = false;
    bool restart = false;
    KPXClientJob::process_reply(close_session, restart, nullptr, "");
    // Deletes this object: nothing may touch it afterwards.
    m_client.end_job(get_job_id(), false);
}

}  // namespace PLUV
