#include "src/KPXClient/Vehicle_Maintenance_Notification_msg.h"

#include <exception>
#include <utility>

#include "kpxapi/OutReply.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"

namespace KPXMSG {

Vehicle_Maintenance_Notification_msg::Vehicle_Maintenance_Notification_msg(
    PLUV::ClientCore& client, const std::string& handler, std::shared_ptr<Request> request)
    : KPX_msg(client, nullptr), m_handler_name(handler), m_vmn_request(std::move(request)) {
    m_soap_action = "Vehicle_Maintenance_Notification";
}

Vehicle_Maintenance_Notification_msg::~Vehicle_Maintenance_Notification_msg() = default;

void Vehicle_Maintenance_Notification_msg::write_body(PLUV::ClientCore& client) {
    write_file_maintenance(std::string(), client.get_server_name(), m_handler_name,
                           m_vmn_request->m_notification);
}

void Vehicle_Maintenance_Notification_msg::process(PLUV::ClientCore& client, bool answer_wanted) {
    PLUV::KPXServerSession* session = client.get_web_service_session(true);
    if (session != nullptr) {
        write_body(client);
    }
    const auto reply = std::make_shared<KPXAPI::KPXClientOut::VehicleMaintenanceNotificationReply>(
        m_vmn_request->m_KPX_job_id);
    const char* const kind = "VehicleMaintenanceNotification";
    if (send_answering_later(client, session, m_handler_name, reply, kind, m_vmn_request->m_service,
                             answer_wanted) ||
        !answer_wanted) {
        return;
    }
    try {
        answer_handler(client, m_handler_name, reply, true, kind, m_vmn_request->m_service);
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90501, this,
                    "Exception caught in Vehicle_Maintenance_Notification_msg::process()"
                        << ", exception type: " << PLUV::exception_type(e)
                        << ", details: " << e.what());
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90501, this,
                    "Unknown exception caught in Vehicle_Maintenance_Notification_msg::process()");
        throw;
    }
}

}  // namespace KPXMSG
