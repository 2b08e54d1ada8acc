#include "src/KPXClient/HeadendTable.h"

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

namespace {

namespace In = KPXAPI::KPXClientIn;

std::string joined(const std::vector<std::uint16_t>& domains) {
    std::string out;
    for (const std::uint16_t domain : domains) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(domain);
    }
    return out;
}

std::string status_string(std::int32_t state) {
    return state == 1 ? "LIVE" : state == 2 ? "STANDBY" : "NOT_AVAILABLE";
}

void append(std::string& out, const char* open, const std::string& text, const char* close) {
    std::string escaped = text;
    xml_escape(escaped);
    out += open;
    out += escaped;
    out += close;
}

}  // namespace

HeadendTable& HeadendTable::instance() {
    static HeadendTable table;
    return table;
}

std::string HeadendTable::mode_string(std::int32_t mode) {
    return mode == 0 ? "PRODUCTION" : mode == 1 ? "STAGING" : "";
}

void HeadendTable::clear() {
    *this = HeadendTable();
}

void HeadendTable::update(const In::RegistrationRequestBase& request,
                          const std::string& server_name, const std::string& server_ip,
                          std::uint16_t server_port) {
    m_reply.clear();
    if (m_host_name.empty()) {
        m_host_name = server_name;
    }
    if (m_ip_address.empty()) {
        m_ip_address = server_ip;
    }
    if (m_port.empty()) {
        m_port = std::to_string(server_port);
    }
    if (m_headend_type.empty()) {
        m_headend_type = request.m_handlerType == 0   ? "BLV"
                         : request.m_handlerType == 1 ? "DQO"
                                                      : "";
    }
    Handler handler;
    handler.name = request.m_handler;
    handler.schema_version = request.m_schemaVersion;
    handler.mode = mode_string(request.m_mode);
    handler.status = status_string(request.m_state);
    if (const auto* single = dynamic_cast<const In::RegistrationRequest*>(&request)) {
        Service service;
        for (const std::string& name : single->m_service) {
            service.names += (service.names.empty() ? "" : " ") + name;
        }
        service.domains = joined(single->m_domain);
        service.primary_filter = single->m_filter;
        service.secondary_filter = single->m_dqoFilter;
        handler.services.push_back(service);
    } else if (const auto* multi =
                   dynamic_cast<const In::MultiServiceRegistrationRequest*>(&request)) {
        for (const In::serviceFilter& filter : multi->m_serviceFilters) {
            handler.services.push_back(Service{filter.m_service, joined(filter.m_domain),
                                               filter.m_filter, filter.m_dqoFilter});
        }
    } else {
        return;
    }
    m_handlers[handler.name] = handler;
}

const std::string& HeadendTable::build_registration_info_reply() {
    if (!m_reply.empty()) {
        return m_reply;
    }
    m_reply.reserve(4096);
    append(m_reply, "<RegistrationInfoReply><Headend><HostName>", m_host_name, "</HostName>");
    append(m_reply, "<IPAddress>", m_ip_address, "</IPAddress>");
    append(m_reply, "<Port>", m_port, "</Port>");
    append(m_reply, "<HeadendType>", m_headend_type, "</HeadendType><Handlers>");
    for (const auto& entry : m_handlers) {
        const Handler& handler = entry.second;
        append(m_reply, "<Handler><HandlerName>", handler.name, "</HandlerName>");
        append(m_reply, "<SchemaVersion>", handler.schema_version, "</SchemaVersion><Services>");
        for (const Service& service : handler.services) {
            append(m_reply, "<Service><Name>", service.names, "</Name>");
            append(m_reply, "<Domain>", service.domains, "</Domain>");
            append(m_reply, "<PrimaryFilter>", service.primary_filter, "</PrimaryFilter>");
            append(m_reply, "<SecondaryFilter>", service.secondary_filter,
                   "</SecondaryFilter></Service>");
        }
        append(m_reply, "</Services><Mode>", handler.mode, "</Mode>");
        append(m_reply, "<Status>", handler.status, "</Status></Handler>");
    }
    m_reply += "</Handlers></Headend></RegistrationInfoReply>";
    return m_reply;
}

}  // namespace PLUV
