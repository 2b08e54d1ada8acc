/*
 * Routes QDT's SOAP posts to message classes registered by action in a vector, searched in
 * registration order. handle_post builds the message, hands it the session and runs it. A complete
 * message's reply is written at once and the message deleted; an incomplete one stays with its
 * job, and send_response later writes its reply on the stored session. GET requests are always
 * answered 404.
 */
#include "src/KPXClient/QDTSOAPServiceHandler.h"

#include <memory>

#include "fieldtypes/XmlEscaper.h"

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/SOAPFault.h"

namespace PLUV {

const char* const QDTSOAPServiceHandler::kActions[7] = {
    "RecordRequest", "UtilityMessage", "NoOperationRequest", "RPCInvoke",
    "SnapRequest",   "StateEnquiry",   "RegistrationInfo"};

const char* const QDTSOAPServiceHandler::kFaultHeader = "      <version>1</version>\n";

namespace {

using QOR_NAMESPACE::XmlEscaper;

const char kFaultString[] = "Unable to route SOAP message request via QDTSOAPServiceHandler";

}  // namespace

QDTSOAPServiceHandler::QDTSOAPServiceHandler(ClientCore& client)
    : ServiceHandler("/QDTKPService"), m_client(client) {}

// A repeated action replaces the factory in place, keeping its position in the search order.
void QDTSOAPServiceHandler::register_message(const std::string& action, MessageFactory factory) {
    for (Row& row : m_rows) {
        if (row.action == action) {
            row.factory = std::move(factory);
            return;
        }
    }
    m_rows.push_back({action, std::move(factory)});
}

bool QDTSOAPServiceHandler::fault(KPXClientSession& session, const std::string& code,
                                  const std::string& details) {
    const std::string text = build_soap_fault(code, kFaultString, details, kFaultHeader);
    // Faults go out with HTTP status 500.
    session.http_request_complete(500, text.data(), static_cast<std::uint32_t>(text.size()));
    return true;
}

std::string QDTSOAPServiceHandler::unknown_action_fault(const std::string& action) {
    // The echo ends at the action's first control byte.
    std::string details = "No message processor exists that can handle a SOAPAction of '";
    XmlEscaper::append(details, action, XmlEscaper::kNamedApostropheCut);
    details += "'";
    return build_soap_fault("soap:Client.UnknownSOAPAction", kFaultString, details, kFaultHeader);
}

bool QDTSOAPServiceHandler::handle_post(KPXClientSession& session, std::uint32_t& job_id) {
    const HttpHeader& header = session.get_http_header();
    const std::string* action = header.find("SOAPAction");
    if (action == nullptr) {
        return fault(session, "soap:Client.MissingSOAPAction",
                     "The required SOAPAction header was missing from the HTTP request");
    }
    const Row* row = nullptr;
    for (const Row& r : m_rows) {
        if (r.action == *action) {
            row = &r;
            break;
        }
    }
    // The heartbeat is sent for every post that has a SOAPAction, known or not, but not for one
    // without it.
    m_client.cif_heartbeat();
    if (row == nullptr) {
        const std::string text = unknown_action_fault(*action);
        session.http_request_complete(500, text.data(), static_cast<std::uint32_t>(text.size()));
        return true;
    }
    // The factory's object is owned here until the job map takes it; a message that finishes at
    // once is deleted below.
    GenericSOAPMessage* message = row->factory(m_client, this);
    message->set_session(&session);
    // Set before processing so the caller has the id even when the job stays open.
    job_id = message->get_job_id();
    bool complete = false;
    try {
        complete = message->process_message(header.body,
                                            static_cast<std::uint32_t>(header.content_length));
    } catch (...) {
        // Unless the job map owns it now, nobody else will delete it.
        if (m_client.find_job(job_id) != message) {
            delete message;
        }
        throw;
    }
    if (!complete) {
        // The job goes on and its reply is written later through send_response, so the message is
        // not deleted here.
        return false;
    }
    std::uint16_t status = 0;
    const std::string& reply = message->get_reply(status);
    // The reply is written before the message is deleted.
    session.http_request_complete(status, reply);
    delete message;
    return true;
}

bool QDTSOAPServiceHandler::handle_get(KPXClientSession& session, std::uint32_t& /*job_id*/) {
    session.http_request_complete(404, nullptr, 0);
    return true;
}

bool QDTSOAPServiceHandler::send_response(KPXClientJob* job) {
    auto* message = dynamic_cast<GenericSOAPMessage*>(job);
    // Jobs that are not SOAP messages, or that have no session, get no reply here.
    if (message == nullptr || message->get_session() == nullptr) {
        return false;
    }
    std::uint16_t status = 0;
    const std::string& reply = message->get_reply(status);
    return message->get_session()->http_request_complete(status, reply);
}

}  // namespace PLUV
