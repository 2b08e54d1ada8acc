#pragma once

// Messages the process sends to handlers (KPXAPI::KPXClientOut). Each class
// writes and reads itself through one routine: the 13-byte header (writer's
// version, type code, correlation identifier, reply-expected flag), then the
// bodies of its base classes and its own, little-endian and without tags.
// Fields that joined the protocol later are gated on the message's gate
// version (MsgVer.h).
//
// A message has no lock: its builder fills it, then hands it over by shared
// pointer, and only the sending thread encodes it afterwards. Encoding may set
// the fallback values of gated fields that a peer does not receive.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "kpxapi/MessageTypes.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/Packing.h"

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

class Message {
public:
    static constexpr size_t kHeaderSize = 13;

    Message(int32_t correlation_id, t_msgtype type, bool reply_expected, int32_t job_id);
    // Reads the header alone from position 0 (a bare message has no body).
    explicit Message(const std::string& bytes);
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Writes the whole message at `pos` for a peer at `peer_version`, or reads
    // it from there; reading replaces the version with the writer's and
    // ignores `peer_version`. Moves `pos` past the message. Reading throws
    // std::out_of_range or std::length_error for data that cannot be a
    // message (Packing.h).
    virtual void serialise(std::string& bytes, msgpos_t& pos, bool write,
                           const MsgVer& peer_version);
    virtual ~Message();
    // Writes the message as labelled text lines into its dump stream.
    virtual void dump();
    virtual std::ostringstream& dump_stream() { return m_dump; }

    // CURRENT_MSG_VER when built; the writer's version after reading.
    const MsgVer& get_version() const { return m_version; }
    // The gate version for this message: writing for `peer_version`, or read
    // under the version of its own header.
    MsgVer min_msg_ver(bool write, const MsgVer& peer_version) const;
    std::string get_msgtype_string() const;

    t_msgtype m_msgtype;
    int32_t m_correlation_id;
    bool m_reply_expected;
    // Upstream job identifier; in the body of the requests of types 4 to 11 only.
    int32_t m_KPX_job_id;

protected:
    // The class's own part of serialise: its base's part, then its fields.
    virtual void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                  const MsgVer& peer_version);
    // The body of a decoding constructor: reads everything from position 0.
    void read_from(const std::string& bytes);

    MsgVer m_version = CURRENT_MSG_VER;
    std::ostringstream m_dump;
};

// Builds the message of the type code in `bytes` and reads it; any other code
// gives a bare type-0 message. Throws as serialise does.
std::shared_ptr<Message> decode(const std::string& bytes);

}  // namespace KPXClientOut
}  // namespace KPXAPI
