#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "framework/ObjectPool.h"
#include "src/KPXClient/KPXSession.h"

namespace PLUV {

class ClientCore;

// The client end of an HTTP/1.1 connection the process opened itself, to
// QDT's web service or to a snap receiver. It writes POST requests, frames
// and checks the answers, hands the answer to a head-end registration to the
// client core (process_ORR) and discards every other answer. Requests go out
// compressed when the client core's compression setting is on; the last
// request written is sent once more over a new connection when the peer
// closes before answering.
//
// Answers are matched to requests in the order the requests were queued
// (HTTP/1.1 answers in order). A request may carry an outcome, told once:
// true when its answer came with a 2xx status; false for another status,
// when it is lost with a closed connection and not sent again, or when the
// session goes before its answer. Outcomes must not drop or create
// sessions: they may run while the owner is dropping this one.
//
// The timer's expiry with requests unanswered means the peer took them and
// answered nothing within the inactivity time-out, counted from the oldest
// still awaited: a request restarts the timer only when nothing earlier is
// awaited, an answer (whose header arrives) restarts it for the next one, a
// resend restarts it once its connect is made. Idle, the timer is the plain
// inactivity time-out.
//
// Objects come from a pool of their own. Client thread only.
class KPXServerSession : public KPXSession {
public:
    using HeaderMap = std::map<std::string, std::string>;
    using Outcome = std::function<void(bool answered)>;

    // Room kept for the start line and header lines of a request.
    static constexpr std::uint32_t kHeaderReserve = 2048;

    // connection: connected or connecting to host and port; the owner gives
    // the session a timer and starts it with the inactivity time-out.
    KPXServerSession(ONX::TCPConnection* connection, ClientCore* client, std::string host,
                     std::uint16_t port, std::uint32_t inactivity_timeout,
                     std::uint32_t reads_per_notification);
    // Tells the requests still unanswered that they failed.
    ~KPXServerSession() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    // Queues "POST <path> HTTP/1.1", Content-Length, the headers in name
    // order, an empty line and the body, then sends what is pending. False
    // (logged) when the request does not fit the send buffer, when a path,
    // name or value holds CR or LF, or when sending fails; what was queued
    // before stays queued. The byte form forces writes (bounded) to make
    // room; the stream form does not. outcome (may be empty) is kept only
    // for a request that was queued.
    bool send_request(const std::string& path, HeaderMap headers, const char* body,
                      std::uint32_t length, Outcome outcome = nullptr);
    bool send_request(const std::string& path, HeaderMap headers, const std::ostringstream* body,
                      Outcome outcome = nullptr);
    // The stream form over text held elsewhere (a message's reply text),
    // taken without a copy of its own.
    bool send_text_request(const std::string& path, HeaderMap headers, std::string_view text,
                           Outcome outcome = nullptr);

    // Requests queued and not answered yet.
    std::size_t unanswered() const { return m_unanswered.size(); }
    // True once the peer answered anything on this connection.
    bool has_answered() const { return m_has_answered; }

    const HttpHeader& get_http_header() const { return m_header; }

protected:
    bool process_input() override;
    void kept_for_resend() override;
    void resending() override;

private:
    static ObjectPool s_pool;
    static constexpr std::uint64_t kForceLimitUs = 200000;

    bool parse_http_header();
    void process_http_response();
    void process_http_request();
    void consume_message();

    // The start line and headers' length; 0 when one of them may not be sent.
    std::uint32_t header_length(const std::string& path, const HeaderMap& headers,
                                std::uint32_t body_length);
    bool fits(std::uint32_t needed) const { return needed <= send_room(); }
    void append(const std::string& path, const HeaderMap& headers, const char* body,
                std::uint32_t length);
    bool refuse(const char* why);
    // Keeps the outcome of the request just appended and sends.
    bool queued(Outcome outcome);
    // Takes the oldest unanswered request off and tells its outcome.
    void answered(bool ok);

    // A request waiting for its answer; generation: the number of kept
    // messages before it, which tells whether a resend carries it.
    struct Unanswered {
        Outcome outcome;
        std::uint64_t generation;
    };

    ClientCore* m_client;
    bool m_header_complete = false;
    bool m_has_answered = false;
    bool m_keep_alive = true;
    std::deque<Unanswered> m_unanswered;
    std::uint64_t m_generation = 0;
};

}  // namespace PLUV
