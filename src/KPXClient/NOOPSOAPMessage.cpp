/*
 * Handles the no-operation request by parsing its handler, hostname and type and accepting only
 * the loose and callback types. For callback it asks the client to post a callback for the job,
 * and the reply then yields a fixed completion result. A no_verify type parses but fails
 * validation, and any other type throws during parsing.
 */
#include "src/KPXClient/NOOPSOAPMessage.h"

#include <strings.h>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"

namespace PLUV {

NOOPSOAPMessage::NOOPSOAPMessage(ClientCore& client, ServiceHandler* handler)
    : GenericSOAPMessage("NOOPSOAPMessage", client, handler) {}

void NOOPSOAPMessage::parse_body(const pugi::xml_node& body) {
    static const ElementRow<NOOPSOAPMessage> kBody[] = {
        {"NoOperationRequest", parse_request},
    };
    dispatch_elements(*this, body, kBody);
}

void NOOPSOAPMessage::parse_request(NOOPSOAPMessage& m, const pugi::xml_node& element) {
    static const AttributeRow<NOOPSOAPMessage> kAttributes[] = {
        {"handler", parse_handler},
        {"hostname", parse_hostname},
        {"type", parse_type},
    };
    dispatch_attributes(m, element, kAttributes);
}

void NOOPSOAPMessage::parse_handler(NOOPSOAPMessage& m, const char* value) {
    parse_handler_attribute(m, value);
}

void NOOPSOAPMessage::parse_hostname(NOOPSOAPMessage& m, const char* value) {
    parse_hostname_attribute(m, value);
}

void NOOPSOAPMessage::parse_type(NOOPSOAPMessage& m, const char* value) {
    // Matches ignore case.
    if (strcasecmp(value, "no_verify") == 0) {
        m.m_operation_type = NO_VERIFY;
    } else if (strcasecmp(value, "loose") == 0) {
        m.m_operation_type = LOOSE;
    } else if (strcasecmp(value, "callback") == 0) {
        m.m_operation_type = CALLBACK;
    } else {
        throw SOAPMessageParseFailed(__FILE__, __LINE__, "Requested operation not supported");
    }
}

bool NOOPSOAPMessage::validate(std::string& reason) {
    if (!GenericSOAPMessage::validate(reason)) {
        return false;
    }
    // The reason is set before the check so it is ready when false is returned; on success it is
    // left holding this text.
    reason = "Validation failed";
    return m_operation_type == CALLBACK || m_operation_type == LOOSE;
}

void NOOPSOAPMessage::execute() {
    if (m_operation_type != CALLBACK) {
        return;  // loose: accepted, never answered
    }
    // When the client core is not a KPXClient, nothing is posted.
    if (auto* client = dynamic_cast<KPXClient*>(&m_client)) {
        client->post_callback(get_job_id());
    }
}

bool NOOPSOAPMessage::process_reply(bool& close_session, bool& restart,
                                    const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                                    const std::string& handler_name) {
    // The same text is written whatever the reply holds.
    write_reply("<NoOperationResult type=\"callback\">Complete</NoOperationResult>");
    return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
}

}  // namespace PLUV
