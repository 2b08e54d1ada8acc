/*
 * Carries one TCP connection for a session. Reads fill a plain receive buffer, or in framed mode a
 * compressed one that is inflated into the plain buffer, and then call the subclass's
 * process_input. Writes drain one of two send buffers, then an overflow string behind it, and in
 * framed mode a compressed frame built from the buffer. With resend on, a fully written buffer is
 * kept by switching to the other buffer; if the peer closes before sending data, the connection is
 * reopened once and the kept bytes go out ahead of what was queued since. An owner-assigned timer
 * is restarted on inactivity or bounded while a connect is awaited. The header helpers find a
 * header's end and split it in place into a start line and fields.
 */
#include "src/KPXClient/KPXSession.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "framework/Timer.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/HTTPParseFailed.h"
#include "src/KPXClient/LogDumpWindow.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

namespace {

// Atomic and starting at 1, so every session gets a distinct id whatever thread creates it.
std::atomic<std::uint64_t> g_next_session_id{1};

// Trace gates: received 66, 68, 72; sent 67, 68, 72.
const ONX::logmask_t kReceivedTraceMask(0, (1ULL << 1) | (1ULL << 3) | (1ULL << 7));
const ONX::logmask_t kSentTraceMask(0, (1ULL << 2) | (1ULL << 3) | (1ULL << 7));

// Columns per trace line before a forced wrap.
constexpr std::uint32_t kTraceLine = 101;

// FLOW_CONTROLLED still counts as up.
bool up(ONX::TCPConnectionState state) {
    return state == ONX::CONNECTED || state == ONX::FLOW_CONTROLLED;
}

}  // namespace

bool KPXSession::connected() const {
    // A null connection counts as not connected.
    return m_connection != nullptr && up(m_connection->get_state());
}

KPXSession::KPXSession(ONX::TCPConnection* connection, std::string host, std::uint16_t port,
                       std::uint32_t inactivity_timeout, std::uint32_t reads_per_notification,
                       int send_mode, bool resend)
    : m_connection(connection),
      m_log_handle("KPXSession"),
      m_host(std::move(host)),
      m_port(port),
      m_inactivity_timeout(inactivity_timeout),
      m_resend(resend),
      m_send_mode(send_mode),
      m_reads_per_notification(reads_per_notification),
      m_session_id(g_next_session_id.fetch_add(1)),
      m_clock(&ONX::TimeSource::system()) {
    // Batching in on_tcp_write measures from construction until the first write.
    m_last_write_us = m_clock->monotonic_us();
    std::memset(&m_stream, 0, sizeof m_stream);
    m_header.reset();
}

KPXSession::~KPXSession() = default;

