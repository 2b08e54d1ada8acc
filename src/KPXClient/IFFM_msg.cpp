#include "src/KPXClient/IFFM_msg.h"

#include "fieldtypes/BaseFieldType.h"
#include "src/KPXClient/XmlText.h"

namespace KPXMSG {

IFFM_msg::IFFM_msg(PLUV::ClientCore& client, const std::string& host_name,
                   const std::string& handler_name, const std::string& details)
    : UNSOLICITED_msg(client) {
    m_soap_action = "IFFM";
    write_body(host_name, handler_name, details);
}

IFFM_msg::~IFFM_msg() = default;

void IFFM_msg::write_body(const std::string& host_name, const std::string& handler_name,
                          const std::string& details) {
    using QOR_NAMESPACE::BaseFieldType;
    std::string body = "<ProcessFileMaintenance><FileMaintenance><HostName>";
    BaseFieldType::append_escaped(body, host_name);
    body += "</HostName><HandlerName>";
    BaseFieldType::append_escaped(body, handler_name);
    body += "</HandlerName><Details>";
    PLUV::append_cdata(body, details);
    body += "</Details></FileMaintenance></ProcessFileMaintenance>";
    write_soap_envelope_head();
    write_text(body, false);
    write_soap_envelope_tail();
}

}  // namespace KPXMSG
