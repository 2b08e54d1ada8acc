/*
 * Supplies the first notification kind's parts to VMN_msg, whose process() calls them. The parts
 * are its Version record, a body that is the request's notification text as it stands, an answer
 * correlated by the request's job id, and the request's service. The request is held by shared
 * ownership for the message's whole life.
 */
#include "src/KPXClient/Vehicle_Maintenance_Notification_msg.h"

#include <utility>

#include "kpxapi/OutReply.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "src/KPXClient/ClientCore.h"

namespace KPXMSG {

namespace {

// An exception of another kind is passed on, so the dispatch does not cache
// the request.
const VMN_msg::Version kFirst{
    "VehicleMaintenanceNotification",
    "Exception caught in Vehicle_Maintenance_Notification_msg::process()",
    "Unknown exception caught in Vehicle_Maintenance_Notification_msg::process()", true};

}  // namespace

Vehicle_Maintenance_Notification_msg::Vehicle_Maintenance_Notification_msg(
    PLUV::ClientCore& client, const std::string& handler, std::shared_ptr<Request> request)
    : VMN_msg(client, handler, kFirst), m_vmn_request(std::move(request)) {}

Vehicle_Maintenance_Notification_msg::~Vehicle_Maintenance_Notification_msg() = default;

void Vehicle_Maintenance_Notification_msg::write_body(PLUV::ClientCore& client) {
    // The leading text is empty because this kind has no target or type elements; the notification
    // text goes in unchanged.
    write_file_maintenance(std::string(), client.get_server_name(), m_handler_name,
                           m_vmn_request->m_notification);
}

std::shared_ptr<KPXAPI::KPXClientOut::Reply> Vehicle_Maintenance_Notification_msg::make_answer()
    const {
    // Correlated by the job id, so the handler matches the answer against the job it sent and not
    // against a correlation id.
    return std::make_shared<KPXAPI::KPXClientOut::VehicleMaintenanceNotificationReply>(
        m_vmn_request->m_KPX_job_id);
}

const std::string& Vehicle_Maintenance_Notification_msg::service() const {
    return m_vmn_request->m_service;
}

}  // namespace KPXMSG
