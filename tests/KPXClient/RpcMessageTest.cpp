// "RPCInvoke" and "StateEnquiry" against a stub client core.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/ActionReply.h"
#include "kpxapi/ClosingRunRequest.h"
#include "kpxapi/CreateReorgRequest.h"
#include "kpxapi/RebuildDBRequest.h"
#include "kpxapi/StateEnquiryReply.h"
#include "kpxapi/StateEnquiryRequest.h"
#include "src/KPXClient/RPCSOAPMessage.h"
#include "src/KPXClient/StateEnquirySOAPMessage.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::KPXClientOut::ClosingRunRequest;
using KPXAPI::KPXClientOut::CreateReorgRequest;
using KPXAPI::KPXClientOut::RebuildDBRequest;
using PLUV::RPCSOAPMessage;
using PLUV::StateEnquirySOAPMessage;

// Wraps header and body text in a bare SOAP envelope with no XML declaration or namespaces; an
// empty header still yields an empty soap:Header element, which the fault cases use.
std::string request(const std::string& header, const std::string& body) {
    return "<soap:Envelope><soap:Header>" + header + "</soap:Header><soap:Body>" + body +
           "</soap:Body></soap:Envelope>";
}

// Each test feeds SOAP messages to the stub core m_core and then inspects what it recorded: sent
// messages, notification requests, states by handler, and the client state it reports.
class RpcMessageTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // The empty entry grants write access. ValidationFaultsAndWriteAccess clears this set to
        // make the writing methods fault with soap:Client.AccessDenied, so without this entry
        // those methods would fail in every other test.
        m_core.write_hosts.insert("");
    }

    // Returns the request the message handed to the core, or null when it faulted instead; the
    // fault text is then in message.reply().
    std::shared_ptr<KPXAPI::KPXClientOut::Message> run(PLUV::GenericSOAPMessage& message,
                                                       const std::string& body) {
        return m_core.run(message, body);
    }

    httptest::StubCore m_core;
};

