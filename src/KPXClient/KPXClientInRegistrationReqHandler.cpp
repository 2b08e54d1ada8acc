/*
 * Turns a handler's registration request into a RegisterHeadend SOAP message and posts it to the
 * web service. handle serialises the request and, for a new registration, builds an ORR record
 * whose id becomes the job id; otherwise the caller's job id is used. The envelope is assembled in
 * m_text by build_register_headend, which picks the single-service or multi-service body, with
 * append_updates_since and append_common_tail adding the shared elements. The same text goes to
 * the primary session and, when present, the DR session, after which a new record is queued and
 * the handler's state is recorded.
 */
#include "src/KPXClient/KPXClientInRegistrationReqHandler.h"

#include <ctime>
#include <memory>

#include "fieldtypes/BaseFieldType.h"
#include "kpxapi/InMessage.h"
#include "kpxapi/MessageTexts.h"
#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXServerSession.h"
#include "src/KPXClient/ORR.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/XmlText.h"

namespace PLUV {

namespace {

using KPXAPI::KPXClientIn::MultiServiceRegistrationRequest;
using KPXAPI::KPXClientIn::RegistrationRequest;
using KPXAPI::KPXClientIn::RegistrationRequestBase;

// Unrecognised states, like unrecognised modes and handler types below, are written as NOT_SET
// rather than rejected.
const char* state_text(KPXAPI::t_state state) {
    switch (state) {
        case KPXAPI::STATE_LIVE:
            return "LIVE";
        case KPXAPI::STATE_STANDBY:
            return "STANDBY";
        case KPXAPI::STATE_NOT_AVAILABLE:
            return "NOT_AVAILABLE";
        default:
            return "NOT_SET";
    }
}

const char* mode_text(KPXAPI::t_mode mode) {
    switch (mode) {
        case KPXAPI::MODE_PRODUCTION:
            return "Production";
        case KPXAPI::MODE_STAGING:
            return "Staging";
        default:
            return "NOT_SET";
    }
}

const char* handler_type_text(KPXAPI::t_handler_type type) {
    switch (type) {
        case KPXAPI::HANDLER_BLV:
            return "BLV";
        case KPXAPI::HANDLER_DQO:
            return "DQO";
        default:
            return "NOT_SET";
    }
}

const char* flag_text(bool flag) {
    return flag ? "true" : "false";
}

// Builds a space-separated decimal list: {1, 20} gives "1 20", and an empty vector adds nothing,
// leaving an empty Domain element.
void append_domains(std::string& out, const std::vector<std::uint16_t>& domains) {
    for (std::size_t i = 0; i < domains.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += std::to_string(domains[i]);
    }
}

}  // namespace

KPXClientInRegistrationReqHandler::KPXClientInRegistrationReqHandler(
    ClientCore& client, RegistrationRequestBase* request)
    : KPXClientInMsgHandler(client, "KPXClientInRegistrationReqHandler"), m_request(request) {}

std::string KPXClientInRegistrationReqHandler::format_version(const KPXAPI::MsgVer& version) {
    return std::to_string(version.major_number()) + "." + std::to_string(version.minor_number()) +
           "." + std::to_string(version.patch_number()) + "." +
           std::to_string(version.build_number());
}

// Request- and client-supplied strings go through BaseFieldType::append_escaped before entering
// m_text; fixed tags and generated numbers are appended directly.
void KPXClientInRegistrationReqHandler::append_escaped(const std::string& text) {
    QOR_NAMESPACE::BaseFieldType::append_escaped(m_text, text);
}

void KPXClientInRegistrationReqHandler::handle(bool new_registration, std::uint64_t job_id) {
    std::string packed;
    KPXAPI::msgpos_t position = 0;
    // The request is serialised even for a re-registration, though only a new ORR record uses the
    // packed bytes.
    m_request->serialise(packed, position, true, KPXAPI::CURRENT_MSG_VER);

    std::unique_ptr<ORR> record;
    // The record is held by the unique_ptr until queue_ORR takes it, so an exception before that
    // point deletes it.
    if (new_registration) {
        record.reset(new ORR(m_request->m_handler,
                             static_cast<std::uint32_t>(m_request->m_correlation_id), packed));
        record->set_solicited(m_request->m_reply_expected);
        m_job_id = record->get_orr_id();
    } else {
        m_job_id = job_id;
    }

    // m_text is a member, so it is cleared before building; otherwise a second envelope would be
    // appended to earlier text.
    m_text.clear();
    m_text += kSoapEnvelopeStart;
    m_text += "<soap:Header><job_id>";
    m_text += std::to_string(m_job_id);
    m_text += "</job_id><hostname>";
    append_escaped(m_client.get_server_name());
    m_text += "</hostname><handler>";
    append_escaped(m_request->m_handler);
    m_text += "</handler><version>1</version></soap:Header><soap:Body>";
    build_register_headend();
    m_text += "</soap:Body></soap:Envelope>";

    // A failed post is logged by its session; the record's time-out resends.
    post_register_headend(m_client.get_web_service_session(true));
    // The DR session receives an identical copy of the finished message.
    if (m_client.has_dr_web_service()) {
        post_register_headend(m_client.get_web_service_session(false));
    }

    // Queueing and the headend table update happen only after the posts, and only for new
    // registrations, while set_handler_state runs in every case.
    if (record) {
        m_client.queue_ORR(record.release());
        m_client.update_headend_table(*m_request);
    }
    m_client.set_handler_state(m_request->m_handler, m_request->m_state);
}

// A null session sends nothing and returns false. The header map is built on each call because it
// is moved into send_request.
bool KPXClientInRegistrationReqHandler::post_register_headend(KPXServerSession* session) {
    if (session == nullptr) {
        return false;
    }
    KPXServerSession::HeaderMap headers;
    headers["Content-Type"] = "text/xml; charset=utf-8";
    headers["Host"] = "KPX";
    headers["SOAPAction"] = "RegisterHeadend";
    return session->send_request("/KPX/HttpServer", std::move(headers), m_text.data(),
                                 static_cast<std::uint32_t>(m_text.size()));
}

// Dispatches on m_msgtype, and any other type leaves the soap:Body empty. The static_casts rely on
// m_msgtype matching the object's real type.
void KPXClientInRegistrationReqHandler::build_register_headend() {
    if (m_request->m_msgtype == KPXAPI::KPXClientIn::REGISTRATION_REQ) {
        build_single(static_cast<const RegistrationRequest&>(*m_request));
    } else if (m_request->m_msgtype == KPXAPI::KPXClientIn::MULTISERVICE_REGISTRATION_REQ) {
        build_multi(static_cast<const MultiServiceRegistrationRequest&>(*m_request));
    }
}

// In the single-service layout the filters, KLO filter and space-separated service names sit
// inside a Handler element, with address and type after it; the multi-service form repeats one
// Service element per filter entry instead.
void KPXClientInRegistrationReqHandler::build_single(const RegistrationRequest& request) {
    m_text += "<RegisterHeadend><Headend><HostName>";
    append_escaped(m_client.get_server_name());
    m_text += "</HostName><Handlers><Handler><HandlerName>";
    append_escaped(request.m_handler);
    m_text += "</HandlerName><InstrumentFilter><PrimaryFilter>";
    append_escaped(request.m_filter);
    m_text += "</PrimaryFilter><SecondaryFilter>";
    append_escaped(request.m_dqoFilter);
    m_text += "</SecondaryFilter></InstrumentFilter><Status>";
    m_text += state_text(request.m_state);
    m_text += "</Status><Mode>";
    m_text += mode_text(request.m_mode);
    m_text += "</Mode><KLOFilter>";
    m_text += KPXAPI::klo_filter_to_string(request.m_klofilter);
    m_text += "</KLOFilter><Service>";
    // Each service name is escaped on its own, and the names are joined with single spaces, so a
    // and b give "a b".
    for (std::size_t i = 0; i < request.m_service.size(); ++i) {
        if (i > 0) {
            m_text += ' ';
        }
        append_escaped(request.m_service[i]);
    }
    m_text += "</Service><Domain>";
    append_domains(m_text, request.m_domain);
    m_text += "</Domain><ResubmitAllKP>";
    m_text += flag_text(request.m_resendKP);
    m_text += "</ResubmitAllKP>";
    append_updates_since();
    m_text += "<SchemaVersion>";
    append_escaped(request.m_schemaVersion);
    m_text += "</SchemaVersion></Handler></Handlers><IPAddress>";
    append_escaped(m_client.get_server_ip());
    m_text += "</IPAddress><Port>";
    m_text += std::to_string(m_client.get_server_port());
    m_text += "</Port><HeadendType>";
    m_text += handler_type_text(request.m_handlerType);
    m_text += "</HeadendType>";
    append_common_tail();
}

void KPXClientInRegistrationReqHandler::build_multi(
    const MultiServiceRegistrationRequest& request) {
    m_text += "<RegisterHeadend><Headend><HostName>";
    append_escaped(m_client.get_server_name());
    m_text += "</HostName><HandlerName>";
    append_escaped(request.m_handler);
    m_text += "</HandlerName><Status>";
    m_text += state_text(request.m_state);
    m_text += "</Status><Mode>";
    m_text += mode_text(request.m_mode);
    m_text += "</Mode><IPAddress>";
    append_escaped(m_client.get_server_ip());
    m_text += "</IPAddress><Port>";
    m_text += std::to_string(m_client.get_server_port());
    m_text += "</Port><HeadendType>";
    m_text += handler_type_text(request.m_handlerType);
    m_text += "</HeadendType><ResubmitAllKP>";
    m_text += flag_text(request.m_resendKP);
    m_text += "</ResubmitAllKP>";
    append_updates_since();
    m_text += "<SchemaVersion>";
    append_escaped(request.m_schemaVersion);
    m_text += "</SchemaVersion><Services>";
    for (const auto& service : request.m_serviceFilters) {
        m_text += "<Service><Name>";
        append_escaped(service.m_service);
        m_text += "</Name><Domain>";
        append_domains(m_text, service.m_domain);
        m_text += "</Domain><PrimaryFilter>";
        append_escaped(service.m_filter);
        m_text += "</PrimaryFilter><SecondaryFilter>";
        append_escaped(service.m_dqoFilter);
        m_text += "</SecondaryFilter><KLOFilter>";
        m_text += KPXAPI::klo_filter_to_string(service.m_kloFilter);
        m_text += "</KLOFilter></Service>";
    }
    m_text += "</Services>";
    append_common_tail();
}

void KPXClientInRegistrationReqHandler::append_updates_since() {
    const std::int64_t since = m_request->m_resendKPFrom;
    // Zero means no start time was given, so the element is omitted without a warning.
    if (since == 0) {
        return;
    }
    // Handlers send -1 when they have no valid time: no time is converted
    // from such a value, and the element is left out.
    std::tm utc{};
    const std::time_t seconds = static_cast<std::time_t>(since);
    char text[80];
    // The time is converted as UTC through gmtime_r: 86400 gives "1970-01-02 00:00:00". A negative
    // value, a failed conversion or a zero strftime result is logged, and the element is left out.
    if (since < 0 || gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc) == 0) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "Registration of handler " << m_request->m_handler << " gives the time "
                                               << since << ", UpdatesSince left out");
        return;
    }
    m_text += "<UpdatesSince>";
    m_text += text;
    m_text += "</UpdatesSince>";
}

