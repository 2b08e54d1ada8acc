/*
 * Serves one accepted SOAP connection. process_input walks the receive buffer from
 * m_read_position: it waits for a full header, parses and checks it, waits for the full body, then
 * hands the request to the service handler for its path. complete builds the HTTP reply head and
 * queues the head and the body. While m_reply_pending is set, no further request is handled;
 * complete re-enters process_input once that owed answer is written. compact slides unread bytes
 * to the front of the buffer when room runs short. The destructor ends any job the session still
 * waits on.
 */
#include "src/KPXClient/KPXClientSession.h"

#include <charconv>
#include <cstring>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/HTTPParseFailed.h"
#include "src/KPXClient/ServiceHandler.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// Every session is allocated from this pool, which is sized to one object, through the class's own
// operator new and delete.
ObjectPool KPXClientSession::s_pool(sizeof(KPXClientSession));

namespace {

// compact moves the unread bytes to the front once fewer than this many bytes are still free at
// the end of the buffer.
constexpr std::uint32_t kCompactRoom = 1000;

}  // namespace

KPXClientSession::KPXClientSession(ONX::TCPConnection* connection, ClientCore& client,
                                   std::string host, std::uint16_t port,
                                   std::uint32_t inactivity_timeout, std::uint32_t start_timeout,
                                   std::uint32_t processing_timeout,
                                   std::uint32_t reads_per_notification)
    : KPXSession(connection, std::move(host), port, inactivity_timeout, reads_per_notification,
                 MODE_UNKNOWN, false),
      m_client(client),
      m_start_timeout(start_timeout),
      m_processing_timeout(processing_timeout) {}

KPXClientSession::~KPXClientSession() {
    // The job is ended without restart, so the job map keeps no job that would later answer
    // through this freed session. Any exception is swallowed because a destructor must not throw.
    if (m_reply_pending && m_job_id != 0) {
        try {
            ONX_LOG_WRN(m_log_handle, 90212, this,
                        "Forced terminate of jobid: " << m_job_id << " as client session id: "
                                                      << get_id() << " has been disconnected");
            m_client.end_job(m_job_id, false);
        } catch (...) {
            // The job map must not be left holding a job bound to this session;
            // nothing more can be done here.
        }
    }
}

const char* KPXClientSession::reason(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 411:
            return "Length Required";
        case 500:
            return "Internal Server Error";
        case 505:
            return "HTTP Version not supported";
        default:
            return "Undefined Internal Error";
    }
}

// ---- Input -------------------------------------------------------------------

bool KPXClientSession::process_input() {
    // Sets m_in_input for the whole call and clears it on every return path, so complete does not
    // re-enter process_input while this loop is running.
    struct Guard {
        explicit Guard(bool& flag) : m_flag(flag) { m_flag = true; }
        ~Guard() { m_flag = false; }
        bool& m_flag;
    } guard(m_in_input);

    m_unread = m_plain_count - m_read_position;
    bool wait = false;
    while (m_unread > 0 && !wait) {
        char* start = m_plain_receive + m_read_position;
        if (m_reply_pending) {
            // A job owes the reply to the request before: answers leave in
            // request order, so the next request waits for it.
            wait = true;
        } else {
            if (!m_header_complete) {
                if (find_header_end(start, m_unread) >= 0) {
                    m_header_complete = true;
                    // parse_http_header has already queued the error reply and consumed the
                    // request; on_tcp_write(true) is asked to send the reply, and returning false
                    // ends the session.
                    if (!parse_http_header()) {
                        on_tcp_write(true);
                        return false;
                    }
                    // Once a header is in, the timer switches from the start or inactivity timeout
                    // to the processing timeout, which covers the body and its handling.
                    restart_timer(m_processing_timeout);
                } else {
                    wait = true;
                }
            }
            if (m_header_complete) {
                // Example: 300 unread bytes, a 120-byte header and a Content-Length of 200 leave
                // 180 of the 200 body bytes, so the loop waits for more input.
                if (m_unread - m_header.header_length < m_content_length) {
                    wait = true;
                } else {
                    trace("=== Received KPX Client Session message (", start, m_unread, true);
                    m_header.body = start + m_header.header_length;
                    process_http_request();
                    // A request that asked to close ends the session here once it is answered,
                    // provided no job still owes its reply.
                    if (!m_keep_alive && !m_reply_pending) {
                        on_tcp_write(true);
                        return false;
                    }
                }
            }
        }
        // Each pass lets the client core handle its queued inbound work and then tries to send
        // queued output; a failed send ends the session.
        m_client.process_inbound_queues(false);
        if (!send_pending()) {
            return false;
        }
    }
    compact();
    return true;
}

