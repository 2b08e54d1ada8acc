/*
 * Posts notification text on a web-service session and reports the outcome to the notifying
 * handler. send builds the headers and hands the reply text and an outcome to the session.
 * send_logged wraps that outcome so an unanswered post is warned about before the caller's outcome
 * runs, and warns itself when nothing was posted. send_answering_later supplies, when an answer is
 * wanted, an outcome that answers the handler only once the web service has or has not answered.
 * write_file_maintenance fills the reply text, so it must run before send.
 */
#include "src/KPXClient/KPX_msg.h"

#include "fieldtypes/XmlEscaper.h"
#include "kpxapi/OutReply.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXServerSession.h"

namespace KPXMSG {

KPX_msg::KPX_msg(PLUV::ClientCore& client, PLUV::ServiceHandler* handler)
    : PLUV::GenericSOAPMessage("KPX_msg", client, handler) {}

KPX_msg::~KPX_msg() = default;

bool KPX_msg::send(PLUV::KPXServerSession* session, std::function<void(bool answered)> outcome) {
    if (session == nullptr) {
        return false;
    }
    PLUV::KPXServerSession::HeaderMap headers;
    headers["Content-Type"] = "text/xml; charset=utf-8";
    headers["Host"] = m_host;
    headers["SOAPAction"] = m_soap_action;
    // The outcome moves into the session, so the session alone decides whether it runs. The result
    // is whether the session took the post.
    return session->send_text_request("/KPX/HttpServer", std::move(headers), m_reply,
                                      std::move(outcome));
}

bool KPX_msg::send_logged(PLUV::KPXServerSession* session, const std::string& handler,
                          std::function<void(bool answered)> outcome) {
    // A post the web service never accepts is logged when that is known.
    const ONX::LogHandle log = m_log_handle;
    auto told = [log, action = m_soap_action, handler,
                 outcome = std::move(outcome)](bool answered) {
        if (!answered) {
            ONX_LOG_WRN(log, 0, nullptr,
                        "Notification " << action << " of handler " << handler
                                        << " not delivered: the web service did not accept it");
        }
        // The outcome may be empty: the default nullptr, or send_answering_later without an answer
        // wanted.
        if (outcome) {
            outcome(answered);
        }
    };
    const bool posted = send(session, std::move(told));
    // When nothing was posted, told never runs. This warning names why: a null session gives "...
    // not posted: no web-service session".
    if (!posted) {
        log_not_posted(
            m_log_handle, this, m_soap_action, handler,
            session == nullptr ? "no web-service session" : "the web-service session refused it");
    }
    return posted;
}

void KPX_msg::log_not_posted(const ONX::LogHandle& log, const void* object,
                             const std::string& action, const std::string& handler,
                             const char* why) {
    ONX_LOG_WRN(log, 0, object,
                "Notification " << action << " of handler " << handler << " not posted: " << why);
}

void KPX_msg::answer_handler(PLUV::ClientCore& client, const std::string& handler,
                             const std::shared_ptr<KPXAPI::KPXClientOut::Reply>& reply, bool failed,
                             const char* kind, const std::string& service) {
    reply->m_result = failed ? KPXAPI::RESULT_FAILED : KPXAPI::RESULT_SUCCESS;
    reply->m_resultString = std::string(kind) +
                            (failed ? " request processing failed. Handler:"
                                    : " request processing succeeded. Handler:") +
                            handler + " Service:" + service;
    reply->m_reply_expected = false;
    // The caller's reply object itself is filled in and sent.
    client.sendMessage(handler, reply);
}

bool KPX_msg::send_answering_later(PLUV::ClientCore& client, PLUV::KPXServerSession* session,
                                   const std::string& handler,
                                   const std::shared_ptr<KPXAPI::KPXClientOut::Reply>& reply,
                                   const char* kind, const std::string& service,
                                   bool answer_wanted) {
    std::function<void(bool)> outcome;
    if (answer_wanted) {
        // Accepting the bytes is not delivery: the answer waits for the
        // web service's own.
        PLUV::ClientCore* core = &client;
        outcome = [core, handler, reply, kind, service](bool answered) {
            // An unanswered post answers the handler with failed, result RESULT_FAILED.
            answer_handler(*core, handler, reply, !answered, kind, service);
        };
    }
    return send_logged(session, handler, std::move(outcome));
}

void KPX_msg::write_file_maintenance(const std::string& leading, const std::string& host_name,
                                     const std::string& handler_name, const std::string& details) {
    using QOR_NAMESPACE::XmlEscaper;
    // Clears the reply first so text from an earlier write is not posted with this one.
    clear_reply();
    write_soap_envelope_head();
    write_text("<ProcessFileMaintenance><FileMaintenance>", false);
    write_text(leading, false);
    write_text("<HostName>", false);
    write_escaped(host_name, XmlEscaper::kFieldText);
    write_text("</HostName><HandlerName>", false);
    write_escaped(handler_name, XmlEscaper::kFieldText);
    write_text("</HandlerName><Details>", false);
    // Details go in as CDATA, not escaped like the host and handler names.
    XmlEscaper::append_cdata(m_reply, details);
    write_text("</Details></FileMaintenance></ProcessFileMaintenance>", false);
    write_soap_envelope_tail();
}

// Nothing to parse, and true so the message is not treated as failed.
bool KPX_msg::process_message(const char*, std::uint32_t) {
    return true;
}

}  // namespace KPXMSG
