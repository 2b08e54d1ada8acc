/*
 * Carries a vehicle-maintenance notification of the first kind, built locally from the text,
 * service and job id, or read from bytes through read_from. Its body follows the Request header as
 * the notification text, the service text and the job id, with no version gate.
 */
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

VehicleMaintenanceNotificationRequest::VehicleMaintenanceNotificationRequest(
    int32_t correlation_id, const std::string& notification, const std::string& service,
    int32_t job_id)
    : Request(correlation_id, VEHICLE_MAINTENANCE_NOTIFICATION_REQ, false),
      m_notification(notification),
      m_service(service),
      m_KPX_job_id(job_id) {}

// Starts from a zeroed header, which read_from then fills from the bytes.
VehicleMaintenanceNotificationRequest::VehicleMaintenanceNotificationRequest(
    from_wire_t, const std::string& bytes)
    : Request(0, 0, true) {
    read_from(bytes);
}

void VehicleMaintenanceNotificationRequest::serialise_helper(std::string& bytes, msgpos_t& pos,
                                                             bool write,
                                                             const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, m_notification, write);
    pack_string(bytes, pos, m_service, write);
    pack_value(bytes, pos, m_KPX_job_id, write);
}

void VehicleMaintenanceNotificationRequest::dump() {
    Request::dump();
    dump_out() << "m_notification: " << m_notification << '\n';
    dump_out() << "m_service: " << m_service << '\n';
    // The cast prints a negative id as unsigned.
    dump_out() << "m_KPX_job_id: " << static_cast<uint32_t>(m_KPX_job_id) << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