// Targets and methods are matched in any letter case, as the mixed, lower and upper spellings
// across the cases show. Each pair picks a request type and an action number.
TEST_F(RpcMessageTest, EachTargetAndMethodBuildsItsRequest) {
    struct Case {
        const char* name;
        std::string invoke;
        // The check downcasts the sent message by reference with dynamic_cast, so a request of the
        // wrong type throws std::bad_cast and fails the case.
        void (*check)(const KPXAPI::KPXClientOut::Message&);
    };
    const Case cases[] = {
        {"reorg start, mixed case",
         "<Invoke handler=\"H\" job=\"4\" target=\"MarketRuleRouter\" method=\"createReorgStart\" "
         "service=\"S\" recon_type=\"PARTIAL\" recon_trigger=\"Manual\" "
         "inactive_since=\"2024-01-02 03:04\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const CreateReorgRequest&>(m);
             // Reorg actions are start 0, finish 1 and cancel 2. recon_type PARTIAL gives 1, full
             // gives 0 and an absent one gives 2; recon_trigger Manual gives 2, auto gives 1 and
             // an absent one gives 0.
             EXPECT_EQ(r.m_action, 0);
             EXPECT_EQ(r.m_service, "S");
             EXPECT_EQ(r.m_type, 1);
             EXPECT_EQ(r.m_createReorgTrigger, 2);
             // inactive_since given to the minute is read with zero seconds, and the job attribute
             // "4" becomes the job id.
             EXPECT_EQ(r.m_inactive_since, RPCSOAPMessage::parse_date_time("2024-01-02 03:04:00"));
             EXPECT_EQ(r.m_KPX_job_id, 4);
         }},
        {"reorg finish, no recon type",
         "<Invoke handler=\"H\" target=\"marketrulerouter\" method=\"CREATEREORGFINISH\" "
         "inactive_since=\"2024-01\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const CreateReorgRequest&>(m);
             EXPECT_EQ(r.m_action, 1);
             EXPECT_EQ(r.m_type, 2);
             EXPECT_EQ(r.m_createReorgTrigger, 0);
             // "2024-01" has no day, so the date parses to 0, as
             // PartialDatesCountMissingFieldsAsZero also shows.
             EXPECT_EQ(r.m_inactive_since, 0);
         }},
        {"reorg cancel",
         "<Invoke handler=\"H\" target=\"MARKETRULEROUTER\" method=\"CreateReorCancel\" "
         "recon_type=\"full\" recon_trigger=\"auto\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const CreateReorgRequest&>(m);
             EXPECT_EQ(r.m_action, 2);
             EXPECT_EQ(r.m_type, 0);
             EXPECT_EQ(r.m_createReorgTrigger, 1);
         }},
        {"rebuild start with constituents and reset",
         "<Invoke handler=\"H\" target=\"MarketRuleRouter\" method=\"OvtRebuildStart\" "
         "reb_constituents=\"1, 3 22\" reset_seqno=\"TRUE\" rebuild_from=\"2024-02-03\">"
         "<Speed>fast</Speed><Throttle>250</Throttle></Invoke>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const RebuildDBRequest&>(m);
             EXPECT_EQ(r.m_action, 0);
             EXPECT_EQ(r.m_speed, 1);
             EXPECT_EQ(r.m_throttle, 250);
             // The list "1, 3 22" is split on commas and blanks alike.
             EXPECT_EQ(r.s_reb_constituents, (std::vector<std::uint16_t>{1, 3, 22}));
             EXPECT_TRUE(r.s_reset_seqno);
             // A date with no time is read as midnight.
             EXPECT_EQ(r.m_rebuildFrom, RPCSOAPMessage::parse_date_time("2024-02-03 00:00:00"));
         }},
        {"rebuild query: empty throttle keeps 1000, no list",
         "<Invoke handler=\"H\" target=\"MarketRuleRouter\" method=\"ovtrebuildquery\" "
         "reb_constituents=\"5\"><Throttle/><Speed>slow</Speed></Invoke>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const RebuildDBRequest&>(m);
             EXPECT_EQ(r.m_action, 1);
             EXPECT_EQ(r.m_speed, 0);
             // An empty Throttle element leaves the default of 1000. Speed slow is 0 and fast is
             // 1, and the query action drops reb_constituents even when it is given.
             EXPECT_EQ(r.m_throttle, 1000);
             EXPECT_TRUE(r.s_reb_constituents.empty());
         }},
        {"closing run invoke",
         "<Invoke handler=\"H\" target=\"TaskScheduler\" method=\"Invoke\">"
         "<PUX>CR.L</PUX><DOMAIN>12</DOMAIN></Invoke>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const ClosingRunRequest&>(m);
             // Closing run actions are Invoke 0, reinvoke 1, StopClosingRun 2 and View 3; Resume
             // is 4 and Suspend is 5.
             EXPECT_EQ(r.m_action, 0);
             EXPECT_EQ(r.m_closingRunPUX, "CR.L");
             EXPECT_EQ(r.m_domain, 12);
         }},
        {"closing run reinvoke",
         "<Invoke handler=\"H\" target=\"taskscheduler\" method=\"reinvoke\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             EXPECT_EQ(dynamic_cast<const ClosingRunRequest&>(m).m_action, 1);
         }},
        {"closing run stop",
         "<Invoke handler=\"H\" target=\"TASKSCHEDULER\" method=\"StopClosingRun\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             EXPECT_EQ(dynamic_cast<const ClosingRunRequest&>(m).m_action, 2);
         }},
        {"closing run view", "<Invoke handler=\"H\" target=\"TaskScheduler\" method=\"View\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             EXPECT_EQ(dynamic_cast<const ClosingRunRequest&>(m).m_action, 3);
         }},
        {"closing run suspend",
         "<Invoke handler=\"H\" target=\"TaskScheduler\" method=\"Suspend\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             EXPECT_EQ(dynamic_cast<const ClosingRunRequest&>(m).m_action, 5);
         }},
        {"closing run resume", "<Invoke handler=\"H\" target=\"TaskScheduler\" method=\"Resume\"/>",
         [](const KPXAPI::KPXClientOut::Message& m) {
             EXPECT_EQ(dynamic_cast<const ClosingRunRequest&>(m).m_action, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh message for each case, so no state carries over between cases.
        RPCSOAPMessage message(m_core, nullptr);
        const auto sent = run(message, request("<expected_state>live</expected_state>", c.invoke));
        ASSERT_NE(sent, nullptr) << message.reply();
        // The handler attribute names where the request went.
        EXPECT_EQ(m_core.sent.back().first, "H");
        // The correlation id is the message's own job id, cast to 32 bits.
        EXPECT_EQ(sent->m_correlation_id, static_cast<std::int32_t>(message.get_job_id()));
        c.check(*sent);
    }
}

// Each faulting case returns no request, puts its fault text in the reply and sends no
// notification request.
TEST_F(RpcMessageTest, ValidationFaultsAndWriteAccess) {
    const struct {
        const char* name;
        std::string invoke;
        bool write_access;
        const char* fault;
    } cases[] = {
        {"no target", "<Invoke method=\"View\"/>", true, "RPC target attribute not specified"},
        {"no method", "<Invoke target=\"TaskScheduler\"/>", true,
         "RPC method attribute not specified"},
        {"bad speed",
         "<Invoke target=\"MarketRuleRouter\" method=\"OvtRebuildQuery\">"
         "<Speed>quick</Speed></Invoke>",
         true, "Speed tag has data, but not equal to FAST or SLOW"},
        {"throttle 0",
         "<Invoke target=\"MarketRuleRouter\" method=\"OvtRebuildQuery\">"
         "<Throttle>0</Throttle></Invoke>",
         true, "Throttle tag has data, but not a valid value"},
        {"unknown pair, escaped", "<Invoke target=\"TaskScheduler\" method=\"Go&amp;\"/>", true,
         "RPC target TaskScheduler has no method Go&amp;"},
        {"reorg start without write access",
         "<Invoke target=\"MarketRuleRouter\" method=\"CreateReorgStart\"/>", false,
         "soap:Client.AccessDenied"},
        {"send notifications without write access",
         "<Invoke target=\"NotificationManager\" method=\"SendNotifications\"/>", false,
         "soap:Client.AccessDenied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Write access is reset for each case, so a case cannot inherit access from the case
        // before it.
        m_core.write_hosts.clear();
        if (c.write_access) {
            m_core.write_hosts.insert("");
        }
        RPCSOAPMessage message(m_core, nullptr);
        EXPECT_EQ(run(message, request("", c.invoke)), nullptr);
        EXPECT_NE(message.reply().find(c.fault), std::string::npos) << message.reply();
        EXPECT_TRUE(m_core.notification_requests.empty());
    }
    // Reading methods need no write access.
    m_core.write_hosts.clear();
    // Each literal closes the method attribute and adds a target attribute, so the spliced text
    // reads method="View" target="TaskScheduler".
    for (const char* method :
         {"OvtRebuildQuery\" target=\"MarketRuleRouter", "View\" target=\"TaskScheduler"}) {
        RPCSOAPMessage message(m_core, nullptr);
        EXPECT_NE(run(message, request("", std::string("<Invoke handler=\"H\" method=\"") + method +
                                               "\"/>")),
                  nullptr)
            << method << message.reply();
    }
}

// A ClosingRunReply with result 0 answers 200 with the text escaped inside InvokeReply;
// strip_whitespace false gives indented output instead; a nonzero result answers 500 with an "RPC
// Failed" fault whose text is also escaped.
TEST_F(RpcMessageTest, InvokeRepliesAndFaults) {
    const struct {
        const char* name;
        std::string header;
        std::int32_t result;
        const char* text;
        int status;
        const char* expected;
    } cases[] = {
        {"stripped", "", 0, "done <ok>", 200,
         "<soap:Body><InvokeReply>done &lt;ok&gt;</InvokeReply></soap:Body>"},
        {"indented", "<strip_whitespace>false</strip_whitespace>", 0, "done", 200,
         "      <InvokeReply>\n         done\n      </InvokeReply>\n"},
        {"failed", "", 1, "no & way", 500, "<faultcode>Failed</faultcode>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPCSOAPMessage message(m_core, nullptr);
        ASSERT_NE(run(message, request(c.header,
                                       "<Invoke handler=\"H\" target=\"TaskScheduler\" "
                                       "method=\"View\"/>")),
                  nullptr);
        auto reply = std::make_shared<KPXAPI::KPXClientIn::ClosingRunReply>(1);
        reply->m_result = c.result;
        reply->m_resultString = c.text;
        bool close = false;
        bool restart = false;
        // process_reply returns true in all three cases, including the failed one; the close and
        // restart out-flags are not checked here.
        EXPECT_TRUE(message.process_reply(close, restart, reply, "H"));
        std::uint16_t status = 0;
        const std::string text = message.get_reply(status);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        if (c.status == 500) {
            EXPECT_NE(text.find("RPC Failed"), std::string::npos) << text;
            EXPECT_NE(text.find("no &amp; way"), std::string::npos) << text;
        }
    }
}

// Client states 6, 7 and 5 let the enquiry through, while 3 faults with soap:Client.StateInvalid.
// Category DR maps to 2 and id="5" to the job id.
TEST_F(RpcMessageTest, StateEnquiryStatesRepliesAndRecords) {
    const struct {
        int client_state;
        bool sent;
    } states[] = {{6, true}, {7, true}, {5, true}, {3, false}};
    for (const auto& s : states) {
        m_core.client_state = s.client_state;
        StateEnquirySOAPMessage message(m_core, nullptr);
        const auto sent = run(message, request("",
                                               "<StateEnquiry handler=\"H\" id=\"5\" "
                                               "category=\"DR\"/>"));
        EXPECT_EQ(sent != nullptr, s.sent) << s.client_state;
        if (sent == nullptr) {
            EXPECT_NE(message.reply().find("soap:Client.StateInvalid"), std::string::npos);
            continue;
        }
        const auto& r = dynamic_cast<const KPXAPI::KPXClientOut::StateEnquiryRequest&>(*sent);
        EXPECT_EQ(r.m_category, 2);
        EXPECT_EQ(r.m_KPX_job_id, 5);
    }
    // Puts the core back in a state that sends, so every reply case below gets a request to
    // answer.
    m_core.client_state = 6;
    const struct {
        std::int32_t state;
        std::int32_t result;
        const char* expected;
        std::int32_t recorded;
    } replies[] = {
        {1, 0,
         "<soap:Header><id></id><hostname>kpxhost</hostname><handler>H</handler><version>1"
         "</version></soap:Header><soap:Body><StateReply>LIVE</StateReply></soap:Body>",
         1},
        {2, 0, "<StateReply>STANDBY</StateReply>", 2},
        {0, 0, "<StateReply>STANDBY</StateReply>", -1},
        {1, 1, "State enquiry failed", -1},
    };
    for (const auto& r : replies) {
        // Cleared for each case, so a missing entry shows that this reply recorded nothing.
        m_core.states.clear();
        StateEnquirySOAPMessage message(m_core, nullptr);
        ASSERT_NE(run(message, request("", "<StateEnquiry handler=\"H\"/>")), nullptr);
        auto reply = std::make_shared<KPXAPI::KPXClientIn::StateEnquiryReply>(1);
        reply->m_state = r.state;
        reply->m_result = r.result;
        bool close = false;
        bool restart = false;
        EXPECT_TRUE(message.process_reply(close, restart, reply, "H"));
        EXPECT_NE(message.reply().find(r.expected), std::string::npos) << message.reply();
        if (r.recorded < 0) {
            // count is used instead of operator[], which would insert the missing key and change
            // what the map holds.
            EXPECT_EQ(m_core.states.count("H"), 0u) << r.state;
        } else {
            EXPECT_EQ(m_core.states["H"], r.recorded);
        }
    }
}

// parse_date_time counts in seconds. An empty string or a date without a day gives 0, and missing
// time fields count as zero: 07:08:09 minus 07:08 is 9.
TEST_F(RpcMessageTest, PartialDatesCountMissingFieldsAsZero) {
    EXPECT_EQ(RPCSOAPMessage::parse_date_time(""), 0);
    EXPECT_EQ(RPCSOAPMessage::parse_date_time("2024-05"), 0);
    EXPECT_EQ(RPCSOAPMessage::parse_date_time("2024-05-06 07"),
              RPCSOAPMessage::parse_date_time("2024-05-06 07:00:00"));
    EXPECT_EQ(RPCSOAPMessage::parse_date_time("2024-05-06 07:08:09") -
                  RPCSOAPMessage::parse_date_time("2024-05-06 07:08"),
              9);
}

}  // namespace
