// Outgoing sessions against a fake web service on loopback: the request
// text, room in the send buffer, answers split or joined, header checks,
// registration answers, the resend after a reconnect and compression.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/KPXClient/KPXServerSession.h"
#include "tests/KPXClient/support/SessionFixture.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"
#include "tools/httppeer/FakeWebService.h"

namespace {

using httppeer::Answer;
using httppeer::FakeWebService;
using httptest::SessionFixture;
using httptest::TestClient;
using PLUV::KPXServerSession;
using PLUV::KPXSession;

const KPXServerSession::HeaderMap kRegistration = {{"Content-Type", "text/xml; charset=utf-8"},
                                                   {"Host", "KPX"},
                                                   {"SOAPAction", "RegisterHeadend"}};

std::string registration_answer(const std::string& job_id, const std::string& category,
                                const std::string& status) {
    return "<?xml version=\"1.0\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><id>1</id>"
           "</soap:Header><soap:Body><RegisterHeadendResponse><job_id>" +
           job_id + "</job_id><category>" + category + "</category><executionstatus>" + status +
           "</executionstatus></RegisterHeadendResponse></soap:Body></soap:Envelope>";
}

std::string answer(int code, const std::string& reason, const std::string& action,
                   const std::string& body) {
    std::map<std::string, std::string> headers;
    if (!action.empty()) {
        headers["SOAPAction"] = action;
    }
    return FakeWebService::response(code, reason, headers, body);
}

class ServerSessionTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        m_service.reset(new FakeWebService);
    }
    void TearDown() override {
        finish();
        m_service.reset();
        SessionFixture::TearDown();
    }
    // Posts on the session for the fake service, in the text or stream form.
    bool post(const std::string& path, const KPXServerSession::HeaderMap& headers,
              const std::string& body, bool text_form = true) {
        bool result = false;
        EXPECT_TRUE(m_client->call([&](TestClient& t) {
            KPXServerSession* s = t.get_server_connection("127.0.0.1", m_service->port());
            ASSERT_NE(s, nullptr);
            if (m_clock != nullptr) {
                s->set_time_source(*m_clock);
            }
            if (text_form) {
                result = s->send_request(path, headers, body.data(),
                                         static_cast<std::uint32_t>(body.size()));
            } else {
                std::ostringstream stream;
                stream << body;
                result = s->send_request(path, headers, &stream);
            }
        }));
        return result;
    }
    int warnings(const std::string& start_text) {
        int n = 0;
        for (const std::string& line : new_lines()) {
            n += line.find(start_text) != std::string::npos;
        }
        return n;
    }

    // Moves the clock of a client started on m_timer_clock, and returns once
    // a pass of its loop has read the clock since (and so run the timers due);
    // a pass under way when the clock moved may take the first calls.
    void pass_time(std::uint64_t us) {
        m_timer_clock.advance_us(us);
        bool seen = false;
        for (int pass = 0; pass < 100 && !seen; ++pass) {
            ASSERT_TRUE(m_client->call([&](TestClient& t) {
                seen = t.get_scheduler_timestamp() == m_timer_clock.wall_us();
            }));
        }
        ASSERT_TRUE(seen) << "no pass read the clock";
    }

    std::unique_ptr<FakeWebService> m_service;
    const ONX::TimeSource* m_clock = nullptr;
    // Outlives the clients, which may still run in TearDown.
    runtime_test::FakeClock m_timer_clock;
};

TEST_F(ServerSessionTest, RequestTextIsExact) {
    const struct {
        const char* name;
        std::string path;
        KPXServerSession::HeaderMap headers;
        std::string body;
        bool text_form;
        std::string expected;
    } cases[] = {
        {"no headers",
         "/KPX/HttpServer",
         {},
         "abc",
         true,
         "POST /KPX/HttpServer HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"},
        {"registration", "/KPX/HttpServer", kRegistration, "<x/>", true,
         "POST /KPX/HttpServer HTTP/1.1\r\nContent-Length: 4\r\nContent-Type: text/xml; "
         "charset=utf-8\r\nHost: KPX\r\nSOAPAction: RegisterHeadend\r\n\r\n<x/>"},
        {"notification, headers in name order",
         "/KPX/HttpServer",
         {{"SOAPAction", "IFFM"}, {"Host", "KPX"}, {"Content-Type", "text/xml; charset=utf-8"}},
         "<n/>",
         false,
         "POST /KPX/HttpServer HTTP/1.1\r\nContent-Length: 4\r\nContent-Type: text/xml; "
         "charset=utf-8\r\nHost: KPX\r\nSOAPAction: IFFM\r\n\r\n<n/>"},
        {"snap start",
         "/SnapInit",
         {{"SOAPAction", "RecordRetrieve"}},
         "",
         false,
         "POST /SnapInit HTTP/1.1\r\nContent-Length: 0\r\nSOAPAction: RecordRetrieve\r\n\r\n"},
    };
    start();
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(post(c.path, c.headers, c.body, c.text_form));
        ASSERT_TRUE(m_service->wait_for_requests(++count));
        EXPECT_EQ(m_service->requests().back().raw, c.expected);
    }
    EXPECT_EQ(m_service->connections(), 1) << "one session per address";
}

