#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kpxapi/tcpmsg/FrameBuffer.h"

namespace apihandler {

// The handler's end of one framed connection, in plain calls that block for a
// bounded time: for test handlers and tools, not for the server. It can
// write whatever bytes a misbehaving peer would.
class FrameLink {
public:
    FrameLink() = default;
    ~FrameLink();
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;

    // Connects to host:port within timeout_ms; 0 or the error number.
    int connect(const std::string& host, std::uint16_t port, int timeout_ms);
    bool connected() const { return m_fd >= 0; }

    // Shrinks the socket's receive buffer, so that a link that stops reading
    // fills up soon. Call before connect has data flowing.
    void set_receive_buffer(int bytes);

    // Writes one frame of the payload (any length; the header keeps its low
    // 24 bits) with a correct checksum, or with the checksum byte given.
    bool send_frame(const std::string& payload, int timeout_ms);
    bool send_frame_with_checksum(const std::string& payload, std::uint8_t checksum,
                                  int timeout_ms);
    // Appends one frame of the payload, with a correct checksum, to *frames:
    // several frames go out in one send_bytes.
    static void append_frame(const std::string& payload, std::string* frames);
    // The disconnect notice (four zero bytes).
    bool send_notice(int timeout_ms);
    // Raw bytes; false when not all could be written within timeout_ms.
    bool send_bytes(const void* data, std::size_t size, int timeout_ms);

    enum Result {
        MESSAGE,    // a frame: its payload in *message
        NOTICE,     // the peer's disconnect notice
        CLOSED,     // the peer closed (end of stream or reset)
        TIMEOUT,    // nothing complete within the time
        BAD_FRAME,  // a frame failed its checksum
    };
    // The next thing the peer sent.
    Result receive(std::string* message, int timeout_ms);

    // Takes in what the socket holds now, without waiting: one receive, and
    // more only when a receive filled its room. False when the peer has
    // closed (or the connection failed); what came before stays buffered.
    bool read_ready();
    // The next complete frame already taken in, without reading: MESSAGE,
    // NOTICE, BAD_FRAME, or TIMEOUT when none is complete.
    Result next_received(std::string* message);

    // Orderly close; abort resets the connection instead.
    void close();
    void abort();

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_receive_buffer = 0;
    TCPMSG::FrameBuffer m_input;
};

const char* result_name(FrameLink::Result result);

}  // namespace apihandler