std::uint32_t KPXSession::unwritten() const {
    // Sums the queued but unsent plain bytes, the rest of the current frame and the unread
    // overflow, clamped to 32 bits.
    const std::size_t total = (m_queued - m_sent) + (m_frame_length - m_frame_sent) +
                              (m_overflow.size() - m_overflow_read);
    return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

void KPXSession::queue_output(const char* bytes, std::uint32_t length) {
    // Once the overflow holds unread bytes, all new output appends there so that byte order is
    // kept, even when the buffer has room.
    if (m_overflow_read < m_overflow.size()) {
        m_overflow.append(bytes, length);
        return;
    }
    // Example: room 100 and length 250 copy 100 bytes and put 150 in the overflow. assign is only
    // reached when the overflow was fully read, so nothing is lost.
    const std::uint32_t fit = length < send_room() ? length : send_room();
    std::memcpy(send_buffer() + m_queued, bytes, fit);
    m_queued += fit;
    if (fit < length) {
        m_overflow.assign(bytes + fit, length - fit);
        m_overflow_read = 0;
    }
}

void KPXSession::refill() {
    // When all of the buffer is written and no frame is pending, it restarts at offset 0 to regain
    // its full room.
    if (m_sent == m_queued && m_frame_length == 0) {
        m_queued = 0;
        m_sent = 0;
    }
    const std::size_t left = m_overflow.size() - m_overflow_read;
    // Moves as much of the overflow as the room allows.
    const std::uint32_t n = left < send_room() ? static_cast<std::uint32_t>(left) : send_room();
    std::memcpy(send_buffer() + m_queued, m_overflow.data() + m_overflow_read, n);
    m_queued += n;
    m_overflow_read += n;
    if (m_overflow_read == m_overflow.size()) {
        // Give the memory back: large replies are rare.
        std::string().swap(m_overflow);
        m_overflow_read = 0;
    }
}

bool KPXSession::send_buffer_above(unsigned percent) const {
    // Example: 3/4 of kBufferSize unwritten gives 75, which is above 70.
    return static_cast<double>(unwritten()) * 100.0 / static_cast<double>(kBufferSize) >
           static_cast<double>(percent);
}

// ---- Timer -----------------------------------------------------------------

void KPXSession::start_timer(std::uint32_t hundredths) {
    // A missing or unassigned timer is ignored silently.
    if (m_timer != nullptr && m_timer->assigned()) {
        m_timer->start(hundredths, false);
    }
}

void KPXSession::stop_timer() {
    if (m_timer != nullptr && m_timer->assigned() && m_timer->running()) {
        m_timer->stop();
    }
}

void KPXSession::restart_timer(std::uint32_t hundredths) {
    // While a connect is awaited, restarts are ignored so the connect bound stays in force.
    if (m_timer == nullptr || !m_timer->assigned() || m_awaiting_connect) {
        return;
    }
    if (!m_timer->running()) {
        // Expired or never started: start afresh when an interval is given.
        if (hundredths != 0) {
            m_timer->start(hundredths, false);
        }
    } else if (hundredths == 0) {
        // An interval of 0 restarts with the timer's current interval.
        m_timer->restart();
    } else {
        m_timer->restart(hundredths);
    }
}

void KPXSession::await_connect(std::uint32_t bound) {
    // The flag is cleared first so this restart is not blocked by an earlier wait. It is set
    // afterwards so later restarts leave the bound alone; the bound is kept for
    // resend_after_reconnect.
    m_awaiting_connect = false;
    restart_timer(bound);
    m_connect_bound = bound;
    m_awaiting_connect = true;
}

void KPXSession::connect_done() {
    // Only the first call after await_connect switches the timer back to the inactivity time-out.
    if (m_awaiting_connect) {
        m_awaiting_connect = false;
        restart_timer(m_inactivity_timeout);
    }
}

// ---- Reading ---------------------------------------------------------------

bool KPXSession::overflow() {
    // False tells the caller to drop the session.
    ONX_LOG_WRN(m_log_handle, 90207, this,
                "Read buffer has overflowed, dropping session id: " << m_session_id);
    return false;
}

bool KPXSession::read_some(std::uint32_t* count, ONX::TCPConnectionState* state, bool* drained) {
    char* target;
    std::uint32_t room;
    // Framed mode reads into the compressed buffer; plain and not-yet-known modes read into the
    // plain buffer.
    if (m_receive_mode == MODE_FRAMED) {
        target = m_compressed_receive + m_compressed_count;
        room = kBufferSize - m_compressed_count;
    } else {
        target = m_plain_receive + m_plain_count;
        room = kBufferSize - m_plain_count;
    }
    if (room == 0) {
        // Nothing could be taken in: a message or frame longer than the
        // buffer, or input the subclass cannot consume.
        return overflow();
    }
    *count = m_connection->read(target, room, state);
    *drained = *count < room;
    if (m_receive_mode == MODE_FRAMED) {
        m_compressed_count += *count;
    } else {
        m_plain_count += *count;
    }
    return true;
}

bool KPXSession::on_tcp_read() {
    // Checks the plain buffer even in framed mode, since inflated data lands there.
    if (m_plain_count == kBufferSize) {
        return overflow();
    }
    try {
        ONX::TCPConnectionState state = m_connection->get_state();
        // A value of 0 means no limit. Otherwise it returns after that many reads and leaves the
        // rest to the next notification.
        std::uint32_t reads_left = m_reads_per_notification;
        for (;;) {
            if (m_reads_per_notification != 0 && reads_left == 0) {
                return true;
            }
            std::uint32_t count = 0;
            bool drained = false;
            if (!read_some(&count, &state, &drained)) {
                return false;
            }
            // A zero read on a live connection clears the kept message. On a closed one, the kept
            // message gets its single retry, and false drops the session.
            if (count == 0) {
                if (up(state)) {
                    clear_resend();
                    return true;
                }
                return resend_after_reconnect();
            }
            if (m_reads_per_notification != 0) {
                --reads_left;
            }
            // The mode is settled by detect_framing from the first data while it is still unknown.
            if (m_receive_mode == MODE_UNKNOWN) {
                detect_framing();
            }
            if (m_receive_mode == MODE_FRAMED) {
                // Below 0 is an error that drops the session; 0 means no complete frame yet.
                const int inflated = decompress_frames();
                if (inflated < 0) {
                    return false;
                }
                if (inflated == 0) {
                    return true;
                }
            }
            // Data from the peer means the kept message need not be resent.
            clear_resend();
            // Data that arrives as the connection closes is left unprocessed, and the session is
            // dropped.
            if (state == ONX::DISCONNECTED) {
                return false;
            }
            if (!process_input()) {
                return false;
            }
            // Frames that waited for room in the plain buffer.
            while (m_receive_mode == MODE_FRAMED && m_compressed_read < m_compressed_count) {
                const int inflated = decompress_frames();
                if (inflated < 0) {
                    return false;
                }
                if (inflated == 0) {
                    break;
                }
                if (!process_input()) {
                    return false;
                }
            }
            if (drained) {
                // A stream socket that gave less than was asked holds nothing
                // more now; the poller reports what comes next (or the close).
                return true;
            }
        }
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90208, this,
                    caught_text("Exception caught in KPXSession::on_tcp_read()", e)
                        << "dropping session id : " << m_session_id);
        return false;
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90208, this,
                    "Exception caught in KPXSession::on_tcp_read()" << kUnexpectedException);
        // An unknown exception is logged and passed on.
        throw;
    }
}

