#include "src/KPXClient/NOOPSOAPMessage.h"

#include <cctype>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"

namespace PLUV {

namespace {

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

NOOPSOAPMessage::NOOPSOAPMessage(ClientCore& client, ServiceHandler* handler)
    : GenericSOAPMessage("NOOPSOAPMessage", client, handler) {}

NOOPSOAPMessage::~NOOPSOAPMessage() = default;

void NOOPSOAPMessage::parse_body(const pugi::xml_node& body) {
    static const ElementRow<NOOPSOAPMessage> kBody[] = {
        {"NoOperationRequest", parse_request},
    };
    dispatch_elements(*this, body, kBody);
}

void NOOPSOAPMessage::parse_request(NOOPSOAPMessage& m, const pugi::xml_node& element) {
    static const AttributeRow<NOOPSOAPMessage> kAttributes[] = {
        {"handler", [](NOOPSOAPMessage& n, const char* v) { parse_handler_attribute(n, v); }},
        {"hostname", [](NOOPSOAPMessage& n, const char* v) { parse_hostname_attribute(n, v); }},
        {"type", parse_type},
    };
    dispatch_attributes(m, element, kAttributes);
}

void NOOPSOAPMessage::parse_type(NOOPSOAPMessage& m, const char* value) {
    if (same_ignoring_case(value, "no_verify")) {
        m.m_operation_type = NO_VERIFY;
    } else if (same_ignoring_case(value, "loose")) {
        m.m_operation_type = LOOSE;
    } else if (same_ignoring_case(value, "callback")) {
        m.m_operation_type = CALLBACK;
    } else {
        throw SOAPMessageParseFailed(__FILE__, __LINE__, "Requested operation not supported");
    }
}

bool NOOPSOAPMessage::validate(std::string& reason) {
    if (!GenericSOAPMessage::validate(reason)) {
        return false;
    }
    reason = "Validation failed";
    return m_operation_type == CALLBACK || m_operation_type == LOOSE;
}

void NOOPSOAPMessage::execute() {
    if (m_operation_type == CALLBACK) {
        m_client.call_back(get_job_id());
    }
}

bool NOOPSOAPMessage::process_reply(bool& close_session, bool& restart,
                                    const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                                    const std::string& handler_name) {
    write_reply("<NoOperationResult type=\"callback\">Complete</NoOperationResult>");
    return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
}

}  // namespace PLUV
