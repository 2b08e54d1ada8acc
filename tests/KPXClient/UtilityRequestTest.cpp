// Write, remote-call, state, no-operation and registration-info requests end
// to end: the program, scripted handlers on its API port that keep what they
// receive, and curl as QDT (also from a second loopback address, which has
// no write access).
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/ChangeKeyRequest.h"
#include "kpxapi/ClosingRunRequest.h"
#include "kpxapi/CreateModifyRequest.h"
#include "kpxapi/CreateReorgRequest.h"
#include "kpxapi/DeleteRequest.h"
#include "kpxapi/RebuildDBRequest.h"
#include "kpxapi/StateEnquiryRequest.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tests/KPXClient/support/ScriptedHandler.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts

// Runs the whole program with two scripted handlers: HANDLER1 at the current message version and
// HANDLER2 reporting 1.6.0.0.
class UtilityRequestTest : public ProgramFixture {
protected:
    void SetUp() override { httptest::load_dictionary(); }
    void TearDown() override {
        // Both handlers are stopped before the dictionary goes, in reverse order of set-up.
        m_handler.stop();
        m_old.stop();
        httptest::unload_dictionary();
    }

    // The program in LIVE with HANDLER1 (current version) and HANDLER2
    // (1.6.0.0) connected; only 127.0.0.1 may write.
    void serve() {
        m_settings["kpxclient.write_access_hosts"] = "(127.0.0.1)";
        ASSERT_NO_FATAL_FAILURE(start_serving());
        // Each handler connects to the program's API port before start() makes it begin answering.
        ASSERT_TRUE(m_handler.connect(m_api_port, kStart));
        ASSERT_TRUE(m_old.connect(m_api_port, kStart));
        m_handler.start();
        m_old.start();
    }

    // The request the handler received as the n-th (from 1), or null.
    template <class R>
    std::shared_ptr<R> received(ScriptedHandler& handler, std::size_t n) {
        // Waits up to kReply for n requests. Fewer means a timeout and null, and
        // dynamic_pointer_cast also gives null when the n-th request is of another type.
        const auto all = handler.wait_requests(n, kReply);
        if (all.size() < n) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<R>(all[n - 1]);
    }

    ScriptedHandler m_handler{"HANDLER1"};
    ScriptedHandler m_old{"HANDLER2", KPXAPI::MsgVer(1, 6, 0, 0)};
};

