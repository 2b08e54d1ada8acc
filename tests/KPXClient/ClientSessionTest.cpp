// Accepted sessions on real loopback connections, driven by raw sockets and
// by curl: header checks and their answers, routing, SOAP faults, pipelined
// requests, jobs that answer later or lose their session, compressed
// requests and replies larger than the send buffer.

#include <memory>
#include <string>

#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/QDTSOAPServiceHandler.h"
#include "tests/KPXClient/support/HttpClient.h"
#include "tests/KPXClient/support/SessionFixture.h"
#include "tests/KPXClient/support/TestMessage.h"
#include "tools/httppeer/FrameCodec.h"

namespace {

using httptest::HttpClient;
using httptest::Reply;
using httptest::TestClient;
using PLUV::KPXSession;

// The fixture adds a SOAP handler on "/QDTSOAPService" and helpers for URLs and the job journal to
// the shared session fixture. Every test but the idle-timeout one calls serve() first.
class ClientSessionTest : public httptest::SessionFixture {
protected:
    // A client serving "/QDTSOAPService" with the test messages.
    std::uint16_t serve() {
        // The handler is built from *m_client, so this comes after start().
        start();
        m_handler.reset(new PLUV::QDTSOAPServiceHandler(*m_client));
        // The tests post the actions Immediate, Deferred, FaultNow, Large and Throws, and expect
        // this handler to answer them through the registered test messages.
        httptest::TestMessage::register_all(*m_handler);
        std::uint16_t port = 0;
        // EXPECT rather than ASSERT, because this helper returns a value; if call() fails, port
        // stays 0 and the test's connections fail instead.
        EXPECT_TRUE(m_client->call([&](TestClient& c) {
            // The client's handler map holds only the raw pointer; m_handler keeps ownership.
            c.handlers["/QDTSOAPService"] = m_handler.get();
            port = c.listen();
        }));
        return port;
    }
    // finish() runs while the handler still exists, since the client's map still points at it.
    // Only then is the handler freed, before the base fixture tears down.
    void TearDown() override {
        finish();
        m_handler.reset();
        SessionFixture::TearDown();
    }
    std::string url(std::uint16_t port, const std::string& path = "/QDTSOAPService") {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Job ids in the order their jobs ran.
    std::vector<std::string> executed() { return m_journal->starting("execute "); }

    // Owned here so that it outlives the client's use of it in TearDown.
    std::unique_ptr<PLUV::QDTSOAPServiceHandler> m_handler;
};

// Each case opens a fresh connection and sends one request. It checks the status line and the two
// headers every reply carries. Then it either proves keep-alive with a second Immediate post on
// the same socket, or expects the socket to read as closed.
TEST_F(ClientSessionTest, HeaderChecksAnswerAndDecideWhetherTheConnectionStays) {
    // A Content-Length equal to the buffer size is refused, so any accepted body is smaller than
    // kBufferSize.
    const std::string big = std::to_string(KPXSession::kBufferSize);
    // Header names are matched as written, so "content-length" gets 411. Only the value "Close"
    // ends keep-alive, while "close" keeps it. The non-numeric length "abc" reads as 0 and is
    // served. Lengths past 32 bits are refused rather than wrapped. A SOAP fault (500) still keeps
    // the connection.
    const struct {
        const char* name;
        std::string request;
        std::string status_line;
        bool stays_open;
    } cases[] = {
        {"HTTP/1.0", "POST /QDTSOAPService HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 505 HTTP Version not supported", false},
        {"no Content-Length", "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\n\r\n",
         "HTTP/1.1 411 Length Required", false},
        {"content-length in lower case",
         "POST /QDTSOAPService HTTP/1.1\r\ncontent-length: 0\r\n\r\n",
         "HTTP/1.1 411 Length Required", false},
        {"a status line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"first line of two parts", "POST /QDTSOAPService\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"GET", "GET /QDTSOAPService HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404 Not Found", false},
        {"another path", HttpClient::post("Immediate", "x", "", "/Other"), "HTTP/1.1 404 Not Found",
         false},
        {"PUT", "PUT /QDTSOAPService HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"Content-Length larger than the buffer",
         "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\nContent-Length: " + big +
             "\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"negative Content-Length",
         "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\nContent-Length: -1\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        // Wrapped to 32 bits these would read as 0 and frame the body as
        // further requests.
        {"Content-Length of 2^32 x 1000",
         "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\nContent-Length: "
         "4294967296000\r\n\r\nPOST /QDTSOAPService HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", false},
        {"Content-Length of twenty digits",
         "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\nContent-Length: "
         "99999999999999999999\r\n\r\nx",
         "HTTP/1.1 400 Bad Request", false},
        {"Content-Length of 2^32 + 1",
         "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\nContent-Length: "
         "4294967297\r\n\r\nx",
         "HTTP/1.1 400 Bad Request", false},
        {"Content-Length abc is 0",
         "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Immediate\r\nContent-Length: abc\r\n\r\n",
         "HTTP/1.1 200 OK", true},
        {"Connection: close in lower case stays",
         HttpClient::post("Immediate", "x", "Connection: close\r\n"), "HTTP/1.1 200 OK", true},
        {"Connection: Close closes after the reply",
         HttpClient::post("Immediate", "x", "Connection: Close\r\n"), "HTTP/1.1 200 OK", false},
        {"fault 500 stays", HttpClient::post("FaultNow", "x"), "HTTP/1.1 500 Internal Server Error",
         true},
    };
    // One server serves all cases. A case that closes its socket cannot disturb the next, since
    // each case connects anew.
    const std::uint16_t port = serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is destroyed at the end of each pass, which closes even the connections the
        // server kept open.
        HttpClient client(port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        const Reply reply = client.read();
        EXPECT_EQ(reply.status_line, c.status_line);
        EXPECT_EQ(reply.headers.at("Content-Type"), "text/xml; charset=utf-8");
        EXPECT_EQ(reply.headers.at("Server"), "QDT KPXClient");
        // A second request answered on the same socket is the proof that the session stayed.
        if (c.stays_open) {
            client.send(HttpClient::post("Immediate", "again"));
            EXPECT_EQ(client.read().status_line, "HTTP/1.1 200 OK");
        } else {
            EXPECT_TRUE(client.closed());
        }
    }
    // wait_until polls until the session count drops to zero. By then the server has closed its
    // refused connections, and the clients have closed the ones it kept.
    EXPECT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 0; }));
}