// Closes the Headend and RegisterHeadend elements opened by build_single or build_multi, so it
// must be the last body step of either.
void KPXClientInRegistrationReqHandler::append_common_tail() {
    m_text += "<EnableCompression>";
    m_text += flag_text(m_client.is_compression_enabled());
    m_text += "</EnableCompression><EnableMigration>";
    m_text += flag_text(m_request->m_enable_migration);
    m_text += "</EnableMigration><KPXClientVersion>";
    m_text += format_version(KPXAPI::CURRENT_MSG_VER);
    m_text += "</KPXClientVersion><KPXAPIClientVersion>";
    // KPXClientVersion is this client's compiled message version, and KPXAPIClientVersion is the
    // version carried by the request itself.
    m_text += format_version(m_request->get_version());
    m_text += "</KPXAPIClientVersion>";
    // HeadendVersions is written only when the request lists component versions, and each entry
    // becomes an element named after its component.
    if (!m_request->m_headendVersions.empty()) {
        m_text += "<HeadendVersions>";
        for (const auto& entry : m_request->m_headendVersions) {
            // Component names become element names, so they go through xml_element_name; a changed
            // name is logged but still used, and only the version text is escaped.
            const std::string name = xml_element_name(entry.m_componentName);
            if (name != entry.m_componentName) {
                ONX_LOG_WRN(m_log_handle, 0, this,
                            "Handler " << m_request->m_handler << " names the component \""
                                       << entry.m_componentName
                                       << "\", which is not an XML name; written as " << name);
            }
            m_text += '<';
            m_text += name;
            m_text += '>';
            append_escaped(entry.m_versions);
            m_text += "</";
            m_text += name;
            m_text += '>';
        }
        m_text += "</HeadendVersions>";
    }
    m_text += "</Headend></RegisterHeadend>";
}

}  // namespace PLUV