TEST_F(ServerSessionTest, RequestsThatCannotBeWrittenAreRefused) {
    start();
    const struct {
        const char* name;
        std::string path;
        KPXServerSession::HeaderMap headers;
        bool text_form;
    } cases[] = {
        {"CR LF in a value", "/x", {{"SOAPAction", "A\r\nInjected: yes"}}, true},
        {"LF in a name", "/x", {{"Bad\nName", "v"}}, false},
        {"blank in the path", "/x HTTP/1.0\r\n", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(post(c.path, c.headers, "body", c.text_form));
        EXPECT_EQ(warnings("WRN_90214: Server session request refused"), 1);
    }
    // Header lines longer than the 2,048 reserved bytes count in full.
    const std::string long_value(3000, 'v');
    EXPECT_FALSE(post("/x", {{"X-Long", long_value}},
                      std::string(KPXSession::kBufferSize - 3000, 'b'), false));
    EXPECT_EQ(warnings("WRN_90214: Server session send buffer overflow - resetting"), 1);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        KPXServerSession* s = t.get_server_connection("127.0.0.1", m_service->port());
        EXPECT_FALSE(s->send_request("/x", {}, nullptr));
        EXPECT_EQ(s->unwritten(), 0u) << "nothing was queued";
    }));
    EXPECT_EQ(warnings("WRN_90214: Server session send buffer nullptr - resetting"), 1);
    EXPECT_TRUE(post("/after", {}, "ok"));
    ASSERT_TRUE(m_service->wait_for_requests(1));
    EXPECT_EQ(m_service->requests()[0].path, "/after");
}

// The system's clock, which a test can stop for a while.
class HoldableClock : public ONX::TimeSource {
public:
    std::uint64_t monotonic_us() const override {
        return m_held ? m_at.load() : system().monotonic_us();
    }
    std::uint64_t wall_us() const override { return system().wall_us(); }
    std::int64_t local_offset_s(std::int64_t utc) const override {
        return system().local_offset_s(utc);
    }
    void hold(bool held) {
        m_at = system().monotonic_us();
        m_held = held;
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<std::uint64_t> m_at{0};
};

// 2,048 bytes stay free for the start line and headers. Small requests wait
// for the batch time while the session's clock stands still, so they are
// still queued when the big one comes.
TEST_F(ServerSessionTest, RoomForARequest) {
    HoldableClock clock;
    m_clock = &clock;
    const std::uint32_t most = KPXSession::kBufferSize - KPXServerSession::kHeaderReserve;
    const struct {
        const char* name;
        std::string queued_before;  // a small request left queued
        std::uint32_t body;
        bool text_form;
        bool accepted;
    } cases[] = {
        {"stream form, largest body", "", most, false, true},
        {"stream form, one byte more", "", most + 1, false, false},
        {"text form, one byte more, nothing to write out", "", most + 1, true, false},
        {"text form writes the queued request out first", "small", most, true, true},
        {"stream form does not", "small", most, false, false},
    };
    start();
    std::size_t expected_requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.hold(true);
        if (!c.queued_before.empty()) {
            ASSERT_TRUE(post("/small", {}, c.queued_before));
            ++expected_requests;
        }
        EXPECT_EQ(post("/big", {}, std::string(c.body, 'b'), c.text_form), c.accepted);
        EXPECT_EQ(warnings("WRN_90214: Server session send buffer overflow - resetting"),
                  c.accepted ? 0 : 1);
        expected_requests += c.accepted ? 1 : 0;
        clock.hold(false);
        // Whatever is still queued goes out now (the rest with the flush ticks).
        ASSERT_TRUE(m_client->call([&](TestClient& t) {
            EXPECT_TRUE(
                t.get_server_connection("127.0.0.1", m_service->port())->on_tcp_write(true));
        }));
        ASSERT_TRUE(m_service->wait_for_requests(expected_requests));
        const auto requests = m_service->requests();
        ASSERT_EQ(requests.size(), expected_requests);
        if (c.accepted) {
            EXPECT_EQ(requests.back().body.size(), c.body);
        }
        if (!c.queued_before.empty()) {
            EXPECT_EQ(requests[expected_requests - (c.accepted ? 2 : 1)].body, c.queued_before)
                << "the queued request is neither lost nor reordered";
        }
    }
}