// The head is compared byte for byte. That fixes the header order (Content-Length, Content-Type,
// Server) and the zero length of an error reply without a body.
TEST_F(ClientSessionTest, ReplyHeaderIsExact) {
    const std::uint16_t port = serve();
    HttpClient client(port);
    client.send("GET /QDTSOAPService HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    const Reply reply = client.read();
    EXPECT_EQ(reply.head,
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nContent-Type: text/xml; "
              "charset=utf-8\r\nServer: QDT KPXClient\r\n\r\n");
    EXPECT_TRUE(reply.body.empty());
}

// All cases share one kept-alive connection, so the heartbeat count is cumulative. It stays 0 for
// the request without SOAPAction and rises by one with each later request that has one, even an
// unknown action, giving 1 to 5.
TEST_F(ClientSessionTest, MissingOrUnknownSOAPActionIsAFault) {
    // The fixed envelope head, blanks and newline included, must match exactly, because the whole
    // body is compared.
    const std::string prefix =
        "<?xml version=\"1.0\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>      "
        "<version>1</version>\n</soap:Header><soap:Body><soap:Fault><faultcode>";
    const std::string route =
        "</faultcode><faultstring>Unable to route SOAP message request via "
        "QDTSOAPServiceHandler</faultstring><details>";
    const std::string suffix = "</details></soap:Fault></soap:Body></soap:Envelope>\n";
    // Only the faultcode and the detail text vary. The echoed action is XML-escaped (quote, <, >,
    // & and apostrophe), cut at its first control byte, and bytes XML cannot hold appear as '?' in
    // the expected text.
    const struct {
        const char* name;
        std::string action;  // empty: no header
        std::string body;
        std::uint64_t heartbeats;
    } cases[] = {
        {"missing", "",
         prefix + "soap:Client.MissingSOAPAction" + route +
             "The required SOAPAction header was missing from the HTTP request" + suffix,
         0},
        {"lower case", "recordrequest",
         prefix + "soap:Client.UnknownSOAPAction" + route +
             "No message processor exists that can handle a SOAPAction of 'recordrequest'" + suffix,
         1},
        {"quoted and with markup", "\"<x>&\"",
         prefix + "soap:Client.UnknownSOAPAction" + route +
             "No message processor exists that can handle a SOAPAction of "
             "'&quot;&lt;x&gt;&amp;&quot;'" +
             suffix,
         2},
        {"known action without a message class", "RecordRequest",
         prefix + "soap:Client.UnknownSOAPAction" + route +
             "No message processor exists that can handle a SOAPAction of 'RecordRequest'" + suffix,
         3},
        {"echoed up to its first control byte", "Rec\x01<x>",
         prefix + "soap:Client.UnknownSOAPAction" + route +
             "No message processor exists that can handle a SOAPAction of 'Rec'" + suffix,
         4},
        {"with what XML cannot hold", "R\xff\xef\xbf\xbf'\xc3\xa9",
         prefix + "soap:Client.UnknownSOAPAction" + route +
             "No message processor exists that can handle a SOAPAction of 'R??&apos;\xc3\xa9'" +
             suffix,
         5},
    };
    const std::uint16_t port = serve();
    HttpClient client(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty action makes post() leave out the SOAPAction header, which is how the "missing"
        // case is sent.
        client.send(HttpClient::post(c.action, "<r/>"));
        const Reply reply = client.read();
        EXPECT_EQ(reply.status_line, "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(reply.body, c.body);
        std::uint64_t heartbeats = 0;
        // The heartbeat counter is read inside call(), after the reply has arrived, so it includes
        // this request.
        ASSERT_TRUE(m_client->call([&](TestClient& t) { heartbeats = t.heartbeats(); }));
        EXPECT_EQ(heartbeats, c.heartbeats);
    }
    // After six faults the one connection is still the only session.
    ASSERT_TRUE(m_client->call([](TestClient& t) { EXPECT_EQ(t.session_count(), 1u); }))
        << "faults keep a keep-alive connection";
}

// The sent-message trace names the form a reply was written from: a
// message's reply text, or the handler's own fault bytes (two blanks).
TEST_F(ClientSessionTest, RepliesAreTracedByTheFormTheyAreWrittenFrom) {
    const std::uint16_t port = serve();
    manager_->mask_add_bit(67);
    HttpClient client(port);
    client.send(HttpClient::post("Immediate", "hello"));
    const Reply answer = client.read();
    client.send(HttpClient::post("Unknown", "<r/>"));
    const Reply fault = client.read();
    // The client is finished before log_text() is read, so both traces must already be in the log.
    finish();
    const std::string text = log_text();
    // The answer's trace must contain its whole body after the blank line. The fault's trace is
    // matched only up to the start of its XML.
    EXPECT_NE(text.find("=== Sent KPX Client Session message (" +
                        std::to_string(answer.body.size()) + " bytes) ===\r\n\r\n" + answer.body),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("=== Sent KPX Client Session  message (" +
                        std::to_string(fault.body.size()) + " bytes) ===\r\n\r\n<?xml"),
              std::string::npos)
        << text;
}

// curl as QDT would send: faults over one kept-alive connection.
TEST_F(ClientSessionTest, CurlKeepsTheConnectionAcrossFaults) {
    const std::uint16_t port = serve();
    const std::string u = url(port);
    // With two URLs in one command, curl can reuse the first connection. %{num_connects} prints 1
    // for the transfer that connected and 0 for the one that reused it.
    const std::string out = httptest::run(
        "curl -s --max-time 20 -H 'SOAPAction: Unknown' -H 'Content-Type: text/xml' "
        "--data-binary '<a/>' -w '|%{http_code} %{num_connects}\\n' " +
        u + " " + u + " 2>&1");
    EXPECT_NE(out.find("soap:Client.UnknownSOAPAction"), std::string::npos) << out;
    // 500 with one connect is the first fault; the "|500 0" line shows the second fault came over
    // the same connection.
    EXPECT_NE(out.find("|500 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("|500 0\n"), std::string::npos) << "the second request reused it: " << out;
}

TEST_F(ClientSessionTest, PipelinedRequestsAreAnsweredInOrder) {
    const std::uint16_t port = serve();
    HttpClient client(port);
    // Two immediate answers in one read: both in the same call.
    client.send(HttpClient::post("Immediate", "one") + HttpClient::post("Immediate", "two"));
    EXPECT_NE(client.read().body.find(">one<"), std::string::npos);
    EXPECT_NE(client.read().body.find(">two<"), std::string::npos);

    // Two jobs that answer later: the second request waits for the first
    // reply, and the replies leave in request order.
    client.send(HttpClient::post("Deferred", "first") + HttpClient::post("Deferred", "second") +
                HttpClient::post("Immediate", "third"));
    // Only the first Deferred job has started. A job count of 1 shows the second request is held
    // while a reply is owed.
    ASSERT_TRUE(wait_for_prefix("execute ", 1));
    ASSERT_TRUE(m_client->call([](TestClient& t) { EXPECT_EQ(t.job_count(), 1u); }));
    // substr(8) drops the eight characters of "execute ", so "execute 17" yields job id 17.
    const std::uint32_t first = std::stoul(executed()[0].substr(8));
    // Delivering the first reply frees the session to start the next pipelined request.
    ASSERT_TRUE(m_client->call([&](TestClient& t) { EXPECT_TRUE(t.deliver_reply(first)); }));
    ASSERT_TRUE(wait_for_prefix("execute ", 2));
    const std::uint32_t second = std::stoul(executed()[1].substr(8));
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        // The session's current job is now the second one, so deliver_reply(second) reaches it.
        EXPECT_EQ(static_cast<PLUV::KPXClientSession*>(t.only_session())->get_job_id(), second);
        EXPECT_TRUE(t.deliver_reply(second));
    }));
    // The Immediate "third" can only be answered after the second reply, so the three reads arrive
    // in request order.
    const Reply r1 = client.read();
    const Reply r2 = client.read();
    const Reply r3 = client.read();
    EXPECT_NE(r1.body.find(">first<"), std::string::npos) << r1.body;
    EXPECT_NE(r2.body.find(">second<"), std::string::npos) << r2.body;
    EXPECT_NE(r3.body.find(">third<"), std::string::npos) << r3.body;
    // The first job ended exactly once, when its reply was delivered.
    EXPECT_EQ(m_journal->count("ended " + std::to_string(first)), 1);
}

TEST_F(ClientSessionTest, SessionGoneWhileAReplyIsOwedEndsTheJob) {
    const std::uint16_t port = serve();
    std::uint64_t session_id = 0;
    {
        HttpClient client(port);
        client.send(HttpClient::post("Deferred", "x") + HttpClient::post("Deferred", "y"));
        ASSERT_TRUE(wait_for_prefix("execute ", 1));
        ASSERT_TRUE(
            m_client->call([&](TestClient& t) { session_id = t.only_session()->get_id(); }));
    }
    const std::string job = executed()[0].substr(8);
    // The disconnect forces the job to end. The wait fails the test if no "ended" entry appears.
    ASSERT_TRUE(m_journal->wait_for("ended " + job));
    // One warning names both the job and the session it was bound to.
    EXPECT_EQ(log_lines({"WRN_90212", "Forced terminate of jobid: " + job +
                                          " as client session id: " + std::to_string(session_id) +
                                          " has been disconnected"}),
              1);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        // The forced end removed the job, so a reply delivered later finds nothing to match.
        EXPECT_FALSE(t.deliver_reply(std::stoul(job))) << "the late reply matches no job";
        EXPECT_EQ(t.job_count(), 0u);
        EXPECT_EQ(t.session_count(), 0u);
    }));
    EXPECT_EQ(executed().size(), 1u) << "the request behind it never started";
}

