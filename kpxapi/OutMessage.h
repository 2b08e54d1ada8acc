#pragma once

// Messages the process sends to handlers (KPXAPI::KPXClientOut); the layout
// rules are those of MessageBase.h.
//
// A message has no lock: its builder fills it, then hands it over by shared
// pointer, and only the sending thread encodes it afterwards. Encoding may set
// the fallback values of gated fields that a peer does not receive.

#include <cstdint>
#include <memory>
#include <string>

#include "kpxapi/MessageBase.h"

namespace KPXAPI {
namespace KPXClientOut {

// Type codes of this direction.
constexpr t_msgtype HEARTBEAT_REP = 1;
constexpr t_msgtype REGISTRATION_REP = 2;
constexpr t_msgtype STATE_ENQUIRY_REQ = 3;
constexpr t_msgtype CREATE_MODIFY_REQ = 4;
constexpr t_msgtype DELETE_RECORD_REQ = 5;
constexpr t_msgtype CHANGE_KEY_REQ = 6;
constexpr t_msgtype RECORD_REQUEST_REQ = 7;
constexpr t_msgtype CREATE_REORG_MSG = 8;
constexpr t_msgtype REBUILD_DB_REQ = 9;
constexpr t_msgtype CLOSING_RUN_REQ = 10;
constexpr t_msgtype RPC_REQ = 11;
constexpr t_msgtype SURPLUS_RECORDS_REP = 12;
constexpr t_msgtype RECON_RESULTS_REP = 13;
constexpr t_msgtype VEHICLE_MAINTENANCE_NOTIFICATION_REP = 14;
constexpr t_msgtype VEHICLE_MAINTENANCE_NOTIFICATION2_REP = 15;

// Base of the sent messages; adds the upstream job identifier, which only
// the requests of types 4 to 11 carry (in their body, not in the header).
class Message : public MessageBase {
public:
    Message(int32_t correlation_id, t_msgtype type, bool reply_expected, int32_t job_id);
    // Reads the header alone from position 0 (a bare message has no body).
    Message(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_msgtype_string() const override;

    int32_t m_KPX_job_id;
};

// Builds the message of the type code in `bytes` and reads it; any other code
// gives a bare type-0 message. Throws as serialise does.
std::shared_ptr<Message> decode(const std::string& bytes);

}  // namespace KPXClientOut
}  // namespace KPXAPI