TEST_F(ServerSessionTest, AnswersAreHandledByTheirSOAPAction) {
    const std::string valid = registration_answer("7", "PR", "TRUE");
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> orrs;
        const char* warning;  // empty: none expected
        bool dropped;
    } cases[] = {
        {"registration answer",
         answer(200, "OK", "RegisterHeadendResponse", valid),
         {"orr 7 PR true"},
         "",
         false},
        {"status 500 still counts, with a warning",
         answer(500, "Internal Server Error", "RegisterHeadendResponse",
                registration_answer("8", "DR", "false")),
         {"orr 8 DR false"},
         "WRN_0: Web service 127.0.0.1:",
         false},
        {"quoted action is another action",
         answer(200, "OK", "\"RegisterHeadendResponse\"", valid),
         {},
         "",
         false},
        {"no action", answer(200, "OK", "", valid), {}, "SOAPAction not specified: ", false},
        {"not XML",
         answer(200, "OK", "RegisterHeadendResponse", "<<<"),
         {},
         "pugixml:load_buffer() failed, error description: ",
         false},
        {"XML without the answer element",
         answer(200, "OK", "RegisterHeadendResponse", "<a><b/></a>"),
         {},
         "",
         false},
        {"two answers in one read",
         answer(200, "OK", "RegisterHeadendResponse", registration_answer("1", "PR", "true")) +
             answer(200, "OK", "RegisterHeadendResponse", registration_answer("2", "DR", "true")),
         {"orr 1 PR true", "orr 2 DR true"},
         "",
         false},
        {"empty body ends at the header, then an answer",
         answer(200, "OK", "Other", "") + answer(200, "OK", "RegisterHeadendResponse", valid),
         {"orr 7 PR true"},
         "",
         false},
        {"no Content-Length",
         FakeWebService::response(200, "OK", {{"SOAPAction", "RegisterHeadendResponse"}}, valid,
                                  false),
         {},
         "WRN_90206: Exception thrown during HTTP header parse: HTTPParseFailed: ",
         true},
        {"a request on the outgoing connection asking to close",
         "POST /x HTTP/1.1\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n",
         {},
         "",
         true},
        {"a request in another version",
         "POST /x HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
         {},
         "WRN_90206: Exception thrown during HTTP header parse: ",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        m_service.reset(new FakeWebService);
        m_service->set_answerer([&](const httppeer::Request&) { return Answer{c.bytes, false}; });
        ASSERT_TRUE(post("/KPX/HttpServer", kRegistration, "<r/>"));
        if (c.dropped) {
            EXPECT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 0; }));
            EXPECT_TRUE(m_service->wait_for_closed(0));
        } else {
            ASSERT_TRUE(wait_until([&](TestClient&) {
                return m_journal->starting("orr").size() >= c.orrs.size() &&
                       m_service->received(0).size() > 0;
            }));
            // A further answer proves the stream is still in step.
            m_service->set_answerer([&](const httppeer::Request&) {
                return Answer{answer(200, "OK", "RegisterHeadendResponse",
                                     registration_answer("99", "PR", "true")),
                              false};
            });
            ASSERT_TRUE(post("/KPX/HttpServer", kRegistration, "<r/>"));
            ASSERT_TRUE(m_journal->wait_for("orr 99 PR true"));
            std::vector<std::string> orrs = m_journal->starting("orr");
            orrs.pop_back();
            EXPECT_EQ(orrs, c.orrs);
        }
        const std::vector<std::string> lines = new_lines();
        int found = 0;
        for (const std::string& line : lines) {
            found += *c.warning != '\0' && line.find(c.warning) != std::string::npos;
        }
        if (*c.warning != '\0') {
            EXPECT_EQ(found, 1);
        }
        finish();
    }
}