// ---- Writing ---------------------------------------------------------------

std::uint32_t KPXSession::write_round(ONX::TCPConnectionState* state) {
    // A frame in flight is finished before any plain bytes go out, and it is cleared once fully
    // sent.
    if (m_frame_length != 0) {
        const std::uint32_t n = m_connection->write(m_compressed_send + m_frame_sent,
                                                    m_frame_length - m_frame_sent, state);
        m_frame_sent += n;
        if (m_frame_sent == m_frame_length) {
            m_frame_length = 0;
            m_frame_sent = 0;
        }
        return n;
    }
    // Plain mode writes straight from the send buffer.
    const std::uint32_t n = m_connection->write(send_buffer() + m_sent, m_queued - m_sent, state);
    m_sent += n;
    return n;
}

bool KPXSession::on_tcp_write(bool force) {
    try {
        const std::uint32_t pending = unwritten();
        if (pending == 0) {
            return true;
        }
        const std::uint64_t now = m_clock->monotonic_us();
        // An unforced call waits until kBatchBytes are pending or kBatchMicroseconds have passed
        // since the last write.
        if (!force && pending < kBatchBytes && now - m_last_write_us < kBatchMicroseconds) {
            return true;
        }
        ONX::TCPConnectionState state = m_connection->get_state();
        if (up(state)) {
            std::uint32_t last = 0;
            for (;;) {
                // The overflow refills the buffer only after the buffer is fully written and no
                // frame is pending, which keeps order.
                if (m_sent == m_queued && m_frame_length == 0 &&
                    m_overflow_read < m_overflow.size()) {
                    refill();
                }
                // Framed mode compresses the pending plain bytes into a frame before writing; a
                // compression failure drops the session.
                if (m_send_mode == MODE_FRAMED && m_frame_length == 0 && m_sent < m_queued &&
                    !compress_pending()) {
                    return false;
                }
                last = write_round(&state);
                // Stops when everything is written, when a write moves nothing, or when the state
                // is no longer CONNECTED (such as FLOW_CONTROLLED).
                if (unwritten() == 0 || last == 0 || state != ONX::CONNECTED) {
                    break;
                }
            }
            m_last_write_us = now;
            if (unwritten() == 0) {
                // With resend on, the written buffer is kept rather than reset.
                if (m_resend) {
                    keep_for_resend(m_queued);
                } else {
                    m_queued = 0;
                    m_sent = 0;
                }
                return true;
            }
            // A partial write on a live connection waits for the next writable notification.
            if (last > 0 || up(state)) {
                return true;
            }
            return resend_after_reconnect();
        }
        if (state == ONX::DISCONNECTED) {
            if (m_awaiting_connect) {
                // Its connect starts once the address is known.
                return true;
            }
            if (!resend_after_reconnect()) {
                ONX_LOG_WRN(
                    m_log_handle, 90209, this,
                    "Session disconnected after send, dropping session id: " << m_session_id);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90209, this,
                    caught_text("Exception caught in KPXSession::on_tcp_write()", e)
                        << "dropping session id : " << m_session_id);
        return false;
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90209, this,
                    "Exception caught in KPXSession::on_tcp_write()" << kUnexpectedException);
        throw;
    }
}