TEST_F(ClientSessionTest, JobReplyEndingKeepAliveClosesTheSession) {
    const std::uint16_t port = serve();
    HttpClient client(port);
    // "Connection: Close" on a deferred request takes effect only once the delivered reply has
    // been written.
    client.send(HttpClient::post("Deferred", "x", "Connection: Close\r\n"));
    ASSERT_TRUE(wait_for_prefix("execute ", 1));
    const std::uint32_t job = std::stoul(executed()[0].substr(8));
    ASSERT_TRUE(m_client->call([&](TestClient& t) { EXPECT_TRUE(t.deliver_reply(job)); }));
    EXPECT_EQ(client.read().status_line, "HTTP/1.1 200 OK");
    EXPECT_TRUE(client.closed());
    // The job ends once, at delivery, even though the session closes right after.
    EXPECT_EQ(m_journal->count("ended " + std::to_string(job)), 1);
}

TEST_F(ClientSessionTest, FramedRequestIsAnsweredFramed) {
    const std::uint16_t port = serve();
    HttpClient client(port);
    // make_frame wraps the whole request. read(true) expects the reply wrapped the same way.
    client.send(httppeer::make_frame(HttpClient::post("Immediate", "packed")));
    const Reply reply = client.read(true);
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    EXPECT_NE(reply.body.find(">packed<"), std::string::npos);
    // A request split across two frames is one request.
    const std::string request = HttpClient::post("Immediate", "split");
    // Splitting at byte 10 cuts the request line. The session must join frames before it parses.
    client.send(httppeer::make_frame(request.substr(0, 10)) +
                httppeer::make_frame(request.substr(10)));
    EXPECT_NE(client.read(true).body.find(">split<"), std::string::npos);
}