// The header arrives in two reads, the body in a third; the answer is
// handled once, when it is whole, and what came first stays untouched.
TEST_F(ServerSessionTest, SplitAnswerIsHandledWhenWhole) {
    start();
    m_service->set_answerer([](const httppeer::Request&) { return Answer::none(); });
    ASSERT_TRUE(post("/KPX/HttpServer", kRegistration, "<r/>"));
    ASSERT_TRUE(m_service->wait_for_requests(1));
    const std::string whole =
        answer(200, "OK", "RegisterHeadendResponse", registration_answer("5", "PR", "true"));
    const std::size_t header_end = whole.find("\r\n\r\n") + 4;
    const std::string pieces[] = {whole.substr(0, 20), whole.substr(20, header_end - 20),
                                  whole.substr(header_end)};
    // Part of the status line: nothing to parse yet.
    const int reads = m_journal->count("read");
    ASSERT_TRUE(m_service->send(0, pieces[0]));
    ASSERT_TRUE(m_journal->wait_for("read", reads + 1));
    // The rest of the header: parsed, waiting for the body.
    ASSERT_TRUE(m_service->send(0, pieces[1]));
    ASSERT_TRUE(wait_until([](TestClient& t) {
        return static_cast<KPXServerSession*>(t.only_session())->get_http_header().kind ==
               PLUV::HttpHeader::RESPONSE;
    }));
    EXPECT_TRUE(m_journal->starting("orr").empty());
    ASSERT_TRUE(m_service->send(0, pieces[2]));
    ASSERT_TRUE(m_journal->wait_for("orr 5 PR true"));
    EXPECT_EQ(m_journal->starting("orr").size(), 1u);
}

TEST_F(ServerSessionTest, ReconnectsAndResendsTheLastRequestOnce) {
    const struct {
        const char* name;
        int closes;  // connections the service closes before answering
        bool kept;
    } cases[] = {{"answered after one resend", 1, true}, {"closed twice", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        m_service.reset(new FakeWebService);
        m_service->set_answerer([&](const httppeer::Request& r) {
            if (r.connection < c.closes) {
                Answer a;
                a.close_after = true;
                return a;
            }
            return Answer{answer(200, "OK", "RegisterHeadendResponse",
                                 registration_answer("3", "PR", "true")),
                          false};
        });
        ASSERT_TRUE(post("/KPX/HttpServer", kRegistration, "<registration/>"));
        if (c.kept) {
            ASSERT_TRUE(m_journal->wait_for("orr 3 PR true"));
        } else {
            ASSERT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 0; }));
        }
        const auto requests = m_service->requests();
        ASSERT_EQ(requests.size(), 2u) << "sent once more, never twice more";
        EXPECT_EQ(requests[0].raw, requests[1].raw);
        EXPECT_EQ(requests[1].connection, 1);
        finish();
    }
}

// A request queued (not yet written) when the peer closes goes out on the
// new connection behind the resent one, not lost.
TEST_F(ServerSessionTest, ResendCarriesWhatWasQueuedBehind) {
    HoldableClock clock;
    m_clock = &clock;
    start();
    m_service->set_answerer([](const httppeer::Request& r) {
        return r.connection == 0 ? Answer::none() : Answer{answer(200, "OK", "Other", ""), false};
    });
    ASSERT_TRUE(post("/first", {}, std::string(20000, 'f')));  // written at once
    ASSERT_TRUE(m_service->wait_for_requests(1));
    clock.hold(true);
    ASSERT_TRUE(post("/second", {}, "s"));  // small: waits for the batch time
    m_service->close(0);
    ASSERT_TRUE(m_service->wait_for_requests(3));
    clock.hold(false);
    const auto requests = m_service->requests();
    EXPECT_EQ(requests[1].path, "/first");
    EXPECT_EQ(requests[1].connection, 1);
    EXPECT_EQ(requests[2].path, "/second");
}

