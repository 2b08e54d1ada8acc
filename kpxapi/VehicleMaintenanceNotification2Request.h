#pragma once

// A vehicle-maintenance notification of the second kind: record fields, the
// service and (from MSG_VER_1_8_0_4) its target and type.

#include <string>

#include "kpxapi/InRequest.h"
#include "kpxapi/t_dbe_global_field.h"

namespace KPXAPI {
namespace KPXClientIn {

class VehicleMaintenanceNotification2Request : public Request {
public:
    // m_vmtarget and m_vmtype start at 0.
    VehicleMaintenanceNotification2Request(int32_t correlation_id, t_dbe_global_field_vector fields,
                                           const std::string& service, int32_t job_id);
    VehicleMaintenanceNotification2Request(from_wire_t, const std::string& bytes);

    void dump() override;

    t_dbe_global_field_vector s_fields;
    std::string m_service;
    int32_t m_KPX_job_id = 0;
    t_vm_target m_vmtarget = VM_TARGET_VUNO;
    t_vm_type m_vmtype = VM_TYPE_VEHICLE_MAINTENANCE_NOTIFICATION;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
