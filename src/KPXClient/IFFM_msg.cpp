/*
 * Writes the whole IFFM notice at construction. It sets the SOAP action, then hands the names and
 * details to the base's file-maintenance writer with an empty first argument.
 */
#include "src/KPXClient/IFFM_msg.h"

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
    write_file_maintenance(std::string(), host_name, handler_name, details);
}

}  // namespace KPXMSG
