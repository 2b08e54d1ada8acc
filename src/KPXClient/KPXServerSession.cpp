/*
 * Runs the client end of an HTTP/1.1 connection. Requests are formatted straight into the base
 * class's send buffer, and each queued request leaves one entry in a FIFO deque. Answers arrive
 * through process_input, which frames each message by its header end and Content-Length, settles
 * the oldest entry with it, and hands registration answers to the client core. A generation
 * counter ties the deque to the base class's resend: kept_for_resend counts each fully written
 * buffer that is kept, and resending fails the entries a resend does not carry.
 */
#include "src/KPXClient/KPXServerSession.h"

#include <cstring>
#include <memory>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/HTTPParseFailed.h"
#include "src/KPXClient/RegisterHeadendResponse.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// Each block is sized for one KPXServerSession; the class's operator new and delete take blocks
// from here and return them.
ObjectPool KPXServerSession::s_pool(sizeof(KPXServerSession));

namespace {

// True for a CR or LF anywhere in the text; such a path, name or value would end its line early
// and inject lines of its own.
bool has_line_break(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

// The send mode follows the client core's compression setting at construction. The final true
// turns on the base class's resend, so every fully written buffer is kept.
KPXServerSession::KPXServerSession(ONX::TCPConnection* connection, ClientCore* client,
                                   std::string host, std::uint16_t port,
                                   std::uint32_t inactivity_timeout,
                                   std::uint32_t reads_per_notification)
    : KPXSession(connection, std::move(host), port, inactivity_timeout, reads_per_notification,
                 client->is_compression_enabled() ? MODE_FRAMED : MODE_PLAIN, true),
      m_client(client) {}

KPXServerSession::~KPXServerSession() {
    // Each answered(false) pops one entry, so the loop ends. Entries whose outcome was cleared are
    // popped without a call.
    while (!m_unanswered.empty()) {
        answered(false);
    }
}

// ---- Outcomes ----------------------------------------------------------------

bool KPXServerSession::queued(Outcome outcome) {
    // The generation is the number of buffers kept so far. resending compares it with the current
    // count later.
    m_unanswered.push_back(Unanswered{std::move(outcome), m_generation});
    // When sending fails, the entry still stays in the deque so that later answers pair with
    // entries in order; only its outcome is dropped.
    if (send_pending()) {
        return true;
    }
    // The caller hears of this failure from the result, not a second time.
    m_unanswered.back().outcome = nullptr;
    return false;
}

void KPXServerSession::answered(bool ok) {
    // The entry is moved out and popped before the call, so an outcome that throws leaves the
    // deque already advanced.
    Outcome outcome = std::move(m_unanswered.front().outcome);
    m_unanswered.pop_front();
    if (!outcome) {
        return;
    }
    // Exceptions from an outcome are logged and swallowed here, never rethrown, so the destructor
    // loop and process_input carry on.
    try {
        outcome(ok);
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90206, this,
                    caught_text("Exception caught in KPXServerSession::answered()", e));
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90206, this,
                    "Exception caught in KPXServerSession::answered()" << kUnexpectedException);
    }
}

void KPXServerSession::kept_for_resend() {
    // Runs after a fully written buffer is kept; entries queued before this point now satisfy
    // generation + 1 <= m_generation.
    ++m_generation;
}

void KPXServerSession::resending() {
    // Only the message kept last (and what was queued behind it) goes out
    // again: requests written before it are lost.
    while (!m_unanswered.empty() && m_unanswered.front().generation + 1 < m_generation) {
        answered(false);
    }
}

// ---- Requests ----------------------------------------------------------------

bool KPXServerSession::refuse(const char* why) {
    // Only logs; it returns false so that callers can return its result directly.
    ONX_LOG_WRN(m_log_handle, 90214, this, "Server session send buffer " << why << " - resetting");
    return false;
}

