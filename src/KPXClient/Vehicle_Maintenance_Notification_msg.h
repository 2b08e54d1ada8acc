#pragma once

#include <memory>
#include <string>

#include "src/KPXClient/VMN_msg.h"

namespace KPXAPI {
namespace KPXClientIn {
class VehicleMaintenanceNotificationRequest;
}
}  // namespace KPXAPI

namespace KPXMSG {

// A handler's vehicle-maintenance notification of the first kind (one
// text), posted and answered as VMN_msg says; the answer is correlated by
// the request's job id.
class Vehicle_Maintenance_Notification_msg : public VMN_msg {
public:
    using Request = KPXAPI::KPXClientIn::VehicleMaintenanceNotificationRequest;

    Vehicle_Maintenance_Notification_msg(PLUV::ClientCore& client, const std::string& handler,
                                         std::shared_ptr<Request> request);
    ~Vehicle_Maintenance_Notification_msg() override;

    void write_body(PLUV::ClientCore& client) override;

private:
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> make_answer() const override;
    const std::string& service() const override;

    std::shared_ptr<Request> m_vmn_request;
};

}  // namespace KPXMSG