// Each request's outcome follows its own answer, in order: a 2xx status
// is true; another status, a connection lost without a resend, a request
// lost behind a resend, a refused connect or a dropped session is false.
// Every outcome is told exactly once.
TEST_F(ServerSessionTest, OutcomesFollowTheirAnswers) {
    // The fake's answer by connection (in accept order) and request path.
    using Answerer = std::function<Answer(const httppeer::Request&)>;
    const Answerer by_path = [](const httppeer::Request& r) {
        if (r.path == "/refused") {
            return Answer{answer(503, "Service Unavailable", "", ""), false};
        }
        return Answer{answer(200, "OK", "", ""), false};
    };
    const Answerer second_connection = [](const httppeer::Request& r) {
        return r.connection == 0 ? Answer::none() : Answer{answer(200, "OK", "", ""), false};
    };
    const Answerer closing = [](const httppeer::Request&) {
        Answer a;
        a.close_after = true;
        return a;
    };
    const struct {
        const char* name;
        Answerer answerer;
        std::vector<std::string> paths;  // each posted once the one before arrived
        bool close_first = false;        // the service then closes connection 0
        bool no_service = false;
        std::vector<std::string> expected;  // "path answered" in the order told
    } cases[] = {
        {"200 and 503 in order",
         by_path,
         {"/a", "/refused", "/b"},
         false,
         false,
         {"/a true", "/refused false", "/b true"}},
        {"closed twice: the resend is lost too", closing, {"/a"}, false, false, {"/a false"}},
        {"only the last written is resent",
         second_connection,
         {"/a", "/b"},
         true,
         false,
         {"/a false", "/b true"}},
        {"nobody listening", by_path, {"/a"}, false, true, {"/a false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_client = new TestClient(*(m_journal = std::make_unique<tcptest::Journal>()));
        launch();
        m_service.reset(new FakeWebService);
        m_service->set_answerer(c.answerer);
        std::uint16_t port = m_service->port();
        if (c.no_service) {
            m_service.reset();
        }
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            const std::string path = c.paths[i];
            tcptest::Journal* journal = m_journal.get();
            bool queued = false;
            ASSERT_TRUE(m_client->call([&](TestClient& t) {
                KPXServerSession* s = t.get_server_connection("127.0.0.1", port);
                ASSERT_NE(s, nullptr);
                queued = s->send_request(path, {}, "x", 1, [journal, path](bool answered) {
                    journal->add("outcome " + path + (answered ? " true" : " false"));
                });
            }));
            ASSERT_TRUE(queued);
            if (m_service) {
                ASSERT_TRUE(m_service->wait_for_requests(i + 1));
            }
        }
        if (c.close_first) {
            m_service->close(0);
        }
        ASSERT_TRUE(m_journal->wait_for("outcome " + c.expected.back()));
        EXPECT_TRUE(wait_until([](TestClient& t) {
            // Outstanding outcomes of a live session are none once all told.
            return t.session_count() == 0 ||
                   static_cast<KPXServerSession*>(t.only_session())->unanswered() == 0;
        }));
        finish();
        std::vector<std::string> told;
        for (const std::string& event : m_journal->starting("outcome ")) {
            told.push_back(event.substr(std::string("outcome ").size()));
        }
        EXPECT_EQ(told, c.expected);
    }
}

TEST_F(ServerSessionTest, CompressedRequestsAndAnswers) {
    m_client = new TestClient(*(m_journal = std::make_unique<tcptest::Journal>()));
    m_client->compression = true;
    launch();
    ASSERT_TRUE(post("/KPX/HttpServer", kRegistration, "<compressed/>"));
    ASSERT_TRUE(m_service->wait_for_requests(1));
    const auto request = m_service->requests()[0];
    EXPECT_TRUE(request.framed);
    EXPECT_EQ(request.body, "<compressed/>");
    EXPECT_EQ(request.headers.at("SOAPAction"), "RegisterHeadend");
    m_service->set_answerer([](const httppeer::Request&) {
        return Answer{
            answer(200, "OK", "RegisterHeadendResponse", registration_answer("4", "PR", "true")),
            false};
    });
    ASSERT_TRUE(post("/KPX/HttpServer", kRegistration, "<again/>"));
    EXPECT_TRUE(m_journal->wait_for("orr 4 PR true")) << "a framed answer is inflated and handled";
}

TEST_F(ServerSessionTest, InactivityTimeoutDropsTheSession) {
    m_client = new TestClient(*(m_journal = std::make_unique<tcptest::Journal>()));
    m_client->inactivity_timeout = 5;
    launch();
    m_service->set_answerer([](const httppeer::Request&) { return Answer::none(); });
    ASSERT_TRUE(post("/KPX/HttpServer", {}, "x"));
    EXPECT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 0; }));
    EXPECT_EQ(m_journal->starting("expired").size(), 1u);
}

