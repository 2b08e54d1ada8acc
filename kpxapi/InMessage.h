#pragma once

// Messages that handlers send to the process (KPXAPI::KPXClientIn): their
// requests (heartbeat, registrations, notices, record lists, notifications)
// and their replies to the process's requests. The layout rules are those of
// MessageBase.h; the version in use for the gated fields is the lower of
// CURRENT_MSG_VER and the sender's header version. A message cut short keeps
// its missing fields at their initial values; bytes after the last field are
// ignored.
//
// decode() keeps no shared state and may run on several threads at once. A
// decoded message is then used by one thread at a time (its dump stream is
// not guarded).

#include <cstdint>
#include <memory>
#include <string>

#include "kpxapi/MessageBase.h"

namespace KPXAPI {
namespace KPXClientIn {

// Type codes of this direction.
constexpr t_msgtype HEARTBEAT_REQ = 1;
constexpr t_msgtype REGISTRATION_REQ = 2;
constexpr t_msgtype STATE_ENQUIRY_REP = 3;
constexpr t_msgtype CREATE_MODIFY_REP = 4;
constexpr t_msgtype DELETE_RECORD_REP = 5;
constexpr t_msgtype CHANGE_KEY_REP = 6;
constexpr t_msgtype RECORD_REQUEST_REP = 7;
constexpr t_msgtype CREATE_REORG_REP = 8;
constexpr t_msgtype REBUILD_DB_REP = 9;
constexpr t_msgtype CLOSING_RUN_REP = 10;
constexpr t_msgtype RPC_REP = 11;
constexpr t_msgtype IFFM_REQ = 12;
constexpr t_msgtype OTFC_REQ = 13;
constexpr t_msgtype SURPLUS_RECORDS_REQ = 14;
constexpr t_msgtype MULTISERVICE_REGISTRATION_REQ = 15;
constexpr t_msgtype RECON_RESULTS_REQ = 16;
constexpr t_msgtype VEHICLE_MAINTENANCE_NOTIFICATION_REQ = 17;
constexpr t_msgtype VEHICLE_MAINTENANCE_NOTIFICATION2_REQ = 18;
constexpr t_msgtype REGISTRATION_INFO_REP = 19;  // named, but no class decodes it

class Message : public MessageBase {
public:
    Message(int32_t correlation_id, t_msgtype type, bool reply_expected);
    // Reads the header alone from position 0.
    Message(from_wire_t, const std::string& bytes);

    std::string get_msgtype_string() const override;
};

// Decodes one received message body, written by a sender whose version is in
// its header, into a new object of the class of its type code (codes 1 to
// 18). Any other code, or bytes too short for a type code, give a bare
// Message of type 0, correlation 0, reply expected false and version
// CURRENT_MSG_VER.
//
// Throws std::out_of_range (a text read that starts beyond the end of the
// data) or std::length_error (a count or length the remaining bytes cannot
// hold); no message is returned then. The record lists of surplus-records
// and recon-results requests and the non-editable list of a record reply
// catch their own errors and report them in the message instead.
//
// Safe to call from several threads at once; `body` is only read.
std::shared_ptr<Message> decode(const std::string& body);

}  // namespace KPXClientIn
}  // namespace KPXAPI