// ---- Resend after a reconnect ---------------------------------------------

void KPXSession::keep_for_resend(std::uint32_t length) {
    // Keeps only a buffer that is written in full.
    if (!m_resend || unwritten() != 0) {
        return;
    }
    // Switching leaves the kept bytes untouched in the other buffer while new output fills this
    // one. Each later keep switches again, so only the last fully written buffer is held.
    m_current_send ^= 1;
    m_queued = 0;
    m_sent = 0;
    m_kept_length = length;
    kept_for_resend();
}

void KPXSession::clear_resend() {
    // Resetting the count lets a later close reconnect once more.
    m_kept_length = 0;
    m_reconnect_count = 0;
}

bool KPXSession::resend_after_reconnect() {
    if (!m_resend || m_kept_length == 0) {
        return false;
    }
    ++m_reconnect_count;
    // Only the first reconnect after a keep is allowed. The kept and queued bytes together must
    // fit, the connection must be down, and the connect call must succeed.
    if (m_reconnect_count != 1 || m_kept_length + m_queued >= kBufferSize ||
        m_connection->get_state() != ONX::DISCONNECTED ||
        !m_connection->connect(get_address(), m_port)) {
        return false;
    }
    // Re-arms the connect bound set by an earlier await_connect.
    if (m_connect_bound != 0) {
        await_connect(m_connect_bound);
    }
    // Everything queued since the kept message goes behind it, whether or not
    // part of it reached the closed connection.
    char* kept = m_send_buffers[m_current_send ^ 1];
    // Example: with 300 kept bytes and 50 queued since, the kept buffer becomes 350 bytes, is made
    // current, and is sent from offset 0.
    std::memcpy(kept + m_kept_length, send_buffer(), m_queued);
    m_current_send ^= 1;
    m_queued += m_kept_length;
    m_kept_length = 0;
    m_sent = 0;
    // A half-sent frame is dropped; in framed mode the plain bytes are compressed again.
    m_frame_length = 0;
    m_frame_sent = 0;
    // Lets the subclass fail whatever this resend does not carry.
    resending();
    return true;
}

// ---- Trace -----------------------------------------------------------------

void KPXSession::trace(const char* title, const char* bytes, std::uint32_t count,
                       bool received) const {
    // Returns early unless dumping is enabled for this direction's mask.
    if (!log_dump_enabled(m_log_handle.manager(), received ? kReceivedTraceMask : kSentTraceMask)) {
        return;
    }
    std::string text;
    // Reserves the bytes, one newline per full line, and room for the title.
    text.reserve(count + count / kTraceLine + 64);
    text += title;
    text += std::to_string(count);
    text += " bytes) ===\n\n";
    std::uint32_t column = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Wraps at kTraceLine columns; a newline in the data resets the column.
        if (column == kTraceLine) {
            text += '\n';
            column = 0;
        }
        // The header parser turned line-end CRs into NULs; show them as CRs.
        const char c = bytes[i] == '\0' ? '\r' : bytes[i];
        text += c;
        column = c == '\n' ? 0 : column + 1;
    }
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, text);
}

// ---- Header parsing ---------------------------------------------------------

long KPXSession::find_header_end(const char* data, std::uint32_t count) {
    // From CR to CR with memchr; few CRs stand in a header.
    for (std::uint32_t from = 0; from + 3 < count;) {
        // The search stops 3 short of count so that i + 3 stays in bounds. It returns the CR's
        // index; for example, CR LF CR LF at 10..13 returns 10.
        const void* cr = std::memchr(data + from, '\r', count - 3 - from);
        if (cr == nullptr) {
            return -1;
        }
        const auto i = static_cast<std::uint32_t>(static_cast<const char*>(cr) - data);
        if (data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
            return static_cast<long>(i);
        }
        from = i + 1;
    }
    return -1;
}

