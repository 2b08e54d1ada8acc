#pragma once

#include <memory>
#include <string>

#include "src/KPXClient/VMN_msg.h"

namespace KPXAPI {
namespace KPXClientIn {
class VehicleMaintenanceNotification2Request;
}
}  // namespace KPXAPI

namespace KPXMSG {

// A handler's vehicle-maintenance notification of the second kind (record
// fields with a target and a type), posted and answered as VMN_msg says;
// the answer is correlated by the request's own correlation id.
class Vehicle_Maintenance_Notification2_msg : public VMN_msg {
public:
    using Request = KPXAPI::KPXClientIn::VehicleMaintenanceNotification2Request;

    Vehicle_Maintenance_Notification2_msg(PLUV::ClientCore& client, const std::string& handler,
                                          std::shared_ptr<Request> request);
    ~Vehicle_Maintenance_Notification2_msg() override;

    void write_body(PLUV::ClientCore& client) override;

private:
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> make_answer() const override;
    const std::string& service() const override;

    std::shared_ptr<Request> m_vmn_request;
};

}  // namespace KPXMSG
