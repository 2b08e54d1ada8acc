/*
 * Builds the unsolicited "OTFC" post for a handler's file-maintenance report, writing its whole
 * body at construction from host, handler and details.
 */
#include "src/KPXClient/OTFC_msg.h"

namespace KPXMSG {

OTFC_msg::OTFC_msg(PLUV::ClientCore& client, const std::string& /*type*/,
                   const std::string& host_name, const std::string& handler_name,
                   const std::string& details)
    : UNSOLICITED_msg(client) {
    m_soap_action = "OTFC";
    write_body(host_name, handler_name, details);
}

OTFC_msg::~OTFC_msg() = default;

void OTFC_msg::write_body(const std::string& host_name, const std::string& handler_name,
                          const std::string& details) {
    // The first field is left empty; the constructor's type never reaches the body.
    write_file_maintenance(std::string(), host_name, handler_name, details);
}

}  // namespace KPXMSG
