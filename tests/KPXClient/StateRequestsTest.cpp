// "NoOperationRequest" and "RegistrationInfo" end to end: the program, handlers
// that register on its API port, and curl as QDT.
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "src/KPXClient/NOOPSOAPMessage.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tests/KPXClient/support/RecordHandler.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts

class StateRequestsTest : public ProgramFixture {
protected:
    // The fixture's start step goes through ASSERT_NO_FATAL_FAILURE, so a failed start also stops
    // any test that calls serve() inside its own ASSERT_NO_FATAL_FAILURE.
    void serve() { ASSERT_NO_FATAL_FAILURE(start_serving()); }

    // Posts the body (once, or twice on one connection) as action; the
    // bodies of the replies, then a line feed and the last status.
    std::string post(const std::string& action, const std::string& body, int times = 1) {
        // An empty URL asks soap_post for a single request; any times value other than 2 gives one
        // post.
        const std::string again =
            times == 2 ? "http://127.0.0.1:" + std::to_string(m_soap_port) + "/QDTSOAPService"
                       : std::string();
        const qdt::Reply reply = soap_post(action, body, again);
        // Fault bodies already end with a line feed of their own, so expected fault texts show two
        // line feeds before the status, as in "...</soap:Envelope>\n\n500".
        return reply.body + "\n" + std::to_string(reply.status);
    }

    // Asks until the reply (its port number taken out) is `want`, bounded.
    std::string registration_info(const std::string& want) {
        // Holds the last reply, so a caller whose wait runs out gets the final text and its EXPECT
        // shows what differed.
        std::string reply;
        const auto end = std::chrono::steady_clock::now() + kReply;
        do {
            // The API port changes from run to run, so a reply holding "<Port>40123</Port>" is
            // rewritten to "<Port>PORT</Port>" before it is searched or compared.
            reply = std::regex_replace(
                post("RegistrationInfo", "<soap:Envelope><soap:Body/></soap:Envelope>"),
                std::regex("<Port>[0-9]+</Port>"), "<Port>PORT</Port>");
        } while (reply.find(want) == std::string::npos && std::chrono::steady_clock::now() < end);
        // The loop always asks at least once and stops at the first reply holding want, or once
        // kReply has passed.
        return reply;
    }
};

TEST_F(StateRequestsTest, NoOperationTypes) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // Successful replies carry the header fields in request order on one line.
    const std::string head = std::string(qdt::kReplyHead) +
                             "<soap:Header><id>n1</id><hostname>TESTKPX</hostname>"
                             "<handler>H</handler><version>1</version></soap:Header><soap:Body>";
    // Fault replies carry the same fields in a different order, indented and separated by line
    // feeds, so they need their own prefix.
    const std::string fault_head =
        std::string(qdt::kReplyHead) +
        "<soap:Header>      <version>1</version>\n      <id>n1</id>\n"
        "      <hostname>TESTKPX</hostname>\n      <handler>H</handler>\n"
        "</soap:Header><soap:Body><soap:Fault>";
    // Upper-case "CALLBACK" is accepted and answered as lower-case "callback". A missing type and
    // "no_verify" both fail validation. "ping" is refused by the parser instead.
    const struct {
        const char* type;
        std::string reply;
    } cases[] = {
        {" type=\"CALLBACK\"",
         head + "<NoOperationResult type=\"callback\">Complete</NoOperationResult>"
                "</soap:Body></soap:Envelope>\n200"},
        {"", fault_head +
                 "<faultcode>soap:Client.ValidationFailed</faultcode><faultstring>The SOAP "
                 "request could not be validated</faultstring><details>Validation failed"
                 "</details></soap:Fault></soap:Body></soap:Envelope>\n\n500"},
        {" type=\"no_verify\"",
         fault_head + "<faultcode>soap:Client.ValidationFailed</faultcode><faultstring>The SOAP "
                      "request could not be validated</faultstring><details>Validation failed"
                      "</details></soap:Fault></soap:Body></soap:Envelope>\n\n500"},
        {" type=\"ping\"",
         fault_head + "<faultcode>soap:Client.SOAPParseFailed</faultcode><faultstring>Invalid "
                      "message</faultstring><details>SOAPMessageParseFailed: Requested operation "
                      "not supported</details></soap:Fault></soap:Body></soap:Envelope>\n\n500"},
    };
    for (const auto& c : cases) {
        // Every case sends id n1 and handler H, which the replies echo back with the host name
        // TESTKPX and version 1.
        EXPECT_EQ(post("NoOperationRequest",
                       "<soap:Envelope><soap:Header><id>n1</id></soap:Header><soap:Body>"
                       "<NoOperationRequest handler=\"H\"" +
                           std::string(c.type) + "/></soap:Body></soap:Envelope>"),
                  c.reply)
            << c.type;
    }
}