std::uint32_t KPXServerSession::header_length(const std::string& path, const HeaderMap& headers,
                                              std::uint32_t body_length) {
    // A blank would split the request line into more than three tokens, and the peer could read it
    // as a different request line.
    if (has_line_break(path) || path.find(' ') != std::string::npos) {
        ONX_LOG_WRN(m_log_handle, 90214, this,
                    "Server session request refused: the path holds a blank, CR or LF");
        return 0;
    }
    // The fixed text counts 36 bytes. Example: path "/a" and body length 120 (three digits) give
    // 36 + 2 + 3 = 41 before any header.
    std::size_t length = std::strlen("POST  HTTP/1.1\r\nContent-Length: \r\n\r\n") + path.size() +
                         std::to_string(body_length).size();
    for (const auto& field : headers) {
        if (has_line_break(field.first) || has_line_break(field.second)) {
            ONX_LOG_WRN(
                m_log_handle, 90214, this,
                "Server session request refused: header " << field.first << " holds CR or LF");
            return 0;
        }
        // Adds 4 per header for ": " and the line's CR LF.
        length += field.first.size() + field.second.size() + 4;
    }
    // Clamped so the cast cannot wrap; a real length is at least 36, so 0 stays free to mean
    // refused.
    return length > kBufferSize ? kBufferSize : static_cast<std::uint32_t>(length);
}

void KPXServerSession::append(const std::string& path, const HeaderMap& headers, const char* body,
                              std::uint32_t length) {
    // There is no bounds check here: the caller must already have checked fits() for the header
    // length (or the reserve) plus the body.
    char* out = send_buffer() + m_queued;
    auto put = [&out](const char* text, std::size_t n) {
        std::memcpy(out, text, n);
        out += n;
    };
    auto put_text = [&put](const std::string& text) { put(text.data(), text.size()); };
    put("POST ", 5);
    put_text(path);
    // These 27 bytes are " HTTP/1.1\r\n" (11) plus "Content-Length: " (16).
    put(" HTTP/1.1\r\nContent-Length: ", 27);
    put_text(std::to_string(length));
    put("\r\n", 2);
    // std::map iterates in key order, so headers go out sorted by name.
    for (const auto& [name, value] : headers) {
        put_text(name);
        put(": ", 2);
        put_text(value);
        put("\r\n", 2);
    }
    put("\r\n", 2);
    if (length != 0) {
        put(body, length);
    }
    // The buffer grows by exactly what was written.
    m_queued = static_cast<std::uint32_t>(out - send_buffer());
    trace("=== Sent KPX Server Session message (", body, length, false);
    // A request behind others awaited must not put off their deadline.
    if (m_unanswered.empty()) {
        restart_timer(m_inactivity_timeout);
    }
}

bool KPXServerSession::send_request(const std::string& path, HeaderMap headers, const char* body,
                                    std::uint32_t length, Outcome outcome) {
    // A result of 0 means the request was refused and already logged.
    const std::uint32_t head = header_length(path, headers, length);
    if (head == 0) {
        return false;
    }
    // Unsigned 64-bit: a body near 4 GB must not wrap into a fit.
    const std::uint64_t needed =
        static_cast<std::uint64_t>(length) + (head > kHeaderReserve ? head : kHeaderReserve);
    if (needed > kBufferSize) {
        return refuse("overflow");
    }
    const std::uint64_t began = ONX::TimeSource::system().monotonic_us();
    // Each forced write bypasses the base class's batching delay.
    while (!fits(static_cast<std::uint32_t>(needed))) {
        // Writing out what is queued frees the buffer once all of it is gone;
        // give up when a write makes no progress or it takes too long.
        const std::uint32_t before = unwritten();
        if (!on_tcp_write(true)) {
            return refuse("overflow");
        }
        if (fits(static_cast<std::uint32_t>(needed))) {
            break;
        }
        // Gives up when a write moved no bytes or when kForceLimitUs (200000 µs) has passed since
        // the first try.
        if (unwritten() == before ||
            ONX::TimeSource::system().monotonic_us() - began > kForceLimitUs) {
            return refuse("overflow");
        }
    }
    append(path, headers, body, length);
    return queued(std::move(outcome));
}

