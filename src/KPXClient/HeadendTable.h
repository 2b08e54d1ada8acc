#pragma once

#include <map>
#include <string>
#include <vector>

namespace KPXAPI {
namespace KPXClientIn {
class RegistrationRequestBase;
}
}  // namespace KPXAPI

namespace PLUV {

// One service of a registered handler, with its texts as reported.
struct Service {
    std::string names;
    std::string domains;
    std::string primary_filter;
    std::string secondary_filter;
};

// One registered handler.
struct Handler {
    std::string name;
    std::string schema_version;
    std::vector<Service> services;
    std::string mode;
    std::string status;
};

// This system (host name, IP address, port, head-end type) and every handler
// that registered since start-up, as "RegistrationInfo" reports them. The
// four system values are fixed by their first assignment; a handler that
// registers again replaces its entry wholesale. The reply text is built on
// demand and kept until the next update. Every text is escaped in the reply
// (handlers name their own services and filters). Client thread only.
class HeadendTable {
public:
    // Records one registration (single- or multi-service; any other message
    // leaves the handlers alone). The settings fill the system values while
    // they are empty; a port of 0 is reported as 25000.
    void update(const KPXAPI::KPXClientIn::RegistrationRequestBase& registration,
                const std::string& server_name, const std::string& server_ip, unsigned server_port);

    // The "RegistrationInfoReply" element, handlers in byte order of name.
    const std::string& build_registration_info_reply();

    const std::map<std::string, Handler>& handlers() const { return m_handlers; }
    const std::string& headend_type() const { return m_headend_type; }

private:
    std::string m_host_name;
    std::string m_ip_address;
    std::string m_port;
    std::string m_headend_type;
    std::map<std::string, Handler> m_handlers;
    std::string m_reply;
};

}  // namespace PLUV
