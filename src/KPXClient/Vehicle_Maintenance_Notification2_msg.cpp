/*
 * Supplies the second notification kind's parts to VMN_msg, which drives the whole post and answer
 * through process(). The parts are its Version record, a body that leads with target and type
 * elements before the record fields as XML, an answer correlated by the request's correlation id,
 * and the request's service. The message shares ownership of the request with whoever created it,
 * so the request outlives any call process() makes.
 */
#include "src/KPXClient/Vehicle_Maintenance_Notification2_msg.h"

#include <utility>

#include "kpxapi/OutReply.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/KPXClient.h"

namespace KPXMSG {

namespace {

// VMN_msg keeps only a reference to this record, so it lives at namespace scope for the whole run.
// Unlike the first kind, rethrow_unknown is false: an exception of another kind is logged with the
// third text and not passed on.
const VMN_msg::Version kSecond{
    "VehicleMaintenanceNotification2",
    "Exception caught in Vehicle_Maintenance_Notification2_msg::process()",
    "Vehicle_Maintenance_Notification2_msg::process exception caught", false};

}  // namespace

Vehicle_Maintenance_Notification2_msg::Vehicle_Maintenance_Notification2_msg(
    PLUV::ClientCore& client, const std::string& handler, std::shared_ptr<Request> request)
    : VMN_msg(client, handler, kSecond), m_vmn_request(std::move(request)) {}

Vehicle_Maintenance_Notification2_msg::~Vehicle_Maintenance_Notification2_msg() = default;

void Vehicle_Maintenance_Notification2_msg::write_body(PLUV::ClientCore& client) {
    // Both values go through a signed 32-bit cast so std::to_string prints them as plain decimal
    // numbers; target 3 and type 1 give "<Target>3</Target><Type>1</Type>".
    const std::string leading =
        "<Target>" + std::to_string(static_cast<std::int32_t>(m_vmn_request->m_vmtarget)) +
        "</Target><Type>" + std::to_string(static_cast<std::int32_t>(m_vmn_request->m_vmtype)) +
        "</Type>";
    // The leading elements go in ahead of the record fields, which KPXClient::instrument_to_xml
    // turns into XML text.
    write_file_maintenance(leading, client.get_server_name(), m_handler_name,
                           PLUV::KPXClient::instrument_to_xml(m_vmn_request->s_fields));
}

std::shared_ptr<KPXAPI::KPXClientOut::Reply> Vehicle_Maintenance_Notification2_msg::make_answer()
    const {
    // The answer carries the request's correlation id, where the first kind uses its job id.
    return std::make_shared<KPXAPI::KPXClientOut::VehicleMaintenanceNotification2Reply>(
        m_vmn_request->m_correlation_id);
}

const std::string& Vehicle_Maintenance_Notification2_msg::service() const {
    return m_vmn_request->m_service;
}

}  // namespace KPXMSG
