#pragma once

// Replies the process sends to a handler's requests: a result and its text.
// The concrete replies add nothing; ReplyOf fixes the type code.

#include <string>

#include "kpxapi/OutMessage.h"

namespace KPXAPI {
namespace KPXClientOut {

class Reply : public Message {
public:
    Reply(int32_t correlation_id, t_msgtype type, int32_t job_id);

    void dump() override;

    t_result m_result = RESULT_SUCCESS;
    std::string m_resultString;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

template <t_msgtype Code>
class ReplyOf : public Reply {
public:
    explicit ReplyOf(int32_t correlation_id = 0) : Reply(correlation_id, Code, 0) {}
    ReplyOf(from_wire_t, const std::string& bytes) : Reply(0, 0, 0) { read_from(bytes); }
};

// Answers every heartbeat, with correlation 0.
using HeartbeatReply = ReplyOf<HEARTBEAT_REP>;
using RegistrationReply = ReplyOf<REGISTRATION_REP>;
using SurplusRecordsReply = ReplyOf<SURPLUS_RECORDS_REP>;
using ReconResultsReply = ReplyOf<RECON_RESULTS_REP>;
using VehicleMaintenanceNotificationReply = ReplyOf<VEHICLE_MAINTENANCE_NOTIFICATION_REP>;
using VehicleMaintenanceNotification2Reply = ReplyOf<VEHICLE_MAINTENANCE_NOTIFICATION2_REP>;

}  // namespace KPXClientOut
}  // namespace KPXAPI