bool KPXServerSession::send_request(const std::string& path, HeaderMap headers,
                                    const std::ostringstream* body, Outcome outcome) {
    // A null stream is refused and logged, not sent as an empty body.
    if (body == nullptr) {
        return refuse("nullptr");
    }
    // str() returns a temporary that lives until this full expression ends, which covers append's
    // copy of it.
    return send_text_request(path, std::move(headers), body->str(), std::move(outcome));
}

bool KPXServerSession::send_text_request(const std::string& path, HeaderMap headers,
                                         std::string_view text, Outcome outcome) {
    // Checked before the narrowing cast, so a size above 32 bits cannot wrap into a small length.
    if (text.size() > kBufferSize) {
        return refuse("overflow");
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    const std::uint32_t head = header_length(path, headers, length);
    if (head == 0) {
        return false;
    }
    // Unlike the byte form, this form forces no writes; it fails at once when the room is short.
    if (!fits(length + (head > kHeaderReserve ? head : kHeaderReserve))) {
        return refuse("overflow");
    }
    append(path, headers, text.data(), length);
    return queued(std::move(outcome));
}

// ---- Answers -----------------------------------------------------------------

bool KPXServerSession::process_input() {
    // wait is set once more bytes are needed. The partial message then stays in the buffer for the
    // next read.
    bool wait = false;
    for (;;) {
        if (m_plain_count == 0 || wait) {
            return true;
        }
        if (!m_header_complete) {
            // Returns the CR of the first CR LF CR LF, or -1 while the header is incomplete.
            if (find_header_end(m_plain_receive, m_plain_count) < 0) {
                wait = true;
            } else {
                m_header_complete = true;
                // The bad message was consumed already; false makes on_tcp_read drop the session.
                if (!parse_http_header()) {
                    return false;
                }
                restart_timer(m_inactivity_timeout);
            }
        }
        if (!wait && m_header_complete) {
            // Counts the bytes received after the header, which the body is measured against.
            const std::uint32_t behind = m_plain_count - m_header.header_length;
            if (static_cast<std::uint32_t>(m_header.content_length) > behind) {
                wait = true;
            } else {
                trace("=== Received KPX Server Session message (", m_plain_receive, m_plain_count,
                      true);
                if (m_header.kind == HttpHeader::RESPONSE) {
                    process_http_response();
                } else {
                    process_http_request();
                }
                // Only a request with "Connection: Close" clears this, since parse_http_header
                // sets it for requests alone.
                if (!m_keep_alive) {
                    return false;
                }
            }
        }
        // These also run in a pass that only set wait; the loop then returns true at its top.
        m_client->process_inbound_queues(false);
        if (!send_pending()) {
            return false;
        }
    }
}

bool KPXServerSession::parse_http_header() {
    try {
        KPXSession::parse_http_header(m_plain_receive, m_plain_count, m_header);
        // Only requests must be HTTP/1.1; a response's version is not checked.
        if (m_header.kind == HttpHeader::REQUEST && m_header.request_line.version != "HTTP/1.1") {
            throw HTTPParseFailed(__FILE__, __LINE__, 505, "HTTP version not supported");
        }
        // Content-Length is required for both kinds, so an answer without it is logged as a 411
        // and dropped.
        const std::string* length = m_header.find("Content-Length");
        if (length == nullptr) {
            throw HTTPParseFailed(__FILE__, __LINE__, 411, "Content length must be supplied");
        }
        // Points into the receive buffer and stays valid only until consume_message shifts the
        // bytes.
        m_header.body = m_plain_receive + m_header.header_length;
        m_header.content_length = leading_integer(*length);
        if (m_header.kind == HttpHeader::REQUEST) {
            const std::string* connection = m_header.find("Connection");
            // An exact, case-sensitive match; "close" leaves the connection kept alive.
            m_header.close = connection != nullptr && *connection == "Close";
            m_keep_alive = !m_header.close;
        }
        return true;
    } catch (const HTTPParseFailed& e) {
        ONX_LOG_WRN(m_log_handle, 90206, this, "Exception thrown during HTTP header parse: " << e);
        consume_message();
        return false;
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90206, this,
                    caught_text("Exception caught in KPXServerSession::parse_http_header()", e));
        consume_message();
        return false;
    } catch (...) {
        ONX_LOG_CRI(
            m_log_handle, 90206, this,
            "Exception caught in KPXServerSession::parse_http_header()" << kUnexpectedException);
        consume_message();
        // The message is consumed before the rethrow, and on_tcp_read rethrows it too.
        throw;
    }
}