void KPXClientSession::compact() {
    // Nothing consumed means nothing to slide. With nothing unread, the buffer is simply reset to
    // empty. Otherwise bytes move only when room is short or the request in progress would run
    // past the end.
    if (m_read_position == 0) {
        return;
    }
    if (m_unread == 0) {
        m_plain_count = 0;
        m_read_position = 0;
        return;
    }
    // Also when the request being received cannot end inside the buffer
    // where it stands.
    const bool short_of_room = kBufferSize - m_plain_count < kCompactRoom;
    // Example: read position 5000, header 200 and content 4000 reach byte 9200, so the bytes move
    // whenever kBufferSize is below 9200.
    const bool request_cut =
        m_header_complete &&
        static_cast<std::uint64_t>(m_read_position) + m_header.header_length + m_content_length >
            kBufferSize;
    if (short_of_room || request_cut) {
        std::memmove(m_plain_receive, m_plain_receive + m_read_position, m_unread);
        if (m_header_complete) {
            // The body pointer refers to the old place of the bytes and would be stale after the
            // move.
            m_header.body = nullptr;
        }
        m_plain_count = m_unread;
        m_read_position = 0;
    }
}

void KPXClientSession::parse_request_header(char* data, std::uint32_t count, HttpHeader& header) {
    KPXSession::parse_http_header(data, count, header);
    if (header.kind != HttpHeader::REQUEST) {
        throw HTTPParseFailed(__FILE__, __LINE__, 400, "Invalid HTTP request received");
    }
    if (header.request_line.version != "HTTP/1.1") {
        throw HTTPParseFailed(__FILE__, __LINE__, 505, "HTTP version not supported");
    }
    const std::string* length = header.find("Content-Length");
    if (length == nullptr) {
        throw HTTPParseFailed(__FILE__, __LINE__, 411, "Content length must be supplied");
    }
    // Room is what the buffer can still hold behind the header. Example: with a 300-byte header,
    // any Content-Length above kBufferSize minus 300 is refused with 400.
    const std::uint32_t room = kBufferSize - header.header_length;
    // Read unwrapped: a length wrapped to 32 bits would frame the body as
    // further requests.
    const std::uint64_t content_length = leading_length(*length, room);
    if (content_length > room) {
        // It could never be received whole: say so now, not once the
        // buffer has filled.
        throw HTTPParseFailed(__FILE__, __LINE__, 400, "Content length exceeds the request buffer");
    }
    header.content_length = static_cast<std::int32_t>(content_length);
    const std::string* connection = header.find("Connection");
    // Only the exact value Close marks the connection for closing; any other value, or no header
    // at all, keeps it open.
    header.close = connection != nullptr && *connection == "Close";
}

bool KPXClientSession::parse_http_header() {
    try {
        parse_request_header(m_plain_receive + m_read_position, m_unread, m_header);
        // The length fits 32 bits because parse_request_header bounded it by the buffer room.
        m_content_length = static_cast<std::uint32_t>(m_header.content_length);
        m_keep_alive = !m_header.close;
        return true;
    } catch (const HTTPParseFailed& e) {
        ONX_LOG_WRN(m_log_handle, 90206, this, "Exception thrown during HTTP header parse: " << e);
        // The failure's own status (400, 411 or 505) is answered, and consume_request moves past
        // what the header parse measured, so the same bytes are not parsed again.
        http_request_complete(e.get_status(), nullptr, 0);
        consume_request();
        return false;
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90206, this,
                    caught_text("Exception caught in KPXClientSession::parse_http_header()", e)
                        << "dropping session id : " << get_id());
        // Status 0 is neither 200 nor 500, so complete also clears keep-alive, and the reason
        // phrase becomes Undefined Internal Error.
        http_request_complete(0, nullptr, 0);
        consume_request();
        return false;
    } catch (...) {
        ONX_LOG_CRI(
            m_log_handle, 90206, this,
            "Exception caught in KPXClientSession::parse_http_header()" << kUnexpectedException);
        http_request_complete(0, nullptr, 0);
        consume_request();
        throw;
    }
}

