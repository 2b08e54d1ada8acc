#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "framework/ObjectPool.h"
#include "src/KPXClient/KPXSession.h"

namespace PLUV {

class ClientCore;

// The server side of a connection accepted on the SOAP port. It takes
// complete HTTP/1.1 requests out of the receive buffer, checks each header
// (version HTTP/1.1 and a Content-Length are required), hands POSTs and GETs
// to the service handler registered for the path, and writes the replies,
// in the framing the peer used.
//
// Requests are answered in order: while a job owes this session a reply,
// the requests behind it wait in the buffer, and they are taken up again as
// soon as the reply is written. The connection stays open after a reply
// unless the request said "Connection: Close" or the status was neither 200
// nor 500. A session destroyed while it owes a reply ends that job, so no
// job outlives its session.
//
// Objects come from a pool of their own. Client thread only.
class KPXClientSession : public KPXSession {
public:
    static constexpr std::uint32_t kForceReplyBelow = 2048;

    KPXClientSession(ONX::TCPConnection* connection, ClientCore& client, std::string host,
                     std::uint16_t port, std::uint32_t inactivity_timeout,
                     std::uint32_t start_timeout, std::uint32_t processing_timeout,
                     std::uint32_t reads_per_notification);
    ~KPXClientSession() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    // Writes a reply with the status and the body. True when the connection
    // stays open after it; false when it is to close or the write failed.
    // A body larger than the send buffer is queued whole behind it.
    bool http_request_complete(std::uint16_t status, const char* body, std::uint32_t length);
    // The text form: a message's reply text, written from where it lies.
    bool http_request_complete(std::uint16_t status, std::string_view body);

    const HttpHeader& get_http_header() const { return m_header; }
    std::uint32_t get_start_timeout() const { return m_start_timeout; }
    std::uint32_t get_job_id() const { return m_job_id; }
    bool is_reply_pending() const { return m_reply_pending; }

    // The reason phrase of a status.
    static const char* reason(std::uint16_t status);

    // Parses and checks the header of one request at the start of data
    // (count bytes held, the header complete) into header, with its content
    // length and close flag. Throws HTTPParseFailed with the status to
    // answer: 400 for no request, or for a Content-Length too large for the
    // buffer behind the header (however many digits it has), 505 for a
    // version other than HTTP/1.1, 411 for no Content-Length.
    static void parse_request_header(char* data, std::uint32_t count, HttpHeader& header);

protected:
    bool process_input() override;

private:
    static ObjectPool s_pool;

    bool parse_http_header();
    void process_http_request();
    void consume_request();
    bool complete(std::uint16_t status, const char* body, std::uint32_t length, const char* title);
    void compact();

    ClientCore& m_client;
    std::uint32_t m_start_timeout;
    std::uint32_t m_processing_timeout;
    // The first byte not yet consumed, as an offset into the receive buffer.
    std::uint32_t m_read_position = 0;
    std::uint32_t m_unread = 0;
    std::uint32_t m_content_length = 0;
    bool m_header_complete = false;
    bool m_reply_pending = false;
    // Replies written so far: a job may answer inside its handler's call.
    std::uint64_t m_replies_written = 0;
    bool m_keep_alive = false;
    bool m_in_input = false;
    std::uint32_t m_job_id = 0;
};

}  // namespace PLUV