// A steady stream of requests, one each 50 ms for four time-outs, to a peer
// that reads them all; the client's timers run on a clock the test moves by
// 50 ms once each request has reached the peer and its answer, if any, has
// been taken, so no stall of the machine moves an expiry. Answering none,
// the session goes exactly the time-out after the first request (later
// ones do not put it off); answering each one request behind, so that one
// is always awaited, or each at once, it stays while the answers come, and
// once the stream ends it goes the time-out after the last answer.
TEST_F(ServerSessionTest, TheTimeoutCountsFromTheOldestRequestAwaited) {
    enum Peer { SILENT, ONE_BEHIND, PROMPT };
    const struct {
        const char* name;
        Peer peer;
    } cases[] = {{"never answered", SILENT},
                 {"answered one behind", ONE_BEHIND},
                 {"answered at once", PROMPT}};
    constexpr std::uint32_t kTimeout = 50;  // hundredths
    constexpr std::uint64_t kTimeoutUs = kTimeout * 10000;
    constexpr std::uint64_t kStepUs = 50000;
    constexpr std::size_t kSteps = 4 * kTimeoutUs / kStepUs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_client = new TestClient(*(m_journal = std::make_unique<tcptest::Journal>()));
        m_client->set_time_source(m_timer_clock);
        m_client->inactivity_timeout = kTimeout;
        launch();
        const Peer peer = c.peer;
        m_service->set_answerer([peer](const httppeer::Request& r) {
            const bool due = peer == PROMPT || (peer == ONE_BEHIND && r.path != "/0");
            return due ? Answer{answer(200, "OK", "", ""), false} : Answer::none();
        });
        std::size_t sent = 0;
        while (sent < kSteps && m_journal->starting("expired").empty()) {
            ASSERT_TRUE(post("/" + std::to_string(sent), {}, "x"));
            ++sent;
            // Written at once, or once the connect is made: the flush timer
            // would wait for the test's clock.
            ASSERT_TRUE(wait_until([](TestClient& t) {
                auto* s = static_cast<KPXServerSession*>(t.only_session());
                return s == nullptr || (s->on_tcp_write(true) && s->unwritten() == 0);
            }));
            ASSERT_TRUE(m_service->wait_for_requests(sent));
            const std::size_t awaited = peer == SILENT ? sent : peer == ONE_BEHIND ? 1 : 0;
            ASSERT_TRUE(wait_until([awaited](TestClient& t) {
                const auto* s = static_cast<KPXServerSession*>(t.only_session());
                return s == nullptr || s->unanswered() == awaited;
            }));
            ASSERT_NO_FATAL_FAILURE(pass_time(kStepUs));
        }
        if (peer == SILENT) {
            EXPECT_EQ(sent * kStepUs, kTimeoutUs) << "requests sent until the session went";
        } else {
            EXPECT_EQ(sent, kSteps) << "dropped while answers came";
            ASSERT_NO_FATAL_FAILURE(pass_time(kTimeoutUs - kStepUs - 1));
            EXPECT_TRUE(m_journal->starting("expired").empty()) << "gone before the time-out";
            ASSERT_NO_FATAL_FAILURE(pass_time(1));
        }
        EXPECT_EQ(m_journal->starting("expired").size(), 1u);
        finish();
        m_service.reset(new FakeWebService);
    }
}

}  // namespace

namespace {

// The sent and received traces are written when one of their log-mask bits
// is on: the body of a request, the whole buffer of an answer, in lines of
// at most 101 characters.
TEST_F(ServerSessionTest, MessageTracesFollowTheLogMask) {
    const struct {
        const char* name;
        std::uint64_t bit;
        bool sent;
        bool received;
    } cases[] = {{"off", 0, false, false},
                 {"sent only", 67, true, false},
                 {"received only", 66, false, true},
                 {"both", 72, true, true}};
    const std::string body(250, 'b');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged_before = log_text().size();
        start();
        m_service.reset(new FakeWebService);
        if (c.bit != 0) {
            manager_->mask_add_bit(c.bit);
        }
        ASSERT_TRUE(post("/KPX/HttpServer", {}, body));
        ASSERT_TRUE(m_journal->wait_for("read"));
        finish();
        // Line ends compared without their CRs (the log writes CR LF).
        std::string text = log_text().substr(logged_before);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        const std::string sent_title = "=== Sent KPX Server Session message (250 bytes) ===\n\n";
        EXPECT_EQ(text.find(sent_title + std::string(101, 'b') + "\n" + std::string(101, 'b') +
                            "\n" + std::string(48, 'b')) != std::string::npos,
                  c.sent);
        EXPECT_EQ(text.find("=== Received KPX Server Session message (38 bytes) ===\n\n"
                            "HTTP/1.1 200 OK\nContent-Length: 0\n\n") != std::string::npos,
                  c.received);
        if (c.bit != 0) {
            manager_->mask_sub_bit(c.bit);
        }
    }
}

}  // namespace