void KPXClientSession::process_http_request() {
    // An unregistered path is answered 404 and a method other than POST or GET is answered 400;
    // both statuses clear keep-alive in complete.
    ServiceHandler* handler = m_client.find_service_handler(m_header.request_line.uri);
    if (handler == nullptr) {
        http_request_complete(404, nullptr, 0);
    } else if (m_header.request_line.method == "POST") {
        const std::uint64_t before = m_replies_written;
        // A handler that returns false owes a reply later, unless it already wrote one during the
        // call, which shows as a change in m_replies_written. The job id it fills in is what the
        // destructor and the timed-out job answer match on.
        m_reply_pending = !handler->handle_post(*this, m_job_id) && m_replies_written == before;
    } else if (m_header.request_line.method == "GET") {
        const std::uint64_t before = m_replies_written;
        m_reply_pending = !handler->handle_get(*this, m_job_id) && m_replies_written == before;
    } else {
        http_request_complete(400, nullptr, 0);
    }
    // The request is consumed in every case, so the next pass starts at the following request even
    // while a reply is still owed.
    consume_request();
}

void KPXClientSession::consume_request() {
    const std::uint32_t used = m_header.header_length + m_content_length;
    // When fewer bytes are unread than the request spans, the position stays where it is, but the
    // header state is still reset.
    if (m_unread >= used) {
        m_unread -= used;
        m_read_position += used;
    }
    reset_header();
    m_content_length = 0;
    m_header_complete = false;
}

// ---- Replies -----------------------------------------------------------------

bool KPXClientSession::http_request_complete(std::uint16_t status, const char* body,
                                             std::uint32_t length) {
    return complete(status, body, length, "=== Sent KPX Client Session  message (");
}

bool KPXClientSession::http_request_complete(std::uint16_t status, std::string_view body) {
    return complete(status, body.data(), static_cast<std::uint32_t>(body.size()),
                    "=== Sent KPX Client Session message (");
}

namespace {

// Appends within [at, end): a text that does not fit is cut (the head below
// always fits).
char* put(char* at, char* end, const char* text, std::size_t length) {
    // A text longer than the room is cut to fit. Example: with 5 bytes left, a 12-byte text copies
    // 5 bytes and the call returns end.
    const auto room = static_cast<std::size_t>(end - at);
    if (length > room) {
        length = room;
    }
    std::memcpy(at, text, length);
    return at + length;
}

char* put(char* at, char* end, const char* text) {
    return put(at, end, text, std::strlen(text));
}

char* put_number(char* at, char* end, unsigned long value) {
    char digits[24];
    // 24 characters hold any unsigned long up to 64 bits, which needs at most 20 digits.
    const char* last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return put(at, end, digits, static_cast<std::size_t>(last - digits));
}

}  // namespace

bool KPXClientSession::complete(std::uint16_t status, const char* body, std::uint32_t length,
                                const char* title) {
    ++m_replies_written;
    // Only 200 and 500 keep the connection open; a 404 reply, for example, ends it once the reply
    // is sent.
    if (status != 200 && status != 500) {
        m_keep_alive = false;
    }
    // "HTTP/1.1 %d %s\r\nContent-Length: %u\r\nContent-Type: %s\r\nServer: %s\r\n\r\n",
    // put together without a format string.
    char head[256];
    char* const end = head + sizeof head;
    const char* why = reason(status);
    char* at = put(head, end, "HTTP/1.1 ");
    at = put_number(at, end, status);
    at = put(at, end, " ");
    at = put(at, end, why);
    at = put(at, end, "\r\nContent-Length: ");
    at = put_number(at, end, length);
    at = put(at, end, "\r\nContent-Type: text/xml; charset=utf-8\r\nServer: QDT KPXClient\r\n\r\n");
    const auto head_length = static_cast<int>(at - head);
    if (head_length <= 0) {
        ONX_LOG_WRN(m_log_handle, 0, this, "http_request_complete::l_hdr_len:" << head_length);
    } else {
        // A reply larger than the room left goes whole into the overflow area
        // behind the send buffer; it is never cut or written past the buffer.
        queue_output(head, static_cast<std::uint32_t>(head_length));
        if (length != 0) {
            queue_output(body, length);
        }
        trace(title, body == nullptr ? "" : body, length, false);
    }
    // The reply is written: the job owes nothing more, whatever the write does.
    const bool was_pending = m_reply_pending;
    m_reply_pending = false;
    // The write is forced only while fewer than kForceReplyBelow bytes sit in the receive buffer;
    // a failed forced write returns false before the timer is restarted.
    if (m_plain_count < kForceReplyBelow && !on_tcp_write(true)) {
        return false;
    }
    restart_timer(m_inactivity_timeout);
    // Only a reply that cleared an owed job, written outside process_input, with keep-alive still
    // set and unread bytes behind it, re-enters the input loop; inside the loop, the loop itself
    // takes the next request.
    if (was_pending && !m_in_input && m_keep_alive && m_read_position < m_plain_count) {
        // A job's reply: take up the requests that waited behind it.
        return process_input();
    }
    return m_keep_alive;
}

}  // namespace PLUV
