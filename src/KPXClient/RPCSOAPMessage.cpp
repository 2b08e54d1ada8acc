/*
 * Handles QDT's "RPCInvoke" request. Parsing reads the Invoke element's attributes and child
 * elements into members, then decides from the target/method pair whether write access is needed.
 * validate checks the fields and, when asked, the pair. execute maps the uppercased pair to a
 * reorg, rebuild or closing-run request sent to the handler, or to an immediate notifications
 * send. A handler's reply then becomes an InvokeReply envelope or a fault.
 */
#include "src/KPXClient/RPCSOAPMessage.h"

#include <strings.h>
#include <utility>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kpxapi/ClosingRunRequest.h"
#include "kpxapi/CreateReorgRequest.h"
#include "kpxapi/InReply.h"
#include "kpxapi/RebuildDBRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// One pool whose block size is this class's size.
ObjectPool RPCSOAPMessage::s_pool(sizeof(RPCSOAPMessage));

namespace {

// Handles ASCII letters only, without regard to locale.
void upper(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

}  // namespace

RPCSOAPMessage::RPCSOAPMessage(ClientCore& client, ServiceHandler* handler)
    : GenericSOAPMessage("RPCSOAPMessage", client, handler) {}

RPCSOAPMessage::RPCSOAPMessage(std::string log_name, ClientCore& client, ServiceHandler* handler)
    : GenericSOAPMessage(std::move(log_name), client, handler) {
    // Only this constructor adds LIVE, STANDBY and READY to the allowed states; the two-argument
    // one leaves the set as the base builds it.
    m_allowed_states.insert(KPXClient::LIVE);
    m_allowed_states.insert(KPXClient::STANDBY);
    m_allowed_states.insert(KPXClient::READY);
}

std::int64_t RPCSOAPMessage::parse_date_time(const char* text) {
    return local_time_from_text(text, 0);
}

// ---- Parsing.

void RPCSOAPMessage::parse_body(const pugi::xml_node& body) {
    // Only an Invoke child of the body is read.
    static const ElementRow<RPCSOAPMessage> kBody[] = {
        {"Invoke", parse_invoke},
    };
    dispatch_elements(*this, body, kBody);
    // What the pair does decides whether the peer needs write access.
    std::string target = m_target;
    std::string method = m_method;
    // The copies are uppercased, so the members keep QDT's spelling for validate's messages.
    upper(target);
    upper(method);
    std::int32_t closing_run_action = 0;
    const Action action = action_of(target, method, closing_run_action);
    // Only a rebuild query and the closing-run VIEW (action 3) merely read. For example, target
    // "MarketRuleRouter" with method "ovtRebuildQuery" clears the flag, while an unknown pair,
    // matching neither, still requires write access.
    const bool reads_only =
        action == REBUILD_QUERY || (action == CLOSING_RUN && closing_run_action == 3);
    m_write_access_required = !reads_only;
}

void RPCSOAPMessage::parse_invoke(RPCSOAPMessage& m, const pugi::xml_node& element) {
    static const AttributeRow<RPCSOAPMessage> kAttributes[] = {
        {"job", parse_job},
        {"handler", parse_handler},
        {"hostname", parse_hostname},
        {"target", parse_target},
        {"method", parse_method},
        {"reset_seqno", parse_reset_seqno},
        {"reb_constituents", parse_reb_constituents},
        {"service", parse_service},
        {"rebuild_from", parse_rebuild_from},
        {"recon_type", parse_recon_type},
        {"inactive_since", parse_inactive_since},
        {"recon_trigger", parse_recon_trigger},
    };
    static const ElementRow<RPCSOAPMessage> kElements[] = {
        {"Throttle", parse_throttle},
        {"Speed", parse_speed},
        {"PUX", parse_pux},
        {"DOMAIN", parse_domain},
    };
    // Attributes are read first, then child elements.
    dispatch_attributes(m, element, kAttributes);
    dispatch_elements(m, element, kElements);
}

void RPCSOAPMessage::parse_job(RPCSOAPMessage& m, const char* value) {
    // atoi gives 0 for text that is not a number.
    m.m_job = std::atoi(value);
}

void RPCSOAPMessage::parse_handler(RPCSOAPMessage& m, const char* value) {
    parse_handler_attribute(m, value);
}

void RPCSOAPMessage::parse_hostname(RPCSOAPMessage& m, const char* value) {
    parse_hostname_attribute(m, value);
}

void RPCSOAPMessage::parse_target(RPCSOAPMessage& m, const char* value) {
    m.m_target = value;
}

void RPCSOAPMessage::parse_method(RPCSOAPMessage& m, const char* value) {
    m.m_method = value;
}

void RPCSOAPMessage::parse_reset_seqno(RPCSOAPMessage& m, const char* value) {
    // The given flag tells an absent attribute from a false one; execute copies the value only
    // when it was given.
    m.m_reset_seqno_given = true;
    m.m_reset_seqno = is_true(value);
}

void RPCSOAPMessage::parse_reb_constituents(RPCSOAPMessage& m, const char* value) {
    m.m_reb_constituents_given = true;
    std::vector<std::string> pieces;
    tokenize(value, ", ", pieces);
    for (const std::string& piece : pieces) {
        // Each piece is cut to 16 bits, so 70000 becomes 4464.
        m.m_reb_constituents.push_back(static_cast<std::uint16_t>(std::atoi(piece.c_str())));
    }
}

void RPCSOAPMessage::parse_service(RPCSOAPMessage& m, const char* value) {
    m.m_service = value;
}

void RPCSOAPMessage::parse_rebuild_from(RPCSOAPMessage& m, const char* value) {
    m.m_rebuild_from = parse_date_time(value);
}

void RPCSOAPMessage::parse_recon_type(RPCSOAPMessage& m, const char* value) {
    // The match ignores case: full gives 0, partial 1, and any other text 2.
    m.m_recon_type = strcasecmp(value, "full") == 0 ? 0 : strcasecmp(value, "partial") == 0 ? 1 : 2;
}

void RPCSOAPMessage::parse_inactive_since(RPCSOAPMessage& m, const char* value) {
    m.m_inactive_since = parse_date_time(value);
}

void RPCSOAPMessage::parse_recon_trigger(RPCSOAPMessage& m, const char* value) {
    // The match ignores case: auto gives 1, manual 2, and any other text 0.
    m.m_recon_trigger = strcasecmp(value, "auto") == 0     ? 1
                        : strcasecmp(value, "manual") == 0 ? 2
                                                           : 0;
}

void RPCSOAPMessage::parse_throttle(RPCSOAPMessage& m, const pugi::xml_node& element) {
    // Kept as text: validate checks it and execute converts it.
    m.m_throttle_text = element.child_value();
}

void RPCSOAPMessage::parse_speed(RPCSOAPMessage& m, const pugi::xml_node& element) {
    m.m_speed = element.child_value();
}

void RPCSOAPMessage::parse_pux(RPCSOAPMessage& m, const pugi::xml_node& element) {
    m.m_pux = element.child_value();
}

void RPCSOAPMessage::parse_domain(RPCSOAPMessage& m, const pugi::xml_node& element) {
    // Cut to 16 bits when placed in a closing-run request.
    m.m_domain = std::atoi(element.child_value());
}

// ---- Validation and work.

RPCSOAPMessage::Action RPCSOAPMessage::action_of(const std::string& target,
                                                 const std::string& method,
                                                 std::int32_t& closing_run_action) {
    // Matches exact uppercase text, so callers uppercase target and method first.
    if (target == "MARKETRULEROUTER") {
        if (method == "CREATEREORGSTART")
            return REORG_START;
        if (method == "CREATEREORGFINISH")
            return REORG_FINISH;
        if (method == "CREATEREORCANCEL")
            return REORG_CANCEL;
        if (method == "OVTREBUILDSTART")
            return REBUILD_START;
        if (method == "OVTREBUILDQUERY")
            return REBUILD_QUERY;
    } else if (target == "TASKSCHEDULER") {
        static const struct {
            const char* method;
            std::int32_t action;
        } kClosingRun[] = {{"INVOKE", 0}, {"REINVOKE", 1}, {"STOPCLOSINGRUN", 2},
                           {"VIEW", 3},   {"SUSPEND", 5},  {"RESUME", 4}};
        for (const auto& row : kClosingRun) {
            if (method == row.method) {
                // closing_run_action is written only for a TaskScheduler match; other results
                // leave it as the caller set it.
                closing_run_action = row.action;
                return CLOSING_RUN;
            }
        }
    } else if (target == "NOTIFICATIONMANAGER" && method == "SENDNOTIFICATIONS") {
        return SEND_NOTIFICATIONS;
    }
    // A known target with an unknown method, and any other target, end here.
    return UNKNOWN;
}

bool RPCSOAPMessage::validate(std::string& reason) {
    if (!GenericSOAPMessage::validate(reason)) {
        return false;
    }
    // Uppercased in place before the check, so "fast" or "Slow" pass and execute compares
    // uppercase.
    upper(m_speed);
    if (m_target.empty()) {
        reason = "RPC target attribute not specified";
    } else if (m_method.empty()) {
        reason = "RPC method attribute not specified";
    } else if (!m_speed.empty() && m_speed != "SLOW" && m_speed != "FAST") {
        reason = "Speed tag has data, but not equal to FAST or SLOW";
    } else if (!m_throttle_text.empty() && std::atoi(m_throttle_text.c_str()) == 0) {
        reason = "Throttle tag has data, but not a valid value";
    } else if (m_check_pair) {
        // Answered now, rather than left waiting for the job clean-up.
        std::string target = m_target;
        std::string method = m_method;
        upper(target);
        upper(method);
        std::int32_t closing_run_action = 0;
        if (action_of(target, method, closing_run_action) == UNKNOWN) {
            // The reason names the pair as QDT spelled it.
            reason = "RPC target " + m_target + " has no method " + m_method;
        }
    }
    // Valid only when no check wrote a reason.
    return reason.empty();
}

void RPCSOAPMessage::send_request(const std::shared_ptr<KPXAPI::KPXClientOut::Request>& request,
                                  std::int32_t job) {
    m_request = request;
    // The request's own id is this message's job id; this field carries the job attribute QDT
    // sent.
    request->m_KPX_job_id = job;
    request->set_expected_state(m_expected_state);
    // The request goes to the handler named in the message.
    m_client.sendMessage(m_handler, request);
}

void RPCSOAPMessage::execute() {
    using namespace KPXAPI::KPXClientOut;  // NOLINT: the request classes
    if (!m_throttle_text.empty()) {
        // Without a Throttle element the member keeps its initial value.
        m_throttle = std::atoi(m_throttle_text.c_str());
    }
    if (!m_speed.empty()) {
        // Without a Speed element m_fast keeps its initial value; validate lets only FAST or SLOW
        // reach this point.
        m_fast = m_speed == "FAST";
    }
    // From here on the members are uppercase; validation has already used QDT's spelling.
    upper(m_target);
    upper(m_method);
    const auto id = static_cast<std::int32_t>(get_job_id());
    std::int32_t closing_run_action = 0;
    switch (action_of(m_target, m_method, closing_run_action)) {
        case REORG_START:
        case REORG_FINISH:
        case REORG_CANCEL: {
            // Computed again only to choose the reorg kind: for example, CREATEREORGFINISH gives
            // REORG_FINISH.
            const Action action = action_of(m_target, m_method, closing_run_action);
            const KPXAPI::t_reorg_action reorg = action == REORG_START    ? KPXAPI::REORG_START
                                                 : action == REORG_FINISH ? KPXAPI::REORG_FINISH
                                                                          : KPXAPI::REORG_CANCEL;
            send_request(std::make_shared<CreateReorgRequest>(id, reorg, m_service, m_recon_type,
                                                              m_inactive_since, m_recon_trigger),
                         m_job);
            return;
        }
        case REBUILD_START:
        case REBUILD_QUERY: {
            const bool start = action_of(m_target, m_method, closing_run_action) == REBUILD_START;
            auto request = std::make_shared<RebuildDBRequest>(
                id, start ? KPXAPI::REBUILD_START : KPXAPI::REBUILD_QUERY,
                m_fast ? KPXAPI::REBUILD_FAST : KPXAPI::REBUILD_SLOW, m_throttle, m_service,
                m_rebuild_from);
            // Constituents and the sequence reset go only with a rebuild start, and only when
            // their attributes were given.
            if (start && m_reb_constituents_given) {
                request->s_reb_constituents = m_reb_constituents;
            }
            if (start && m_reset_seqno_given) {
                request->s_reset_seqno = m_reset_seqno;
            }
            send_request(request, m_job);
            return;
        }
        case CLOSING_RUN: {
            auto request = std::make_shared<ClosingRunRequest>(id, closing_run_action);
            request->m_closingRunPUX = m_pux;
            request->m_domain = static_cast<std::uint16_t>(m_domain);
            send_request(request, m_job);
            return;
        }
        case SEND_NOTIFICATIONS:
            // No request goes to the handler; the job is answered and ended at once.
            send_notifications();
            return;
        case UNKNOWN:
            break;
    }
    // validate refuses unknown pairs; nothing goes to the handler.
}

void RPCSOAPMessage::send_notifications() {
    m_client.send_notifications(m_handler);
    // The job QDT names is not ended here: a request may only end its own.
    write_soap_envelope_head();
    // An empty OperationResult with status 200 is the whole answer.
    write_text("<OperationResult/>", true);
    write_soap_envelope_tail();
    m_reply_status = 200;
    bool close_session = false;
    bool restart = false;
    // No reply message exists, so the base sees a null reply.
    KPXClientJob::process_reply(close_session, restart, nullptr, std::string());
    m_client.end_job(get_job_id(), false);
}

bool RPCSOAPMessage::process_reply(bool& close_session, bool& restart,
                                   const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                                   const std::string& handler_name) {
    const auto* answer = dynamic_cast<const KPXAPI::KPXClientIn::Reply*>(reply.get());
    if (answer == nullptr) {
        return false;  // not a reply: keep waiting
    }
    if (answer->m_result != KPXAPI::RESULT_SUCCESS) {
        // A failed result becomes a fault carrying the reply's result text and its escaped result
        // string.
        write_fault(answer->get_result_text(), "RPC Failed", escape_xml(answer->m_resultString));
    } else {
        write_soap_envelope_head();
        write_indent(2);
        write_text("<InvokeReply>", true);
        write_indent(3);
        // The result string is escaped so any text keeps the envelope well-formed.
        write_text(escape_xml(answer->m_resultString), true);
        write_indent(2);
        write_text("</InvokeReply>", true);
        write_soap_envelope_tail();
        m_reply_status = 200;
    }
    // Both branches then go through the base's reply handling with the real reply.
    return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
}

}  // namespace PLUV
