#pragma once

// A vehicle-maintenance notification of the first kind: a text and its service.

#include <string>

#include "kpxapi/InRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

class VehicleMaintenanceNotificationRequest : public Request {
public:
    VehicleMaintenanceNotificationRequest(int32_t correlation_id, const std::string& notification,
                                          const std::string& service, int32_t job_id);
    VehicleMaintenanceNotificationRequest(from_wire_t, const std::string& bytes);

    void dump() override;

    std::string m_notification;
    std::string m_service;
    int32_t m_KPX_job_id = 0;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
