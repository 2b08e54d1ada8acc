/*
 * Handles a SOAP state enquiry for one handler. parse_body hands the StateEnquiry element's
 * attributes to static parsers that fill the id, hostname, handler and category. execute sends a
 * StateEnquiryRequest carrying the job id and category. process_reply turns the answer into a
 * StateReply envelope and may record the handler's state in the client core.
 */
#include "src/KPXClient/StateEnquirySOAPMessage.h"

#include <cstdlib>

#include "kpxapi/StateEnquiryReply.h"
#include "kpxapi/StateEnquiryRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// The pool's block size is sizeof this class; the class-level operator new draws instances from
// this pool.
ObjectPool StateEnquirySOAPMessage::s_pool(sizeof(StateEnquirySOAPMessage));

StateEnquirySOAPMessage::StateEnquirySOAPMessage(ClientCore& client, ServiceHandler* handler)
    : RPCSOAPMessage("StateEnquirySOAPMessage", client, handler) {
    // So that the inherited validation finds both set.
    m_target = "ControlComponent";
    m_method = "StateEnquiry";
    m_check_pair = false;
}

void StateEnquirySOAPMessage::parse_body(const pugi::xml_node& body) {
    static const ElementRow<StateEnquirySOAPMessage> kBody[] = {
        {"StateEnquiry", parse_enquiry},
    };
    dispatch_elements(*this, body, kBody);
    // Set after dispatch, so the enquiry ends up not requiring write access whatever the attribute
    // parsers did.
    m_write_access_required = false;
}

void StateEnquirySOAPMessage::parse_enquiry(StateEnquirySOAPMessage& m,
                                            const pugi::xml_node& element) {
    static const AttributeRow<StateEnquirySOAPMessage> kAttributes[] = {
        {"id", parse_id},
        {"hostname", parse_hostname},
        {"handler", parse_handler},
        {"category", parse_category},
    };
    dispatch_attributes(m, element, kAttributes);
}

void StateEnquirySOAPMessage::parse_id(StateEnquirySOAPMessage& m, const char* value) {
    // atoi gives 0 without leading digits; the id also stays 0 when the attribute is absent.
    m.m_enquiry_id = std::atoi(value);
}

void StateEnquirySOAPMessage::parse_hostname(StateEnquirySOAPMessage& m, const char* value) {
    parse_hostname_attribute(m, value);
}

void StateEnquirySOAPMessage::parse_handler(StateEnquirySOAPMessage& m, const char* value) {
    parse_handler_attribute(m, value);
}

void StateEnquirySOAPMessage::parse_category(StateEnquirySOAPMessage& m, const char* value) {
    m.m_category = value;
    // Any other category is only stored; the default UNKNOWN stays when the attribute is missing.
    if (m.m_category != "PR") {
        return;
    }
    // Only once the primary web service is reachable again.
    auto* client = dynamic_cast<KPXClient*>(&m.m_client);
    // The clear is logged only when the client core is a KPXClient and it reports the primary
    // reachable again; any other ClientCore skips it.
    if (client != nullptr && client->primary_reachable_again()) {
        ONX_LOG_CLR(m.m_log_handle, 90201, &m, "Server connection recovered");
    }
}

void StateEnquirySOAPMessage::execute() {
    auto request = std::make_shared<KPXAPI::KPXClientOut::StateEnquiryRequest>(
        static_cast<std::int32_t>(get_job_id()));
    request->set_category(m_category);
    send_request(request, m_enquiry_id);
}

bool StateEnquirySOAPMessage::process_reply(
    bool& close_session, bool& restart, const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
    const std::string& handler_name) {
    const auto* answer = dynamic_cast<const KPXAPI::KPXClientIn::Reply*>(reply.get());
    if (answer == nullptr) {
        return false;  // not a reply: keep waiting
    }
    if (answer->m_result != KPXAPI::RESULT_SUCCESS) {
        write_fault(answer->get_result_text(), "State enquiry failed",
                    escape_xml(answer->m_resultString));
        // The fault body is written first, then the base class finishes the job as it does for a
        // success.
        return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
    }
    const auto* state = dynamic_cast<const KPXAPI::KPXClientIn::StateEnquiryReply*>(answer);
    // A success that is not a StateEnquiryReply reads as 0. Example: 1 gives LIVE and is recorded,
    // 2 gives STANDBY and is recorded, 0 or 3 give STANDBY without touching the handler state.
    const std::int32_t value = state != nullptr ? state->m_state : 0;
    write_soap_envelope_head(QOR_NAMESPACE::XmlEscaper::kNamedApostrophe, true);
    m_reply += "<StateReply>";
    m_reply += value == 1 ? "LIVE" : "STANDBY";
    m_reply += "</StateReply></soap:Body></soap:Envelope>";
    m_reply_status = 200;
    if (value == 1 || value == 2) {
        m_client.set_handler_state(m_handler, value);
    }
    return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
}

}  // namespace PLUV