void KPXServerSession::process_http_response() {
    try {
        const int code = m_header.status_line.code;
        // Only logged; a non-2xx answer still settles the oldest entry, with false.
        if (code < 200 || code > 299) {
            // The flow is the same whatever the status; the warning shows it.
            ONX_LOG_WRN(m_log_handle, 0, this,
                        "Web service " << m_host << ":" << m_port << " answered " << code << " "
                                       << m_header.status_line.reason);
        }
        // Set before server_answered, so the client core already sees has_answered() true.
        m_has_answered = true;
        m_client->server_answered(*this);
        if (!m_unanswered.empty()) {
            // An answer with nothing awaited settles nothing.
            answered(code >= 200 && code <= 299);
        }
        // Answers with no SOAPAction, or any action other than RegisterHeadendResponse, are
        // consumed without further use.
        const std::string* action = m_header.find("SOAPAction");
        if (action == nullptr) {
            ONX_LOG_WRN(m_log_handle, 0, this, "SOAPAction not specified: ");
        } else if (*action == "RegisterHeadendResponse") {
            std::unique_ptr<RegisterHeadendResponse> answer(new RegisterHeadendResponse());
            if (answer->process_message(m_header.body,
                                        static_cast<std::uint32_t>(m_header.content_length)) &&
                answer->is_response_present()) {
                m_client->process_ORR(answer->get_job_id(), answer->get_category(),
                                      answer->get_execution_status());
            } else {
                ONX_LOG_WRN(m_log_handle, 0, this, answer->get_error_text());
            }
        }
        // Every handled path consumes the message; only the catch-all rethrows without consuming
        // it.
        consume_message();
    } catch (const HTTPParseFailed& e) {
        ONX_LOG_WRN(m_log_handle, 90206, this, "Exception thrown during HTTP header parse: " << e);
        consume_message();
    } catch (const std::exception& e) {
        ONX_LOG_WRN(
            m_log_handle, 90206, this,
            caught_text("Exception caught in KPXServerSession::process_http_response()", e));
        consume_message();
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90206, this,
                    "Exception caught in KPXServerSession::process_http_response()"
                        << kUnexpectedException);
        throw;
    }
}

void KPXServerSession::process_http_request() {
    // Nothing is served on an outgoing connection.
    consume_message();
}

void KPXServerSession::consume_message() {
    // Example: 500 bytes held, header 120, body 300. Then used is 420, and the trailing 80 bytes
    // move to the front.
    const std::uint32_t used =
        m_header.header_length + static_cast<std::uint32_t>(m_header.content_length);
    // A count at or below used just empties the buffer.
    if (used >= m_plain_count) {
        m_plain_count = 0;
    } else {
        std::memmove(m_plain_receive, m_plain_receive + used, m_plain_count - used);
        m_plain_count -= used;
    }
    // Clearing both makes the next pass look for a fresh header.
    reset_header();
    m_header_complete = false;
}

}  // namespace PLUV
