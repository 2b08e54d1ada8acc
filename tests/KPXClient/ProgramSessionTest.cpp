// The running program's two ports: a handler on the API port, QDT's requests
// on the SOAP port (curl), and accepted sessions that never start.
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/KPXClient/support/ProgramFixture.h"
#include "tools/apihandler/FakeHandler.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts

// Bit 65, the client's own INFO lines ("-lm" takes 48 hexadecimal digits,
// bits 1 to 64 rightmost).
const char* const kBit65 = "10000000000000000";

std::string run_curl(const std::string& arguments) {
    const std::string command = "curl -s --max-time 20 " + arguments + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// The API port opens on the API server's thread, after READY, and says so
// nowhere: try until it takes the connection (bounded).
int connect_when_open(apihandler::FakeHandler& handler, std::uint16_t port) {
    const auto end = std::chrono::steady_clock::now() + kStart;
    int connected = handler.connect("127.0.0.1", port, 200);
    while (connected != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(20));
        connected = handler.connect("127.0.0.1", port, 200);
    }
    return connected;
}

class ProgramSessionTest : public ProgramFixture {};

TEST_F(ProgramSessionTest, LiveWithAHandlerOnTheApiPortAndSoapFaultsOnTheSoapPort) {
    const std::uint16_t api_port = free_port();
    m_settings["kpxclient.kpxapi_server.port"] = std::to_string(api_port);
    start({"-lm", kBit65});
    ASSERT_TRUE(m_run.wait_for_log(kLive, kStart)) << m_run.log_text();
    const std::uint16_t soap_port =
        m_run.wait_for_port("SOAP server listening on 127.0.0.1:", kStart);
    ASSERT_NE(soap_port, 0);
    EXPECT_NE(m_run.log_text().find("Changing state from READY to LIVE"), std::string::npos);

    apihandler::FakeHandler handler("HANDLER1");
    ASSERT_EQ(connect_when_open(handler, api_port), 0);
    EXPECT_TRUE(handler.heartbeat());

    const std::string url = "http://127.0.0.1:" + std::to_string(soap_port) + "/QDTSOAPService";
    struct Request {
        const char* headers;
        const char* expected;
    };
    const Request requests[] = {
        {"-H 'SOAPAction: Bogus'", "soap:Client.UnknownSOAPAction"},
        {"", "soap:Client.MissingSOAPAction"},
    };
    for (const Request& r : requests) {
        const std::string reply = run_curl(std::string("-w '\\n%{http_code}' ") + r.headers +
                                           " -H 'Content-Type: text/xml' --data '<x/>' " + url);
        EXPECT_NE(reply.find(r.expected), std::string::npos) << reply;
        EXPECT_EQ(reply.substr(reply.size() - 3), "500") << reply;
    }
    EXPECT_NE(m_run.log_text().find("Dropping session id:"), std::string::npos);
}

// The API port takes handlers only from the configured addresses.
TEST_F(ProgramSessionTest, HandlerFromAnAddressNotAllowedIsRefused) {
    const std::uint16_t api_port = free_port();
    m_settings["kpxclient.kpxapi_server.port"] = std::to_string(api_port);
    m_settings["kpxclient.kpxapi_server.allowed_peers"] = "(127.0.0.2)";
    start();
    ASSERT_TRUE(m_run.wait_for_log(kLive, kStart)) << m_run.log_text();

    apihandler::FakeHandler handler("HANDLER1");
    ASSERT_EQ(connect_when_open(handler, api_port), 0);
    handler.heartbeat();
    std::shared_ptr<KPXAPI::KPXClientOut::Message> message;
    EXPECT_NE(handler.receive(&message, static_cast<int>(kReply.count())),
              apihandler::FrameLink::MESSAGE);
    EXPECT_TRUE(m_run.wait_for_log("Peer not allowed, connection refused", kReply))
        << m_run.log_text();
    EXPECT_EQ(m_run.log_text().find("Added new handler"), std::string::npos);
}

TEST_F(ProgramSessionTest, SessionThatNeverStartsIsDroppedAtItsStartTimeOut) {
    m_settings["kpxclient.session_start_timeout"] = "100";
    start({"-lm", kBit65});
    ASSERT_TRUE(m_run.wait_for_log(kLive, kStart)) << m_run.log_text();
    const std::uint16_t soap_port =
        m_run.wait_for_port("SOAP server listening on 127.0.0.1:", kStart);
    LineClient silent;
    ASSERT_TRUE(silent.connect(soap_port));
    EXPECT_TRUE(silent.wait_closed(kReply));
    EXPECT_TRUE(m_run.wait_for_log(" has timedout", kReply));
    EXPECT_TRUE(m_run.wait_for_log("Dropping session id:", kReply));
}

TEST_F(ProgramSessionTest, AnsweredSessionIsDroppedAfterItsInactivityTimeOut) {
    m_settings["kpxclient.session_inactivity_timeout"] = "500";
    start({"-lm", kBit65});
    ASSERT_TRUE(m_run.wait_for_log(kLive, kStart)) << m_run.log_text();
    const std::uint16_t soap_port =
        m_run.wait_for_port("SOAP server listening on 127.0.0.1:", kStart);
    LineClient requester;
    ASSERT_TRUE(requester.connect(soap_port));
    ASSERT_TRUE(requester.send(
        "POST /QDTSOAPService HTTP/1.1\r\nSOAPAction: Bogus\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_NE(
        requester.read_until("soap:Client.UnknownSOAPAction", kReply, true).find("HTTP/1.1 500"),
        std::string::npos);
    // Kept alive after the fault, then idle for 5 s.
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(requester.wait_closed(milliseconds(15000)));
    EXPECT_GE(std::chrono::steady_clock::now() - answered, milliseconds(4000));
    EXPECT_TRUE(m_run.wait_for_log(" has timedout", kReply));
}

}  // namespace
