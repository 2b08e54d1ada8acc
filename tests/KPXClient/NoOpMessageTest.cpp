// "NoOperationRequest" checks and replies, and the head-end table that
// "RegistrationInfo" reports.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "src/KPXClient/HeadendTable.h"
#include "src/KPXClient/NOOPSOAPMessage.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::NOOPSOAPMessage;

// Wraps a request body in the SOAP envelope that process_message receives.
std::string request(const std::string& body) {
    return "<soap:Envelope><soap:Header/><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

class NoOpMessageTest : public logtest::LogFixture {
protected:
    // Its client_state is set by the test before each message is built.
    httptest::StubCore m_core;
};

// The type attribute is matched in any case: callback gives 2, loose 3, no_verify 1. Only callback
// and loose start a request. no_verify, a missing type, an unknown type and a hostname that does
// not match are answered at once with a fault, and for the hostname case the type has already been
// read.
TEST_F(NoOpMessageTest, TypesInAnyCaseAndTheirFaults) {
    const struct {
        const char* name;
        const char* body;
        // True when process_message returns false and the message waits for process_reply.
        bool started;
        std::int32_t type;
        // A text the reply must contain; the empty text is found in any reply, so rows that start
        // check nothing here.
        const char* fault;
    } cases[] = {
        {"callback in capitals", "<NoOperationRequest type=\"CALLBACK\"/>", true, 2, ""},
        {"loose", "<NoOperationRequest type=\"Loose\"/>", true, 3, ""},
        {"no_verify", "<NoOperationRequest type=\"no_verify\"/>", false, 1,
         "<faultcode>soap:Client.ValidationFailed</faultcode>"},
        {"no type", "<NoOperationRequest/>", false, 0, "Validation failed"},
        {"unknown type", "<NoOperationRequest type=\"later\"/>", false, 0,
         "SOAPMessageParseFailed: Requested operation not supported"},
        {"wrong host", "<NoOperationRequest type=\"callback\" hostname=\"other\"/>", false, 2,
         "KPXClient hostname set but incorrect"},
    };
    // Each row must give the same result in client states 6, 3 and 5.
    for (const int state : {6, 3, 5}) {
        m_core.client_state = state;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state));
            NOOPSOAPMessage message(m_core, nullptr);
            const std::string body = request(c.body);
            const bool complete =
                message.process_message(body.data(), static_cast<std::uint32_t>(body.size()));
            // process_message returns true when the reply is already final.
            EXPECT_EQ(complete, !c.started) << message.reply().str();
            EXPECT_EQ(message.get_operation_type(), c.type);
            EXPECT_NE(message.reply().str().find(c.fault), std::string::npos)
                << message.reply().str();
        }
    }
}

TEST_F(NoOpMessageTest, CallbackIsAnsweredComplete) {
    NOOPSOAPMessage message(m_core, nullptr);
    const std::string body = request("<NoOperationRequest handler=\"H\" type=\"callback\"/>");
    ASSERT_FALSE(message.process_message(body.data(), static_cast<std::uint32_t>(body.size())));
    bool close = false;
    bool restart = false;
    // With no reply message and an empty handler, process_reply finishes the message and sets
    // neither flag.
    EXPECT_TRUE(message.process_reply(close, restart, nullptr, ""));
    std::uint16_t status = 0;
    // The result echoes the request's type and reads Complete, with status 200.
    EXPECT_NE(message.get_reply(status).str().find(
                  "<soap:Body><NoOperationResult type=\"callback\">Complete</NoOperationResult>"
                  "</soap:Body>"),
              std::string::npos);
    EXPECT_EQ(status, 200);
}

