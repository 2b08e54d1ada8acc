#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kpxapi/InMessage.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/OutMessage.h"
#include "kpxapi/t_dbe_global_field.h"
#include "tools/apihandler/FrameLink.h"
#include "tools/apihandler/HandlerScript.h"

namespace apihandler {

// A handler as the API server sees one: it connects to the API port, speaks
// the framing, heartbeats, registers (single and multi-service form), sends
// notices, and answers the server's requests from a script. It can also
// misbehave on request through its link (stop reading, bad checksums,
// garbage, an end in the middle of a frame). Every call blocks for a bounded
// time; one thread drives a handler.
class FakeHandler {
public:
    static constexpr int kWaitMs = 20000;

    // One record of the store, found by its key.
    using Record = HandlerScript::Record;

    // Messages go out with `version` in their header, and their gated fields
    // follow it.
    explicit FakeHandler(const std::string& name,
                         const KPXAPI::MsgVer& version = KPXAPI::CURRENT_MSG_VER);

    int connect(const std::string& host, std::uint16_t port, int timeout_ms = kWaitMs);
    FrameLink& link() { return m_link; }
    const std::string& name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    const KPXAPI::MsgVer& version() const { return m_version; }
    void set_version(const KPXAPI::MsgVer& version) { m_version = version; }

    // The message's bytes as this handler writes them.
    std::string encode(KPXAPI::KPXClientIn::Message& message) const;
    bool send(KPXAPI::KPXClientIn::Message& message, int timeout_ms = kWaitMs);

    bool heartbeat(int timeout_ms = kWaitMs);
    // The single-service form (type 2) for the services given.
    bool register_services(std::int32_t correlation_id, const std::vector<std::string>& services,
                           int timeout_ms = kWaitMs);
    // The multi-service form (type 15), one filter per service.
    bool register_multi_service(std::int32_t correlation_id,
                                const std::vector<std::string>& services, int timeout_ms = kWaitMs);
    bool send_iffm(std::int32_t correlation_id, const std::string& details,
                   int timeout_ms = kWaitMs);
    bool send_otfc(std::int32_t correlation_id, const std::string& details,
                   int timeout_ms = kWaitMs);

    void add_record(const std::string& key, Record record);
    HandlerScript& script() { return m_script; }
    // Answers a retrieval from the store: the record's fields, or result 2
    // and "no record <key>".
    bool answer(const KPXAPI::KPXClientOut::RecordRetrieveRequest& request,
                int timeout_ms = kWaitMs);
    // Sends the script's answer to any request; true when none is due.
    bool answer_any(const KPXAPI::KPXClientOut::Message& message, int timeout_ms = kWaitMs);
    // The script's answer to any request as a frame appended to *frames
    // (nothing when none is due), for answers sent together.
    void frame_answer(const KPXAPI::KPXClientOut::Message& message, std::string* frames);

    // The next message from the server, decoded; *raw gets its bytes.
    FrameLink::Result receive(std::shared_ptr<KPXAPI::KPXClientOut::Message>* message,
                              int timeout_ms = kWaitMs, std::string* raw = nullptr);
    // The next message already taken in by link().read_ready(), decoded;
    // TIMEOUT when none is complete.
    FrameLink::Result next_received(std::shared_ptr<KPXAPI::KPXClientOut::Message>* message);
    // Receives until a message of the type arrives, answering record
    // retrievals (and the server's disconnect notice) on the way; MESSAGE
    // with the message, or what ended the wait.
    FrameLink::Result wait_for(KPXAPI::t_msgtype type,
                               std::shared_ptr<KPXAPI::KPXClientOut::Message>* message,
                               int timeout_ms = kWaitMs);

    // Misbehaviour.
    bool send_bad_checksum(KPXAPI::KPXClientIn::Message& message, int timeout_ms = kWaitMs);
    // A frame header announcing more than is then sent, and the end.
    void disconnect_mid_frame();

private:
    std::string m_name;
    KPXAPI::MsgVer m_version;
    FrameLink m_link;
    HandlerScript m_script;
};

}  // namespace apihandler