TEST_F(ClientSessionTest, ReplyLargerThanTheSendBufferArrivesWhole) {
    const std::uint16_t port = serve();
    // 3 × kBufferSize + 123 bytes cannot leave in one buffer's worth of sending, so the reply
    // takes at least four.
    const std::size_t size = 3 * KPXSession::kBufferSize + 123;
    const struct {
        const char* name;
        bool curl;
    } cases[] = {{"raw socket", false}, {"curl", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.curl) {
            // The Large action's body is the reply size written in decimal. curl's
            // %{size_download} must equal it.
            const std::string out =
                httptest::run("curl -s --max-time 20 -H 'SOAPAction: Large' --data-binary '" +
                              std::to_string(size) +
                              "' -o /dev/null -w '%{http_code} %{size_download}' " + url(port));
            EXPECT_EQ(out, "200 " + std::to_string(size));
        } else {
            HttpClient client(port);
            // The Immediate post behind Large shows the session goes back to reading once the long
            // write has finished.
            client.send(HttpClient::post("Large", std::to_string(size)) +
                        HttpClient::post("Immediate", "after"));
            const Reply reply = client.read();
            EXPECT_EQ(reply.body.size(), size);
            // The test expects the reply body to be nothing but 'L' bytes, in the exact count
            // asked for.
            EXPECT_EQ(reply.body.find_first_not_of('L'), std::string::npos);
            EXPECT_NE(client.read().body.find(">after<"), std::string::npos);
        }
    }
}

