#pragma once

#include <memory>
#include <string>

#include "src/KPXClient/KPX_msg.h"

namespace KPXAPI {
namespace KPXClientIn {
class VehicleMaintenanceNotification2Request;
}
}  // namespace KPXAPI

namespace KPXMSG {

// Forwards a handler's vehicle-maintenance notification (second kind: record
// fields with a target and a type) to the primary web service ("Vehicle_Maintenance_Notification")
// and answers the handler when it asked: result 0 when posted, 1 with the "failed" text when it
// could not be (no session or a refused post, which is also logged). Built, processed once and
// destroyed by the client's dispatch, which then caches the request. Client thread only.
class Vehicle_Maintenance_Notification2_msg : public KPX_msg {
public:
    using Request = KPXAPI::KPXClientIn::VehicleMaintenanceNotification2Request;

    Vehicle_Maintenance_Notification2_msg(PLUV::ClientCore& client, const std::string& handler,
                                          std::shared_ptr<Request> request);
    ~Vehicle_Maintenance_Notification2_msg() override;

    void execute() override {}
    // The post's text into the reply text.
    void write_body(PLUV::ClientCore& client);
    void process(PLUV::ClientCore& client, bool answer_wanted);

private:
    std::string m_handler_name;
    std::shared_ptr<Request> m_vmn_request;
};

}  // namespace KPXMSG