TEST(HeadendTableTest, RegistrationsOfBothFormsSortedEscapedAndReplaced) {
    PLUV::HeadendTable table;
    // An empty table still writes every element of one Headend, each left empty.
    EXPECT_EQ(table.build_registration_info_reply(),
              "<RegistrationInfoReply><Headend><HostName></HostName><IPAddress></IPAddress>"
              "<Port></Port><HeadendType></HeadendType><Handlers></Handlers></Headend>"
              "</RegistrationInfoReply>");

    KPXAPI::KPXClientIn::RegistrationRequest zed(1);
    zed.m_handler = "ZED";
    // With type 7, HeadendType stays empty, as the escaped table below shows; after the later
    // registrations of types 1 and 0 it reads DQO.
    zed.m_handlerType = 7;  // names no type: a later registration may
    zed.m_schemaVersion = "2.1";
    zed.m_mode = 1;
    zed.m_state = 2;
    zed.m_service = {"A", "B"};
    zed.m_domain = {3, 4};
    zed.m_filter = "x<1";
    zed.m_dqoFilter = "y&z";
    // Port 0 is reported as 25000. The host, address and port of later updates do not replace
    // these first ones.
    table.update(zed, "KPX1", "10.0.0.1", 0);

    KPXAPI::KPXClientIn::MultiServiceRegistrationRequest alpha(2);
    alpha.m_handler = "ALPHA";
    alpha.m_handlerType = 1;
    alpha.m_mode = 0;
    alpha.m_state = 1;
    // The multi-service form writes one Service element for each filter entry.
    for (const char* name : {"S1", "S2", "S3"}) {
        KPXAPI::KPXClientIn::serviceFilter filter;
        filter.m_service = name;
        filter.m_domain = {1};
        filter.m_filter = std::string("f") + name;
        alpha.m_serviceFilters.push_back(filter);
    }
    table.update(alpha, "OTHER", "10.0.0.2", 1234);

    // The same name again: only the second set of services is kept.
    KPXAPI::KPXClientIn::RegistrationRequest zed2(3);
    zed2.m_handler = "ZED";
    zed2.m_handlerType = 0;
    zed2.m_mode = 9;
    zed2.m_state = 0;
    zed2.m_service = {"C"};
    table.update(zed2, "X", "Y", 1);

    // Handlers are listed by name, ALPHA before ZED, whatever order they were added in. Mode 0
    // reads PRODUCTION and mode 9 reads empty; state 1 reads LIVE and state 0 reads NOT_AVAILABLE.
    // ZED now holds only zed2's service, with empty domain and filters.
    EXPECT_EQ(table.build_registration_info_reply(),
              "<RegistrationInfoReply><Headend><HostName>KPX1</HostName><IPAddress>10.0.0.1"
              "</IPAddress><Port>25000</Port><HeadendType>DQO</HeadendType><Handlers>"
              "<Handler><HandlerName>ALPHA</HandlerName><SchemaVersion></SchemaVersion><Services>"
              "<Service><Name>S1</Name><Domain>1</Domain><PrimaryFilter>fS1</PrimaryFilter>"
              "<SecondaryFilter></SecondaryFilter></Service>"
              "<Service><Name>S2</Name><Domain>1</Domain><PrimaryFilter>fS2</PrimaryFilter>"
              "<SecondaryFilter></SecondaryFilter></Service>"
              "<Service><Name>S3</Name><Domain>1</Domain><PrimaryFilter>fS3</PrimaryFilter>"
              "<SecondaryFilter></SecondaryFilter></Service>"
              "</Services><Mode>PRODUCTION</Mode><Status>LIVE</Status></Handler>"
              "<Handler><HandlerName>ZED</HandlerName><SchemaVersion></SchemaVersion><Services>"
              "<Service><Name>C</Name><Domain></Domain><PrimaryFilter></PrimaryFilter>"
              "<SecondaryFilter></SecondaryFilter></Service>"
              "</Services><Mode></Mode><Status>NOT_AVAILABLE</Status></Handler>"
              "</Handlers></Headend></RegistrationInfoReply>");

    // Handler-supplied texts are escaped.
    PLUV::HeadendTable escaped;
    // A nonzero port is reported as given.
    escaped.update(zed, "KPX1", "10.0.0.1", 25001);
    const std::string text = escaped.build_registration_info_reply();
    EXPECT_NE(text.find("<Port>25001</Port><HeadendType></HeadendType>"), std::string::npos);
    // The single form puts all its services, joined by blanks, in one Service element, and its
    // domains likewise. The filter becomes the primary filter and the DQO filter the secondary
    // filter, with "<" and "&" escaped. Mode 1 reads STAGING and state 2 reads STANDBY.
    EXPECT_NE(text.find("<Service><Name>A B</Name><Domain>3 4</Domain><PrimaryFilter>x&lt;1"
                        "</PrimaryFilter><SecondaryFilter>y&amp;z</SecondaryFilter></Service>"
                        "</Services><Mode>STAGING</Mode><Status>STANDBY</Status>"),
              std::string::npos)
        << text;
}

}  // namespace