TEST_F(StateRequestsTest, RegistrationInfoListsTheLatestRegistrationOfEachHandler) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string request = "<soap:Envelope><soap:Body/></soap:Envelope>";
    // Before any registration; twice on one connection, the second answered
    // too although the first was answered inside its own request.
    const std::string empty = qdt::expected_file("registration_info_empty.xml");
    // The two replies are joined in the result, so the text is the empty listing and status twice.
    EXPECT_EQ(post("RegistrationInfo", request, 2), empty + "\n200" + empty + "\n200");

    RecordHandler zed("ZED");
    RecordHandler alpha("ALPHA");
    // Both handlers must be connected on the API port within kStart before their registrations can
    // be sent.
    ASSERT_TRUE(zed.connect(m_api_port, kStart));
    ASSERT_TRUE(alpha.connect(m_api_port, kStart));
    KPXAPI::KPXClientIn::RegistrationRequest first(1);
    first.m_handler = "ZED";
    first.m_handlerType = 1;
    first.m_service = {"OLD"};
    ASSERT_TRUE(zed.fake().send(first));
    // The first registration names the head-end type: wait until it is in.
    EXPECT_NE(registration_info("<HandlerName>ZED</HandlerName>").find("<HeadendType>DQO<"),
              std::string::npos);
    KPXAPI::KPXClientIn::MultiServiceRegistrationRequest multi(2);
    multi.m_handler = "ALPHA";
    multi.m_mode = 1;
    multi.m_state = 2;
    multi.m_schemaVersion = "3.1";
    // Each filter value holds '<' or '&', so the expected file fixes how these characters are
    // written in the listing.
    for (const char* name : {"S1", "S2", "S3"}) {
        KPXAPI::KPXClientIn::serviceFilter filter;
        filter.m_service = name;
        filter.m_filter = std::string("f<") + name;
        filter.m_dqoFilter = "d&1";
        filter.m_domain = {1, 2};
        multi.m_serviceFilters.push_back(filter);
    }
    ASSERT_TRUE(alpha.fake().send(multi));
    // A second registration from ZED, with new type, state, services, domain and filter; the test
    // name says only this one should be listed for ZED.
    KPXAPI::KPXClientIn::RegistrationRequest second(3);
    second.m_handler = "ZED";
    second.m_handlerType = 0;
    second.m_state = 1;
    second.m_service = {"A", "B"};
    second.m_domain = {7};
    second.m_filter = "x";
    ASSERT_TRUE(zed.fake().send(second));

    const std::string full = qdt::expected_file("registration_info_full.xml") + "\n200";
    // The first matching reply is compared in full, so the wait ends as soon as the full listing
    // is served.
    EXPECT_EQ(registration_info(full), full);
}

// Only adds the log fixture's setup; the message is built directly on a stub core, and no program
// is started.
class NoOperationMessageTest : public logtest::LogFixture {};

// The loose type is accepted and left unanswered; callback asks the client
// for a call-back of its own job.
TEST_F(NoOperationMessageTest, LooseStartsAndAsksNothing) {
    httptest::StubCore core;
    const struct {
        const char* type;
        std::size_t call_backs;
    } cases[] = {{"loose", 0}, {"Callback", 1}};
    for (const auto& c : cases) {
        // The core is shared by both cases, so its recorded call-backs are cleared before each one
        // is counted.
        core.call_backs.clear();
        PLUV::NOOPSOAPMessage message(core, nullptr);
        const std::string body = "<e><soap:Body><NoOperationRequest type=\"" + std::string(c.type) +
                                 "\"/></soap:Body></e>";
        // For both types, process_message returns false and the reply stays empty. Only the
        // call-back count differs: 0 for "loose" and 1 for "Callback".
        EXPECT_FALSE(message.process_message(body.data(), static_cast<std::uint32_t>(body.size())));
        EXPECT_EQ(core.call_backs.size(), c.call_backs) << c.type;
        EXPECT_EQ(message.reply(), "");
    }
}

}  // namespace
