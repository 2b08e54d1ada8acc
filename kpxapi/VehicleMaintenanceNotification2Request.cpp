/*
 * Carries a vehicle-maintenance notification of the second kind, made locally from fields, service
 * and job id, or read from bytes through read_from and serialise_helper. On the wire the Request
 * header is followed by the field list, the service, the job id and, from MSG_VER_1_8_0_4, the
 * target and type.
 */
#include "kpxapi/VehicleMaintenanceNotification2Request.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

VehicleMaintenanceNotification2Request::VehicleMaintenanceNotification2Request(
    int32_t correlation_id, t_dbe_global_field_vector fields, const std::string& service,
    int32_t job_id)
    : Request(correlation_id, VEHICLE_MAINTENANCE_NOTIFICATION2_REQ, false),
      s_fields(std::move(fields)),
      m_service(service),
      m_KPX_job_id(job_id) {}

VehicleMaintenanceNotification2Request::VehicleMaintenanceNotification2Request(
    from_wire_t, const std::string& bytes)
    : Request(0, 0, true) {
    read_from(bytes);
}

void VehicleMaintenanceNotification2Request::serialise_helper(std::string& bytes, msgpos_t& pos,
                                                              bool write,
                                                              const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    // The gate is worked out once and also passed to pack_field_vector, which adds each field's
    // blank byte from MSG_VER_0_1_0_8.
    const MsgVer gate = min_msg_ver(write, peer_version);
    pack_field_vector(s_fields, bytes, pos, write, gate);
    pack_string(bytes, pos, m_service, write);
    pack_value(bytes, pos, m_KPX_job_id, write);
    // Below the gate, target and type are not packed, and they are set to their defaults in this
    // object, on writing as on reading.
    if (gate >= MSG_VER_1_8_0_4) {
        pack_value(bytes, pos, m_vmtarget, write);
        pack_value(bytes, pos, m_vmtype, write);
    } else {
        m_vmtarget = VM_TARGET_VUNO;
        m_vmtype = VM_TYPE_VEHICLE_MAINTENANCE_NOTIFICATION;
    }
}

void VehicleMaintenanceNotification2Request::dump() {
    Request::dump();
    dump_out() << "m_service: " << m_service << '\n';
    dump_out() << "m_KPX_job_id: " << static_cast<uint32_t>(m_KPX_job_id) << '\n';
    dump_out() << "m_vmtarget: " << t_vm_target_to_string(m_vmtarget) << '\n';
    dump_out() << "m_vmtype: " << t_vm_type_to_string(m_vmtype) << '\n';
    dump_field_vector(dump_out(), s_fields);
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
