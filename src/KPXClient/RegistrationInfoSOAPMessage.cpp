/*
 * Builds the whole SOAP reply in execute: a header with the escaped request id and session host,
 * then the head-end table text as the body. The reply is handed to the common reply path and the
 * job is ended inside the same call.
 */
#include "src/KPXClient/RegistrationInfoSOAPMessage.h"

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/HeadendTable.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/SOAPFault.h"

namespace PLUV {

ObjectPool RegistrationInfoSOAPMessage::s_pool(sizeof(RegistrationInfoSOAPMessage));

RegistrationInfoSOAPMessage::RegistrationInfoSOAPMessage(ClientCore& client,
                                                         ServiceHandler* handler)
    : GenericSOAPMessage("RegistrationInfoSOAPMessage", client, handler) {}

RegistrationInfoSOAPMessage::~RegistrationInfoSOAPMessage() = default;

void RegistrationInfoSOAPMessage::execute() {
    // The table text is appended as it stands, without escaping, so it has to be XML already.
    const std::string& table = HeadendTable::instance().build_registration_info_reply();
    using QOR_NAMESPACE::XmlEscaper;
    m_reply += kSoapEnvelopeStart;
    m_reply += "<soap:Header><id>";
    write_escaped(m_id, XmlEscaper::kNumericApostrophe);
    m_reply += "</id><hostname>";
    // With no session, the hostname element stays empty.
    if (get_session() != nullptr) {
        write_escaped(get_session()->get_host(), XmlEscaper::kNumericApostrophe);
    }
    m_reply += "</hostname><version>1</version></soap:Header><soap:Body>";
    m_reply += table;
    m_reply += "</soap:Body></soap:Envelope>";
    m_reply_status = 200;
    bool close_session = false;
    bool restart = false;
    // No handler message answers this job, so the reply path gets nullptr and an empty handler
    // name.
    KPXClientJob::process_reply(close_session, restart, nullptr, "");
    // Deletes this object: nothing may touch it afterwards.
    m_client.end_job(get_job_id(), false);
}

}  // namespace PLUV