namespace {

// The text of a view without leading and trailing blanks (0x20 only).
std::string_view trimmed(std::string_view text) {
    // Trims blanks only; tabs are kept.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void KPXSession::parse_http_header(char* data, std::uint32_t length, HttpHeader& header) {
    // Lines end at CR LF; each CR becomes NUL and a line's text ends at its
    // first NUL. Up to the empty line, or the last line end found. The line
    // starts are kept in a per-thread list that keeps its room between calls.
    struct Line {
        std::uint32_t start;
        std::uint32_t end;  // the CR, now NUL
    };
    // Reused across calls on the same thread, so its capacity is not reallocated for each header.
    thread_local std::vector<Line> lines;
    lines.clear();
    bool ended = false;
    std::uint32_t position = 0;
    // Each CR is found with memchr; a CR not followed by LF is text.
    for (std::uint32_t from = 0; from + 1 < length;) {
        // The search stops 1 short so that data[i + 1] is readable; a CR as the last byte is not
        // matched.
        const void* cr = std::memchr(data + from, '\r', length - 1 - from);
        if (cr == nullptr) {
            break;
        }
        const auto i = static_cast<std::uint32_t>(static_cast<const char*>(cr) - data);
        from = i + 1;
        // A bare CR stays part of the line's text.
        if (data[i + 1] != '\n') {
            continue;
        }
        data[i] = '\0';
        lines.push_back(Line{position, i});
        // Example: "GET / HTTP/1.1\r\n\r\n" gives a CR at 14, so the line is {0, 14} and position
        // becomes 16. The empty line at 16 then gives position 18.
        const bool empty = i == position;
        position = i + 2;
        from = position;
        if (empty) {
            ended = true;
            break;
        }
    }
    // Set before the checks below, and it includes the empty line.
    header.header_length = position;
    if (lines.empty()) {
        throw HTTPParseFailed(__FILE__, __LINE__, 400, "Invalid HTTP header: No data");
    }
    if (!ended) {
        throw HTTPParseFailed(__FILE__, __LINE__, 400, "Invalid HTTP header: Incomplete header");
    }
    // The first line ends at its first NUL, so an embedded NUL truncates it.
    const void* first_nul = std::memchr(data, '\0', lines[0].end);
    const std::string_view first(
        data, first_nul == nullptr
                  ? lines[0].end
                  : static_cast<std::size_t>(static_cast<const char*>(first_nul) - data));
    // Up to four blank-separated tokens of the first line: a fourth only
    // tells that there are more than three.
    std::string_view tokens[4];
    std::size_t token_count = 0;
    std::size_t at = first.find_first_not_of(' ');
    while (at != std::string_view::npos && token_count < 4) {
        const std::size_t end = first.find(' ', at);
        tokens[token_count++] =
            first.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? end : first.find_first_not_of(' ', end);
    }
    // The line counts as a status line if its first token contains "HTTP" anywhere.
    const bool status_line = token_count > 0 && tokens[0].find("HTTP") != std::string_view::npos;
    // A status line needs at least three tokens because its reason may hold blanks; a request line
    // needs exactly three.
    if (token_count < 3 || (!status_line && token_count != 3)) {
        throw HTTPParseFailed(__FILE__, __LINE__, 400,
                              "Invalid HTTP header: Request/response missing from first line");
    }
    header.fields.clear();
    if (status_line) {
        header.kind = HttpHeader::RESPONSE;
        // atoi yields 0 for a non-numeric code.
        header.status_line.code = std::atoi(std::string(tokens[1]).c_str());
        // From the third token to the end of the line, blanks included.
        header.status_line.reason.assign(
            tokens[2].data(),
            static_cast<std::size_t>(first.data() + first.size() - tokens[2].data()));
    } else {
        header.kind = HttpHeader::REQUEST;
        header.request_line.method.assign(tokens[0].data(), tokens[0].size());
        header.request_line.uri.assign(tokens[1].data(), tokens[1].size());
        header.request_line.version.assign(tokens[2].data(), tokens[2].size());
    }
    // The empty closing line is skipped by the empty-text check.
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // A line's text ends at its first NUL.
        const char* start = data + lines[l].start;
        const void* nul = std::memchr(start, '\0', lines[l].end - lines[l].start);
        const std::string_view text(
            start, nul == nullptr
                       ? lines[l].end - lines[l].start
                       : static_cast<std::size_t>(static_cast<const char*>(nul) - start));
        const std::size_t colon = text.find(':');
        if (text.empty() || colon == std::string_view::npos) {
            continue;
        }
        const std::string_view value = trimmed(text.substr(colon + 1));
        // Name and value are both trimmed of blanks; lines without a colon are skipped above.
        header.fields.set(trimmed(text.substr(0, colon)), value);
    }
}

}  // namespace PLUV
