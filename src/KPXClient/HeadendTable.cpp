/*
 * Keeps the system values and each registered handler's services, filled from registration
 * messages, and renders them as escaped XML for the registration-info reply. update copies one
 * registration into a Handler entry keyed by name and drops the cached reply text;
 * build_registration_info_reply rebuilds that text on its next call and serves it unchanged until
 * the next update.
 */
#include "src/KPXClient/HeadendTable.h"

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

namespace {

// Space-separated decimal text of each domain, in list order: {3, 7} gives "3 7", an empty list an
// empty text.
template <class List>
std::string join_domains(const List& domains) {
    std::string out;
    for (const auto domain : domains) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(domain);
    }
    return out;
}

// Any value other than 1 or 2 reports NOT_AVAILABLE.
std::string state_text(int state) {
    switch (state) {
        case 1:
            return "LIVE";
        case 2:
            return "STANDBY";
        default:
            return "NOT_AVAILABLE";
    }
}

// Only the text is escaped; name must already be a valid element name.
void append_element(std::string& out, const char* name, const std::string& text) {
    out += '<';
    out += name;
    out += '>';
    out += escape_xml(text);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace

void HeadendTable::update(const KPXAPI::KPXClientIn::RegistrationRequestBase& registration,
                          const std::string& server_name, const std::string& server_ip,
                          unsigned server_port) {
    using KPXAPI::KPXClientIn::MultiServiceRegistrationRequest;
    using KPXAPI::KPXClientIn::RegistrationRequest;
    // Dropped before the kind check, so even a message of another kind empties the cached reply,
    // which is then rebuilt on demand.
    m_reply.clear();
    if (m_host_name.empty()) {
        m_host_name = server_name;
    }
    if (m_ip_address.empty()) {
        m_ip_address = server_ip;
    }
    if (m_port.empty()) {
        // A port of 0 or above 65535 is reported as 25000; 8080 gives "8080".
        m_port = server_port != 0 && server_port <= 0xFFFF ? std::to_string(server_port) : "25000";
    }
    if (m_headend_type.empty()) {
        // Handler types other than 0 and 1 leave the type empty, so a later registration may still
        // set it.
        if (registration.m_handlerType == 0) {
            m_headend_type = "BLV";
        } else if (registration.m_handlerType == 1) {
            m_headend_type = "DQO";
        }
    }
    Handler handler;
    handler.name = registration.m_handler;
    handler.schema_version = registration.m_schemaVersion;
    handler.mode = registration.get_mode_string();
    handler.status = state_text(registration.m_state);
    // A single-service registration becomes one Service whose names are all its service names
    // joined by blanks.
    if (const auto* single = dynamic_cast<const RegistrationRequest*>(&registration)) {
        Service service;
        for (const std::string& name : single->m_service) {
            if (!service.names.empty()) {
                service.names += ' ';
            }
            service.names += name;
        }
        service.domains = join_domains(single->m_domain);
        service.primary_filter = single->m_filter;
        service.secondary_filter = single->m_dqoFilter;
        handler.services.push_back(std::move(service));
    } else if (const auto* multi =
                   dynamic_cast<const MultiServiceRegistrationRequest*>(&registration)) {
        // A multi-service registration gives one Service per entry, in entry order.
        for (const auto& entry : multi->m_serviceFilters) {
            Service service;
            service.names = entry.m_service;
            service.domains = join_domains(entry.m_domain);
            service.primary_filter = entry.m_filter;
            service.secondary_filter = entry.m_dqoFilter;
            handler.services.push_back(std::move(service));
        }
    } else {
        // Neither kind: no handler entry is touched.
        return;
    }
    // Replaces any earlier entry of the same name, services included.
    m_handlers[handler.name] = std::move(handler);
}

const std::string& HeadendTable::build_registration_info_reply() {
    // Empty means stale: a built reply always holds its enclosing tags, so it is never empty.
    if (!m_reply.empty()) {
        return m_reply;
    }
    m_reply.reserve(4096);
    m_reply += "<RegistrationInfoReply><Headend>";
    append_element(m_reply, "HostName", m_host_name);
    append_element(m_reply, "IPAddress", m_ip_address);
    append_element(m_reply, "Port", m_port);
    append_element(m_reply, "HeadendType", m_headend_type);
    m_reply += "<Handlers>";
    // The map orders handlers by name, so the output does not depend on registration order.
    for (const auto& entry : m_handlers) {
        const Handler& handler = entry.second;
        m_reply += "<Handler>";
        append_element(m_reply, "HandlerName", handler.name);
        append_element(m_reply, "SchemaVersion", handler.schema_version);
        m_reply += "<Services>";
        for (const Service& service : handler.services) {
            m_reply += "<Service>";
            append_element(m_reply, "Name", service.names);
            append_element(m_reply, "Domain", service.domains);
            append_element(m_reply, "PrimaryFilter", service.primary_filter);
            append_element(m_reply, "SecondaryFilter", service.secondary_filter);
            m_reply += "</Service>";
        }
        m_reply += "</Services>";
        append_element(m_reply, "Mode", handler.mode);
        append_element(m_reply, "Status", handler.status);
        m_reply += "</Handler>";
    }
    m_reply += "</Handlers></Headend></RegistrationInfoReply>";
    return m_reply;
}

}  // namespace PLUV
