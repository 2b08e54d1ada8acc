#include "src/KPXClient/Vehicle_Maintenance_Notification2_msg.h"

#include <exception>
#include <utility>

#include "kpxapi/OutReply.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/KPXClient.h"

namespace KPXMSG {

Vehicle_Maintenance_Notification2_msg::Vehicle_Maintenance_Notification2_msg(
    PLUV::ClientCore& client, const std::string& handler, std::shared_ptr<Request> request)
    : KPX_msg(client, nullptr), m_handler_name(handler), m_vmn_request(std::move(request)) {
    m_soap_action = "Vehicle_Maintenance_Notification";
}

Vehicle_Maintenance_Notification2_msg::~Vehicle_Maintenance_Notification2_msg() = default;

void Vehicle_Maintenance_Notification2_msg::write_body(PLUV::ClientCore& client) {
    const std::string leading =
        "<Target>" + std::to_string(static_cast<std::int32_t>(m_vmn_request->m_vmtarget)) +
        "</Target><Type>" + std::to_string(static_cast<std::int32_t>(m_vmn_request->m_vmtype)) +
        "</Type>";
    write_file_maintenance(leading, client.get_server_name(), m_handler_name,
                           PLUV::KPXClient::instrument_to_xml(m_vmn_request->s_fields));
}

void Vehicle_Maintenance_Notification2_msg::process(PLUV::ClientCore& client, bool answer_wanted) {
    PLUV::KPXServerSession* session = client.get_web_service_session(true);
    if (session != nullptr) {
        write_body(client);
    }
    const auto reply = std::make_shared<KPXAPI::KPXClientOut::VehicleMaintenanceNotification2Reply>(
        m_vmn_request->m_correlation_id);
    const char* const kind = "VehicleMaintenanceNotification2";
    if (send_answering_later(client, session, m_handler_name, reply, kind, m_vmn_request->m_service,
                             answer_wanted) ||
        !answer_wanted) {
        return;
    }
    try {
        answer_handler(client, m_handler_name, reply, true, kind, m_vmn_request->m_service);
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90501, this,
                    "Exception caught in Vehicle_Maintenance_Notification2_msg::process()"
                        << ", exception type: " << PLUV::exception_type(e)
                        << ", details: " << e.what());
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90501, this,
                    "Vehicle_Maintenance_Notification2_msg::process exception caught");
    }
}

}  // namespace KPXMSG