TEST_F(UtilityRequestTest, UtilityOperationsReachTheHandlerWithTheirFieldsAndFlags) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // The scripted reply reports a create and a changed PUX, with an & in the old PUX to check
    // escaping.
    ScriptedHandler::UtilityFields done;
    done.created = 1;
    done.chg_pux = 1;
    done.old_pux = "OLD&1";
    m_handler.set_utility_reply(done);

    qdt::Reply reply = soap_post(
        "UtilityMessage",
        qdt::envelope(
            "<id>c1</id>",
            "<CreateModify handler=\"HANDLER1\" create=\"true\" job=\"8\" close_rule=\"3\">"
            "<PUX>NEW.L</PUX><SIC>NEW</SIC><DOMAIN>7</DOMAIN><AcronymList>"
            "<TRADE_COUNT>42</TRADE_COUNT><ACVOL_1>#BLANK#</ACVOL_1></AcronymList>"
            "<Close>Fri</Close></CreateModify>"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The whole body is compared. The header echoes id c1, host TESTKPX, handler HANDLER1 and
    // version 1, and only the set flags appear in the body, with & escaped.
    EXPECT_EQ(reply.body,
              std::string(qdt::kReplyHead) +
                  "<soap:Header><id>c1</id><hostname>TESTKPX</hostname><handler>HANDLER1"
                  "</handler><version>1</version></soap:Header><soap:Body><OperationResult "
                  "created=\"true\" changed_pux=\"true\" old_pux=\"OLD&amp;1\" >"
                  "</OperationResult></soap:Body></soap:Envelope>");
    const auto create = received<KPXAPI::KPXClientOut::CreateModifyRequest>(m_handler, 1);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->m_pux, "NEW.L");
    EXPECT_EQ(create->m_sic, "NEW");
    EXPECT_EQ(create->m_domain, 7);
    EXPECT_EQ(create->m_KPX_job_id, 8);
    EXPECT_EQ(create->s_create, 1);
    EXPECT_EQ(create->s_close, 1);
    EXPECT_EQ(create->s_close_rule, 3);
    // "Fri" gives closing day 6. The close_rule attribute 3 stands because the Close element
    // carries no rule of its own.
    EXPECT_EQ(create->s_closing_day, 6);
    ASSERT_EQ(create->s_fields.size(), 2u);
    EXPECT_EQ(create->s_fields[0].field_number, httptest::fid_of("TRADE_COUNT"));
    EXPECT_FALSE(create->s_fields[0].blank);
    const auto expected = httptest::make_field("TRADE_COUNT", "42");
    EXPECT_EQ(0, std::memcmp(create->s_fields[0].value, expected.value, expected.size));
    // All eight subfield modifiers must equal those the helper produces for the same value.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(create->s_fields[0].subfield_mod[i], expected.subfield_mod[i]) << i;
    }
    EXPECT_EQ(create->s_fields[1].field_number, httptest::fid_of("ACVOL_1"));
    EXPECT_TRUE(create->s_fields[1].blank);

    // Delete actions by handler version; undelete; change key.
    const struct {
        const char* name;
        ScriptedHandler* handler;
        const char* body;
        std::int32_t action;
    } deletes[] = {
        {"close-recover to a current handler", &m_handler,
         "<DeleteRecord handler=\"HANDLER1\" purge=\"true\" cls_rec=\"true\"><PUX>P</PUX>"
         "<DOMAIN>2</DOMAIN></DeleteRecord>",
         2},
        {"purge to a current handler", &m_handler,
         "<DeleteRecord handler=\"HANDLER1\" purge=\"true\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
         "</DeleteRecord>",
         3},
        {"close-recover to a 1.6 handler", &m_old,
         "<DeleteRecord handler=\"HANDLER2\" cls_rec=\"true\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
         "</DeleteRecord>",
         0},
        {"undelete to a 1.6 handler", &m_old,
         "<UnDeleteRecord handler=\"HANDLER2\"><SIC>S</SIC><DOMAIN>2</DOMAIN>"
         "</UnDeleteRecord>",
         1},
    };
    for (const auto& d : deletes) {
        SCOPED_TRACE(d.name);
        // Counting first, then waiting for one more, picks out exactly the request this post
        // caused.
        const std::size_t before = d.handler->request_count();
        reply = soap_post("UtilityMessage", qdt::envelope("", d.body));
        EXPECT_EQ(reply.status, 200) << reply.body;
        const auto sent = received<KPXAPI::KPXClientOut::DeleteRequest>(*d.handler, before + 1);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->m_action, d.action);
    }
    reply = soap_post("UtilityMessage",
                      qdt::envelope("",
                                    "<ChangeKey handler=\"HANDLER1\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
                                    "<Key type=\"sic\">NEWSIC</Key></ChangeKey>"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    // HANDLER1's fourth request, after the create and its two deletes; the other two deletes went
    // to HANDLER2.
    const auto key = received<KPXAPI::KPXClientOut::ChangeKeyRequest>(m_handler, 4);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->s_key_type, 'S');
    EXPECT_EQ(key->s_key, "NEWSIC");

    // A failed handler reply, and a refused source address.
    m_handler.set_result(2, "no <such> record");
    reply =
        soap_post("UtilityMessage",
                  qdt::envelope("",
                                "<DeleteRecord handler=\"HANDLER1\"><PUX>X</PUX><DOMAIN>2</DOMAIN>"
                                "</DeleteRecord>"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("<faultcode>RecordNotFound</faultcode>"), std::string::npos);
    EXPECT_NE(reply.body.find("no &lt;such&gt; record"), std::string::npos) << reply.body;
    // The count taken before the refused post is checked again at the end, to show the request
    // never reached the handler.
    const std::size_t before = m_handler.request_count();
    reply =
        soap_post("UtilityMessage",
                  qdt::envelope("",
                                "<DeleteRecord handler=\"HANDLER1\"><PUX>X</PUX><DOMAIN>2</DOMAIN>"
                                "</DeleteRecord>"),
                  "--interface 127.0.0.3");
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("soap:Client.AccessDenied"), std::string::npos) << reply.body;
    // The AccessDenied fault quotes the refused source address in parentheses.
    EXPECT_NE(reply.body.find("(127.0.0.3)"), std::string::npos) << reply.body;
    EXPECT_EQ(m_handler.request_count(), before);
}

