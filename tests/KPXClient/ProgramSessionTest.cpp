// The running program's two ports: a handler on the API port, QDT's requests
// on the SOAP port (curl), and accepted sessions that never start.
#include <string>

#include <gtest/gtest.h>

#include "tests/KPXClient/support/HandlerConnect.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tools/apihandler/FakeHandler.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts

// Bit 65, the client's own INFO lines ("-lm" takes 48 hexadecimal digits,
// bits 1 to 64 rightmost).
const char* const kBit65 = "10000000000000000";

class ProgramSessionTest : public ProgramFixture {};

TEST_F(ProgramSessionTest, LiveWithAHandlerOnTheApiPortAndSoapFaultsOnTheSoapPort) {
    ASSERT_NO_FATAL_FAILURE(start_serving({"-lm", kBit65}));
    EXPECT_NE(m_run.log_text().find("Changing state from READY to LIVE"), std::string::npos);

    apihandler::FakeHandler handler("HANDLER1");
    ASSERT_TRUE(connect_handler(handler, m_api_port, kStart));

    const std::string url = "http://127.0.0.1:" + std::to_string(m_soap_port) + "/QDTSOAPService";
    struct Request {
        const char* headers;
        const char* expected;
    };
    const Request requests[] = {
        {"-H 'SOAPAction: Bogus'", "soap:Client.UnknownSOAPAction"},
        {"", "soap:Client.MissingSOAPAction"},
    };
    for (const Request& r : requests) {
        const std::string reply =
            command_output(std::string("curl -s --max-time 20 -w '\\n%{http_code}' ") + r.headers +
                           " -H 'Content-Type: text/xml' --data '<x/>' " + url + " 2>&1");
        EXPECT_NE(reply.find(r.expected), std::string::npos) << reply;
        EXPECT_EQ(reply.substr(reply.size() - 3), "500") << reply;
    }
    EXPECT_NE(m_run.log_text().find("Dropping session id:"), std::string::npos);
}

// The API port takes handlers only from the configured addresses.
TEST_F(ProgramSessionTest, HandlerFromAnAddressNotAllowedIsRefused) {
    m_settings["kpxclient.kpxapi_server.allowed_peers"] = "(127.0.0.2)";
    ASSERT_NO_FATAL_FAILURE(start_serving());

    // The connection is taken and then closed: the heartbeat may or may not
    // get out first, but nothing ever comes back.
    apihandler::FakeHandler handler("HANDLER1");
    connect_handler(handler, m_api_port, kStart);
    std::shared_ptr<KPXAPI::KPXClientOut::Message> message;
    EXPECT_NE(handler.receive(&message, static_cast<int>(kReply.count())),
              apihandler::FrameLink::MESSAGE);
    EXPECT_TRUE(m_run.wait_for_log("Peer not allowed, connection refused", kReply))
        << m_run.log_text();
    EXPECT_EQ(m_run.log_text().find("Added new handler"), std::string::npos);
}

TEST_F(ProgramSessionTest, SessionThatNeverStartsIsDroppedAtItsStartTimeOut) {
    m_settings["kpxclient.session_start_timeout"] = "100";
    ASSERT_NO_FATAL_FAILURE(start_serving({"-lm", kBit65}));
    LineClient silent;
    ASSERT_TRUE(silent.connect(m_soap_port));
    EXPECT_TRUE(silent.wait_closed(kReply));
    EXPECT_TRUE(m_run.wait_for_log(" has timedout", kReply));
    EXPECT_TRUE(m_run.wait_for_log("Dropping session id:", kReply));
}

TEST_F(ProgramSessionTest, AnsweredSessionIsDroppedAfterItsInactivityTimeOut) {
    m_settings["kpxclient.session_inactivity_timeout"] = "500";
    ASSERT_NO_FATAL_FAILURE(start_serving({"-lm", kBit65}));
    LineClient requester;
    ASSERT_TRUE(requester.connect(m_soap_port));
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
