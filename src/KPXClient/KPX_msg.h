#pragma once

#include <functional>
#include <memory>
#include <string>

#include "src/KPXClient/GenericSOAPMessage.h"

namespace KPXAPI {
namespace KPXClientOut {
class Reply;
}
}  // namespace KPXAPI

namespace PLUV {
class KPXServerSession;
}

namespace KPXMSG {

// Base of the notifications the process posts to QDT's web service on its
// own initiative. The subclass writes the SOAP text into the reply text and
// sets its SOAPAction; send posts that text to "/KPX/HttpServer" with the
// headers Content-Type, Host ("KPX") and SOAPAction, in that order.
//
// A message lives for one post: the client core builds it, sends it and
// deletes it. It takes a job id but never enters the job map and is never
// started; what must know the web service's answer goes with the post as an
// outcome that outlives the message. Client thread only.
class KPX_msg : public PLUV::GenericSOAPMessage {
public:
    // handler: the answering service handler, or null.
    KPX_msg(PLUV::ClientCore& client, PLUV::ServiceHandler* handler);
    ~KPX_msg() override;

    // Posts the text on the session; nothing for a null session. A post
    // that does not fit the session's send buffer is dropped by the session
    // with its warning; it is not retried. False when nothing was posted.
    // outcome: told once whether the web service answered the post
    // (KPXServerSession::Outcome); only when the post was made.
    bool send(PLUV::KPXServerSession* session,
              std::function<void(bool answered)> outcome = nullptr);
    // send, with a warning naming the handler when nothing could be posted
    // (no session, or the session refused the post).
    bool send_logged(PLUV::KPXServerSession* session, const std::string& handler,
                     std::function<void(bool answered)> outcome = nullptr);

    // The warning of a notification that was not posted: "Notification " +
    // action + " of handler " + handler + " not posted: " + why.
    static void log_not_posted(const ONX::LogHandle& log, const void* object,
                               const std::string& action, const std::string& handler,
                               const char* why);

    // A posted message is never run as a request: there is nothing to
    // parse, and nothing is written.
    bool process_message(const char* body, std::uint32_t length) override;

    const std::string& get_soap_action() const { return m_soap_action; }
    const std::string& get_host() const { return m_host; }

protected:
    // Writes the whole post of a file-maintenance notice: the envelope head,
    // <ProcessFileMaintenance><FileMaintenance>, `leading` as it is (markup
    // the caller built), <HostName/>, <HandlerName/> (both escaped),
    // <Details> with details in CDATA sections that no "]]>" ends early,
    // and the closing tags and envelope tail, without line breaks.
    void write_file_maintenance(const std::string& leading, const std::string& host_name,
                                const std::string& handler_name, const std::string& details);

    // Answers a notification's handler: result 0 and "<kind> request
    // processing succeeded. Handler:<handler> Service:<service>", or result 1
    // and the same with "failed"; no reply expected back.
    static void answer_handler(PLUV::ClientCore& client, const std::string& handler,
                               const std::shared_ptr<KPXAPI::KPXClientOut::Reply>& reply,
                               bool failed, const char* kind, const std::string& service);
    // send_logged; when answer_wanted and the post was made, the handler is
    // answered through answer_handler from the post's outcome ("succeeded"
    // only once the web service accepted it). False when nothing was
    // posted: the caller then answers "failed" itself.
    bool send_answering_later(PLUV::ClientCore& client, PLUV::KPXServerSession* session,
                              const std::string& handler,
                              const std::shared_ptr<KPXAPI::KPXClientOut::Reply>& reply,
                              const char* kind, const std::string& service, bool answer_wanted);

    std::string m_soap_action;
    std::string m_host = "KPX";
};

}  // namespace KPXMSG
