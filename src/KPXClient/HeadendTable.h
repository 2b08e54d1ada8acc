#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace KPXAPI {
namespace KPXClientIn {
class RegistrationRequestBase;
}
}  // namespace KPXAPI

namespace PLUV {

// This system (host name, address, port, head-end type) and every handler
// that has registered since start-up, as "RegistrationInfo" reports them.
// Host, address, port and type are fixed by their first assignment; a
// handler's entry is replaced whole by its next registration. The reply text
// is cached until the next update. Every text is escaped when written
// (handler names and filters come from the handlers). Client thread only.
class HeadendTable {
public:
    struct Service {
        std::string names;
        std::string domains;
        std::string primary_filter;
        std::string secondary_filter;
    };
    struct Handler {
        std::string name;
        std::string schema_version;
        std::list<Service> services;
        std::string mode;
        std::string status;
    };

    // The process-wide table.
    static HeadendTable& instance();

    // Records a new registration (single- or multi-service form; any other
    // type adds no handler).
    void update(const KPXAPI::KPXClientIn::RegistrationRequestBase& request,
                const std::string& server_name, const std::string& server_ip,
                std::uint16_t server_port);
    // "<RegistrationInfoReply>...</RegistrationInfoReply>", handlers in
    // ascending byte order of their names.
    const std::string& build_registration_info_reply();

    const std::map<std::string, Handler>& handlers() const { return m_handlers; }
    // Forgets everything (for a fresh table in tests).
    void clear();

    // m_mode 0 "PRODUCTION", 1 "STAGING", else "".
    static std::string mode_string(std::int32_t mode);

private:
    std::string m_host_name;
    std::string m_ip_address;
    std::string m_port;
    std::string m_headend_type;
    std::map<std::string, Handler> m_handlers;
    std::string m_reply;
};

}  // namespace PLUV