TEST_F(UtilityRequestTest, RemoteCallsStateEnquiriesNoOperationsAndRegistrationInfo) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // The handler's result text contains an &, which must come back escaped inside InvokeReply.
    m_handler.set_result(0, "started & running");
    const struct {
        const char* invoke;
        std::int32_t type;
    } calls[] = {
        {"target=\"MarketRuleRouter\" method=\"createReorgStart\" recon_type=\"partial\"", 8},
        {"target=\"marketrulerouter\" method=\"OvtRebuildStart\"", 9},
        {"target=\"TaskScheduler\" method=\"sUsPeNd\"", 10},
    };
    std::size_t n = 0;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.invoke);
        const qdt::Reply reply = soap_post(
            "RPCInvoke",
            qdt::envelope("", std::string("<Invoke handler=\"HANDLER1\" ") + c.invoke + "/>"));
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_NE(reply.body.find("<soap:Body><InvokeReply>started &amp; running</InvokeReply>"
                                  "</soap:Body>"),
                  std::string::npos)
            << reply.body;
        // n counts the requests HANDLER1 should have received so far, so it is raised before each
        // wait.
        const auto all = m_handler.wait_requests(++n, kReply);
        ASSERT_EQ(all.size(), n);
        EXPECT_EQ(all.back()->m_msgtype, c.type);
    }
    // A refused source may view, not start.
    qdt::Reply reply =
        soap_post("RPCInvoke",
                  qdt::envelope("",
                                "<Invoke handler=\"HANDLER1\" target=\"TaskScheduler\" "
                                "method=\"view\"/>"),
                  "--interface 127.0.0.3");
    // A view from the refused address still succeeds and reaches the handler, so n is raised for
    // it.
    EXPECT_EQ(reply.status, 200) << reply.body;
    ++n;
    // A start from the same refused address gets AccessDenied and is not counted.
    reply = soap_post("RPCInvoke",
                      qdt::envelope("",
                                    "<Invoke handler=\"HANDLER1\" target=\"TaskScheduler\" "
                                    "method=\"invoke\"/>"),
                      "--interface 127.0.0.3");
    EXPECT_NE(reply.body.find("soap:Client.AccessDenied"), std::string::npos) << reply.body;
    // An unknown method is refused with 500 before anything is sent.
    reply = soap_post("RPCInvoke",
                      qdt::envelope("",
                                    "<Invoke handler=\"HANDLER1\" target=\"TaskScheduler\" "
                                    "method=\"explode\"/>"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("RPC target TaskScheduler has no method explode"), std::string::npos)
        << reply.body;
    // SendNotifications gets an empty OperationResult. The count check below shows that it, the
    // refused invoke and the unknown method all stayed out of the handler.
    reply = soap_post("RPCInvoke", qdt::envelope("<id>n1</id>",
                                                 "<Invoke handler=\"HANDLER1\" job=\"1\" "
                                                 "target=\"NotificationManager\" "
                                                 "method=\"SendNotifications\"/>"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("<soap:Body><OperationResult/></soap:Body>"), std::string::npos)
        << reply.body;
    EXPECT_EQ(m_handler.request_count(), n);

    // State enquiries: the handler's answer, and a failure.
    m_handler.set_state(2);
    reply = soap_post("StateEnquiry", qdt::envelope("",
                                                    "<StateEnquiry handler=\"HANDLER1\" id=\"3\" "
                                                    "category=\"PR\"/>"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string(qdt::kReplyHead) +
                              "<soap:Header><id></id><hostname>TESTKPX</hostname><handler>"
                              "HANDLER1</handler><version>1</version></soap:Header><soap:Body>"
                              "<StateReply>STANDBY</StateReply></soap:Body></soap:Envelope>");
    const auto enquiry = received<KPXAPI::KPXClientOut::StateEnquiryRequest>(m_handler, n + 1);
    ASSERT_NE(enquiry, nullptr);
    EXPECT_EQ(enquiry->m_category, 1);
    // A nonzero result on an enquiry gives a 500 with "State enquiry failed".
    m_handler.set_result(1, "down");
    reply = soap_post("StateEnquiry",
                      qdt::envelope("<id>s2</id>", "<StateEnquiry handler=\"HANDLER1\"/>"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("State enquiry failed"), std::string::npos) << reply.body;

    // No-operation requests of the three types.
    reply = soap_post("NoOperationRequest",
                      qdt::envelope("<id>q</id>", "<NoOperationRequest type=\"Callback\"/>"));
    EXPECT_EQ(reply.status, 200);
    // The type "Callback" is echoed in lower case, with the result Complete.
    EXPECT_NE(reply.body.find("<NoOperationResult type=\"callback\">Complete</NoOperationResult>"),
              std::string::npos)
        << reply.body;
    reply = soap_post("NoOperationRequest",
                      qdt::envelope("", "<NoOperationRequest type=\"no_verify\"/>"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("Validation failed"), std::string::npos) << reply.body;
    reply = soap_post("NoOperationRequest",
                      qdt::envelope("", "<NoOperationRequest type=\"LOOSE\"/>"), "", 1);
    // Status 0 means no reply arrived at all for type LOOSE.
    EXPECT_EQ(reply.status, 0) << reply.body;  // never answered

    // Registration info: unsorted names, both forms, the same name twice.
    ASSERT_TRUE(m_old.fake().register_services(71, {"A", "B"}));
    ASSERT_TRUE(m_handler.fake().register_multi_service(72, {"M1", "M2"}));
    ASSERT_TRUE(m_old.fake().register_services(73, {"C"}));
    const std::string expected_tail = "</Handlers></Headend></RegistrationInfoReply>";
    // The registrations are handled in order on the client thread; ask until
    // the last one shows (bounded).
    for (int i = 0; i < 100; ++i) {
        reply = soap_post("RegistrationInfo", qdt::envelope("", ""));
        if (reply.body.find("<Name>C</Name>") != std::string::npos) {
            break;
        }
    }
    EXPECT_EQ(reply.status, 200);
    const std::size_t h1 = reply.body.find("<HandlerName>HANDLER1</HandlerName>");
    const std::size_t h2 = reply.body.find("<HandlerName>HANDLER2</HandlerName>");
    EXPECT_NE(h1, std::string::npos) << reply.body;
    EXPECT_NE(h2, std::string::npos) << reply.body;
    // HANDLER1 is listed before HANDLER2.
    EXPECT_LT(h1, h2);
    EXPECT_EQ(reply.body.rfind(std::string(qdt::kReplyHead) +
                                   "<soap:Header><id></id><hostname>"
                                   "127.0.0.1</hostname><version>1</version></soap:Header>"
                                   "<soap:Body><RegistrationInfoReply><Headend><HostName>TESTKPX"
                                   "</HostName><IPAddress>127.0.0.1</IPAddress><Port>",
                               0),
              0u)
        << reply.body;
    // A and B, registered in one call, are separate Name elements and are never joined into one.
    EXPECT_EQ(reply.body.find("<Name>A B</Name>"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("<Name>M1</Name>"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("<Name>M2</Name>"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(expected_tail + "</soap:Body></soap:Envelope>"), std::string::npos);
}

}  // namespace