// A request behind one that used most of the receive buffer does not fit
// where it stands; the unread bytes move to the buffer's start for it.
TEST_F(ClientSessionTest, RequestBehindALargeOneIsReceivedWhole) {
    const std::uint16_t port = serve();
    HttpClient client(port);
    const std::string first(400000, 'a');
    const std::string second(400000, 'b');
    client.send(HttpClient::post("Immediate", first));
    // The first reply is read before the second request goes out, so the second arrives only after
    // the first request's bytes were used.
    EXPECT_NE(client.read().body.find(first), std::string::npos);
    client.send(HttpClient::post("Immediate", second));
    const Reply reply = client.read();
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    EXPECT_NE(reply.body.find(second), std::string::npos);
}

// An exception thrown while a message is handled closes the connection. It is logged once with its
// type and text and leaves no job behind.
TEST_F(ClientSessionTest, ExceptionFromAMessageDropsTheSession) {
    const std::uint16_t port = serve();
    HttpClient client(port);
    client.send(HttpClient::post("Throws", "x"));
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(log_lines({"WRN_90208", "Exception caught in KPXSession::on_tcp_read()",
                         "std::runtime_error", "cannot parse"}),
              1);
    ASSERT_TRUE(m_client->call([](TestClient& t) { EXPECT_EQ(t.job_count(), 0u); }));
}

// The client is built here rather than in serve(), so start_timeout can be set before launch().
TEST_F(ClientSessionTest, IdleConnectionEndsAfterTheStartTimeout) {
    m_journal = std::make_unique<tcptest::Journal>();
    m_client = new TestClient(*m_journal);
    m_client->start_timeout = 5;
    launch();
    std::uint16_t port = 0;
    ASSERT_TRUE(m_client->call([&](TestClient& c) { port = c.listen(); }));
    // The connection sends nothing, so the start timeout alone must close it and log exactly one
    // "expired" entry.
    HttpClient client(port);
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(m_journal->starting("expired").size(), 1u);
}

}  // namespace
