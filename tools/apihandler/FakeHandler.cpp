/*
 * Builds client-side messages, writes them with this handler's version in their header and sends
 * them as frames over the FrameLink m_link, while decoding what the server sends back into
 * server-side messages. Replies to server requests come from the HandlerScript m_script: answer
 * and answer_any send them at once, and frame_answer only appends them to a buffer so a test can
 * send several together. wait_for ties the two directions together, answering record retrievals
 * and the server's notice while it waits for one message type.
 */
#include "tools/apihandler/FakeHandler.h"

#include "kpxapi/HeartbeatRequest.h"
#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/NoticeRequest.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "platform/Clock.h"

namespace apihandler {

using KPXAPI::msgpos_t;
using KPXAPI::MsgVer;
namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

FakeHandler::FakeHandler(const std::string& name, const MsgVer& version)
    : m_name(name), m_version(version) {}

int FakeHandler::connect(const std::string& host, std::uint16_t port, int timeout_ms) {
    return m_link.connect(host, port, timeout_ms);
}

std::string FakeHandler::encode(In::Message& message) const {
    std::string bytes;
    msgpos_t pos = 0;
    // The message is serialised with this handler's version, so fields gated on the version follow
    // it and not the build's own.
    message.serialise(bytes, pos, true, m_version);
    // The header carries the writer's version: this handler's, not ours.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(m_version.data()[i]);
    }
    return bytes;
}

bool FakeHandler::send(In::Message& message, int timeout_ms) {
    return m_link.send_frame(encode(message), timeout_ms);
}

bool FakeHandler::heartbeat(int timeout_ms) {
    In::HeartbeatRequest heartbeat(m_name);
    return send(heartbeat, timeout_ms);
}

bool FakeHandler::register_services(std::int32_t correlation_id,
                                    const std::vector<std::string>& services, int timeout_ms) {
    In::RegistrationRequest request(correlation_id);
    request.m_handler = m_name;
    request.m_service = services;
    return send(request, timeout_ms);
}

bool FakeHandler::register_multi_service(std::int32_t correlation_id,
                                         const std::vector<std::string>& services, int timeout_ms) {
    In::MultiServiceRegistrationRequest request(correlation_id);
    request.m_handler = m_name;
    for (const std::string& service : services) {
        In::serviceFilter filter;
        filter.m_service = service;
        request.m_serviceFilters.push_back(filter);
    }
    return send(request, timeout_ms);
}

bool FakeHandler::send_iffm(std::int32_t correlation_id, const std::string& details,
                            int timeout_ms) {
    In::IFFMRequest notice(correlation_id, details);
    return send(notice, timeout_ms);
}

bool FakeHandler::send_otfc(std::int32_t correlation_id, const std::string& details,
                            int timeout_ms) {
    In::OTFCRequest notice(correlation_id, details);
    return send(notice, timeout_ms);
}

void FakeHandler::add_record(const std::string& key, Record record) {
    m_script.add(key, std::move(record));
}

bool FakeHandler::answer(const Out::RecordRetrieveRequest& request, int timeout_ms) {
    // answer_record supplies either the stored record or the "no record" reply, which is sent as
    // it stands.
    return send(*m_script.answer_record(request), timeout_ms);
}

bool FakeHandler::answer_any(const Out::Message& message, int timeout_ms) {
    const std::unique_ptr<In::Message> reply = m_script.answer(message);
    // A null reply means the script has nothing due, which counts as success without touching the
    // link.
    return reply == nullptr || send(*reply, timeout_ms);
}

// Nothing is sent here; the caller sends the collected *frames through link() itself, so several
// replies can leave in one write.
void FakeHandler::frame_answer(const Out::Message& message, std::string* frames) {
    const std::unique_ptr<In::Message> reply = m_script.answer(message);
    if (reply != nullptr) {
        FrameLink::append_frame(encode(*reply), frames);
    }
}

FrameLink::Result FakeHandler::receive(std::shared_ptr<Out::Message>* message, int timeout_ms,
                                       std::string* raw) {
    std::string bytes;
    const FrameLink::Result result = m_link.receive(&bytes, timeout_ms);
    // *message and *raw are written only for MESSAGE; on NOTICE, CLOSED, TIMEOUT or BAD_FRAME they
    // keep whatever they held.
    if (result == FrameLink::MESSAGE) {
        *message = Out::decode(bytes);
        if (raw != nullptr) {
            *raw = bytes;
        }
    }
    return result;
}

FrameLink::Result FakeHandler::next_received(std::shared_ptr<Out::Message>* message) {
    std::string bytes;
    const FrameLink::Result result = m_link.next_received(&bytes);
    if (result == FrameLink::MESSAGE) {
        *message = Out::decode(bytes);
    }
    return result;
}

FrameLink::Result FakeHandler::wait_for(KPXAPI::t_msgtype type,
                                        std::shared_ptr<Out::Message>* message, int timeout_ms) {
    // One deadline covers the whole wait: each pass recomputes what is left, so time spent
    // skipping or answering other messages is taken from it. With 1000 ms and 300 ms already gone,
    // receive gets 700.
    const std::int64_t deadline = platform::Clock::monotonic_us() / 1000 + timeout_ms;
    for (;;) {
        const std::int64_t left = deadline - platform::Clock::monotonic_us() / 1000;
        if (left <= 0) {
            return FrameLink::TIMEOUT;
        }
        const FrameLink::Result result = receive(message, static_cast<int>(left));
        if (result == FrameLink::NOTICE) {
            // The reply notice gets the full timeout_ms rather than what is left, and NOTICE is
            // still returned to the caller.
            m_link.send_notice(timeout_ms);
            return result;
        }
        if (result != FrameLink::MESSAGE) {
            return result;
        }
        if ((*message)->m_msgtype == type) {
            return result;
        }
        // Messages of other types are dropped, and on a later TIMEOUT *message may still hold the
        // last one skipped; the result of answering a retrieval is ignored.
        if ((*message)->m_msgtype == Out::RECORD_REQUEST_REQ) {
            answer(static_cast<const Out::RecordRetrieveRequest&>(**message), timeout_ms);
        }
    }
}

bool FakeHandler::send_bad_checksum(In::Message& message, int timeout_ms) {
    const std::string bytes = encode(message);
    const std::uint8_t right = TCPMSG::Frame::checksum(bytes.data(), bytes.size());
    // Adding one wraps in eight bits (255 becomes 0), so the checksum sent always differs from the
    // right one.
    return m_link.send_frame_with_checksum(bytes, static_cast<std::uint8_t>(right + 1), timeout_ms);
}

void FakeHandler::disconnect_mid_frame() {
    static const char partial[] = {0, 0, 1, 0, 'x', 'y'};
    // The partial frame is sent with the handler's default wait before the link closes, so the
    // server sees the connection end inside a frame.
    m_link.send_bytes(partial, sizeof partial, kWaitMs);
    m_link.close();
}

}  // namespace apihandler
