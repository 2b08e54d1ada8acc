#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "framework/LogHandle.h"
#include "framework/TCPConnection.h"
#include "framework/TimeSource.h"
#include "src/KPXClient/HttpHeader.h"

namespace ONX {
class Timer;
}

namespace PLUV {

// One HTTP/1.1 session over one TCP connection, in either direction: the base
// of the accepted (KPXClientSession) and the outgoing (KPXServerSession)
// sessions. It owns the buffers and moves bytes; the subclass makes and takes
// messages.
//
// Reading: on_tcp_read reads into the plain receive buffer (or, once the
// peer is seen to send compressed frames, into the compressed receive buffer
// and inflates each complete frame into the plain one) and calls
// process_input. The subclass consumes whole messages from the start of the
// plain buffer by moving the rest down and lowering m_plain_count.
//
// Writing: the subclass appends to send_buffer() at m_queued and raises it,
// never past kBufferSize (send_room() tells what is left), then calls
// send_pending (batched: under 16 KiB waits up to 15 ms for more) or
// on_tcp_write(true). In compressed send mode the queued bytes go out as one
// frame per write round.
//
// Compressed frame: 4-byte little-endian length L of the whole frame, 0x1B,
// then one gzip member of L - 5 bytes.
//
// Resend: an outgoing session keeps the last message it wrote whole; when
// the peer closes before anything comes back, it connects again (once per
// kept message) and sends that message again ahead of what was queued since.
//
// Every call answering bool asks the owner to drop the session on false;
// the session never deletes itself. The connection and the timer are lent by
// the owner and never deleted here. Client thread only; no lock.
//
// Memory: the five buffers (3.2 MB) are part of the object, and the
// subclasses take their objects from pools that grow on demand and keep
// released sessions for reuse, so a server holds buffers only for as many
// sessions as were ever open at once; running costs no allocation apart from
// zlib's state for the length of one frame.
class KPXSession {
public:
    static constexpr std::uint32_t kBufferSize = 655360;
    static constexpr std::uint32_t kBatchBytes = 16384;
    static constexpr std::uint64_t kBatchMicroseconds = 15000;

    enum Mode { MODE_UNKNOWN = 0, MODE_PLAIN = 1, MODE_FRAMED = 2 };

    virtual ~KPXSession();

    // Reads and processes what has arrived.
    bool on_tcp_read();
    // Writes queued bytes; unforced, small amounts wait for the batch time.
    bool on_tcp_write(bool force);
    bool send_pending() { return on_tcp_write(false); }

    // True when the bytes queued and not yet written are more than percent
    // per cent of the send buffer.
    bool send_buffer_above(unsigned percent) const;

    // The timer lent by the owner; every timer call does nothing until it is
    // set and assigned.
    void set_timer(ONX::Timer* timer) { m_timer = timer; }
    ONX::Timer* get_timer() const { return m_timer; }
    void start_timer(std::uint32_t hundredths);
    void stop_timer();
    // With 0, the timer's own interval. Does nothing while a connect is
    // awaited.
    void restart_timer(std::uint32_t hundredths);

    // An outgoing session's connect: from await_connect until connect_done
    // the timer runs for bound hundredths and nothing restarts it, so its
    // expiry is the connect's time-out however much is queued meanwhile;
    // what is queued waits, also while the connection has no connect under
    // way yet (its address is being looked up). connect_done starts the
    // inactivity time-out. A reconnect for a resend awaits its connect with
    // the same bound.
    void await_connect(std::uint32_t bound);
    void connect_done();
    bool awaiting_connect() const { return m_awaiting_connect; }
    // The connection is up: connected or flow-controlled.
    bool connected() const;
    // The address connects go to (dotted); the host until it is set.
    void set_address(const std::string& address) { m_address = address; }
    const std::string& get_address() const { return m_address.empty() ? m_host : m_address; }

    std::uint64_t get_id() const { return m_session_id; }
    ONX::TCPConnection* get_connection() const { return m_connection; }
    const std::string& get_host() const { return m_host; }
    std::uint16_t get_port() const { return m_port; }
    std::uint32_t get_inactivity_timeout() const { return m_inactivity_timeout; }
    int get_receive_mode() const { return m_receive_mode; }
    int get_send_mode() const { return m_send_mode; }
    // Bytes queued and not yet on the connection (plain and framed).
    std::uint32_t unwritten() const;
    // The compressed receive buffer: first unread byte and end of the data.
    std::uint32_t get_compressed_read() const { return m_compressed_read; }
    std::uint32_t get_compressed_count() const { return m_compressed_count; }

    // The clock of the write batching (the system's by default).
    void set_time_source(const ONX::TimeSource& clock) {
        m_clock = &clock;
        m_last_write_us = clock.monotonic_us();
    }

    // Parses the header at the start of data (length bytes) into header:
    // lines end in CR LF, each CR is overwritten with NUL in data. Throws
    // HTTPParseFailed (400) for no line, an unfinished header or a first line
    // that is not three parts (a status line: at least three).
    static void parse_http_header(char* data, std::uint32_t length, HttpHeader& header);

protected:
    // send_mode: MODE_UNKNOWN follows the receive mode.
    KPXSession(ONX::TCPConnection* connection, std::string host, std::uint16_t port,
               std::uint32_t inactivity_timeout, std::uint32_t reads_per_notification,
               int send_mode, bool resend);

    // Called after bytes were added to the plain receive buffer; false drops
    // the session.
    virtual bool process_input() = 0;
    // Resend hooks: everything queued so far was written and is now the
    // message kept for a resend; and the kept message (with what was queued
    // behind it) is about to go out again on a new connection.
    virtual void kept_for_resend() {}
    virtual void resending() {}

    void reset_header() { m_header.reset(); }

    // Offset of the CR LF CR LF that ends a header in data, or -1.
    static long find_header_end(const char* data, std::uint32_t count);

    // Writes a message trace (title, count, the bytes broken into lines of
    // 101 characters) as one INFO line when the mask's bits are enabled.
    void trace(const char* title, const char* bytes, std::uint32_t count, bool received) const;

    char* send_buffer() { return m_send_buffers[m_current_send]; }
    std::uint32_t send_room() const { return kBufferSize - m_queued; }

    // Appends bytes behind everything queued: into the send buffer while it
    // has room, the rest into an overflow area (allocated only then) that
    // refills the send buffer as it drains. Never writes past the buffer.
    void queue_output(const char* bytes, std::uint32_t length);

    ONX::TCPConnection* m_connection;
    ONX::LogHandle m_log_handle;
    std::string m_host;
    std::uint16_t m_port;
    std::uint32_t m_inactivity_timeout;
    HttpHeader m_header;
    // Received plain bytes from the buffer's start.
    std::uint32_t m_plain_count = 0;
    // Bytes appended to the current send buffer.
    std::uint32_t m_queued = 0;
    char m_plain_receive[kBufferSize];

private:
    static constexpr std::uint32_t kFrameHeader = 5;
    static constexpr unsigned char kMarker = 0x1B;
    static constexpr std::uint32_t kCompactBelow = 1000;

    // Sets the receive mode on CR LF CR LF (plain) or a frame marker.
    void detect_framing();
    // Turns the queued bytes not yet framed into one frame, or the part of
    // them that fits one frame; false (logged) when zlib fails.
    bool compress_pending();
    // Inflates every complete frame from the read position; -1 when a frame
    // is refused (logged; the session must go), else the number inflated.
    int decompress_frames();
    void compact_compressed(bool make_room);
    // Reads into the buffer of the receive mode; false (logged) when it has
    // no room. *drained: the read took less than the room, so the socket
    // holds nothing more for now.
    bool read_some(std::uint32_t* count, ONX::TCPConnectionState* state, bool* drained);

    void keep_for_resend(std::uint32_t length);
    void clear_resend();
    bool resend_after_reconnect();
    // Writes from the first unwritten byte; the number sent.
    std::uint32_t write_round(ONX::TCPConnectionState* state);
    bool overflow();
    // Moves overflow bytes into the drained send buffer.
    void refill();

    bool m_resend;
    int m_receive_mode = MODE_UNKNOWN;
    int m_send_mode;
    std::uint32_t m_reads_per_notification;
    int m_current_send = 0;
    int m_reconnect_count = 0;
    // Bytes of the current send buffer written plain or taken into a frame.
    std::uint32_t m_sent = 0;
    std::uint32_t m_kept_length = 0;
    std::uint32_t m_frame_length = 0;
    std::uint32_t m_frame_sent = 0;
    std::uint32_t m_compressed_count = 0;
    std::uint32_t m_compressed_read = 0;
    std::uint64_t m_last_write_us;
    std::uint64_t m_session_id;
    ONX::Timer* m_timer = nullptr;
    bool m_awaiting_connect = false;
    std::uint32_t m_connect_bound = 0;
    std::string m_address;
    const ONX::TimeSource* m_clock;
    z_stream m_stream;
    // Bytes queued behind a full send buffer, from m_overflow_read on.
    std::string m_overflow;
    std::size_t m_overflow_read = 0;
    char m_compressed_receive[kBufferSize];
    char m_compressed_send[kBufferSize];
    char m_send_buffers[2][kBufferSize];
};

}  // namespace PLUV
