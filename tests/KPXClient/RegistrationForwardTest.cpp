// Handler registrations forwarded as "RegisterHeadend": the texts of both
// forms (through a client core without sessions), and the posts that fake
// primary and disaster-recovery web services on 127.0.0.1 and 127.0.0.2
// receive, first and resent.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "src/KPXClient/KPXClientInRegistrationReqHandler.h"
#include "src/KPXClient/SOAPFault.h"
#include "tests/KPXClient/support/PostedXml.h"
#include "tests/KPXClient/support/SessionFixture.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tools/httppeer/FakeWebService.h"

namespace {

using httppeer::FakeWebService;
using httptest::TestClient;
using KPXAPI::KPXClientIn::MultiServiceRegistrationRequest;
using KPXAPI::KPXClientIn::RegistrationRequest;
using PLUV::KPXClientInRegistrationReqHandler;

// Every optional field is set here so that the single-service layout writes each of its elements.
// A resend time of 86400 seconds is the "1970-01-02 00:00:00" the expected text shows. The filter
// "x<y" checks that the text is escaped to "x&lt;y". Message id 42 comes back later as the
// record's msg id.
std::unique_ptr<RegistrationRequest> single_registration() {
    auto r = std::make_unique<RegistrationRequest>(42);
    r->m_handler = "H1";
    r->m_state = KPXAPI::STATE_STANDBY;
    r->m_mode = KPXAPI::MODE_STAGING;
    r->m_handlerType = KPXAPI::HANDLER_DQO;
    r->m_resendKP = true;
    r->m_resendKPFrom = 86400;
    r->m_schemaVersion = "3.1";
    r->m_service = {"A", "B"};
    r->m_domain = {6, 7};
    r->m_filter = "x<y";
    r->m_dqoFilter = "q";
    r->m_klofilter = KPXAPI::FILTERMATCH;
    r->m_headendVersions = {{"core", "1.2"}};
    return r;
}

// Builds the expected envelope. The header holds the job id, hostname, handler and version 1, in
// that order, and then the body follows. The handler must already be escaped by the caller, as
// "M&amp;1" shows. The opening text comes from PLUV::kSoapEnvelopeStart, so these tests follow
// whatever start the handler itself writes.
std::string envelope(std::uint64_t job_id, const std::string& host, const std::string& handler,
                     const std::string& body) {
    return std::string(PLUV::kSoapEnvelopeStart) + "<soap:Header><job_id>" +
           std::to_string(job_id) + "</job_id><hostname>" + host + "</hostname><handler>" +
           handler + "</handler><version>1</version></soap:Header><soap:Body>" + body +
           "</soap:Body></soap:Envelope>";
}

// The text a registration gives through a client core without sessions.
std::string text_of(KPXAPI::KPXClientIn::RegistrationRequestBase& request,
                    httptest::StubCore& core) {
    // handle(true, 0) forwards the request as a new registration. The resend test shows the other
    // form, false with an existing record's id. get_text returns the text the handler built.
    KPXClientInRegistrationReqHandler handler(core, &request);
    handler.handle(true, 0);
    return handler.get_text();
}

// Log lines are checked as well as texts. warnings_with counts the records that contain both
// "WRN_" and the given text, adding each bool match as 0 or 1.
class RegistrationTextTest : public logtest::LogFixture {
protected:
    int warnings_with(const std::string& text) {
        int n = 0;
        for (const std::string& line : log_records()) {
            n += line.find("WRN_") != std::string::npos && line.find(text) != std::string::npos;
        }
        return n;
    }
    httptest::StubCore m_core;
};

TEST_F(RegistrationTextTest, SingleServiceLayout) {
    auto r = single_registration();
    // The id is taken before the handler runs, and then expected in both the header and the
    // record. The test therefore relies on next_orr_id giving the id that the next record will
    // get.
    const std::uint64_t id = PLUV::ORR::next_orr_id();
    EXPECT_EQ(text_of(*r, m_core),
              envelope(id, "kpxhost", "H1",
                       "<RegisterHeadend><Headend><HostName>kpxhost</HostName><Handlers><Handler>"
                       "<HandlerName>H1</HandlerName><InstrumentFilter><PrimaryFilter>x&lt;y"
                       "</PrimaryFilter><SecondaryFilter>q</SecondaryFilter></InstrumentFilter>"
                       "<Status>STANDBY</Status><Mode>Staging</Mode><KLOFilter>FILTERMATCH"
                       "</KLOFilter><Service>A B</Service><Domain>6 7</Domain><ResubmitAllKP>true"
                       "</ResubmitAllKP><UpdatesSince>1970-01-02 00:00:00</UpdatesSince>"
                       "<SchemaVersion>3.1</SchemaVersion></Handler></Handlers><IPAddress>kpxhost"
                       "</IPAddress><Port>0</Port><HeadendType>DQO</HeadendType>"
                       "<EnableCompression>false</EnableCompression><EnableMigration>false"
                       "</EnableMigration><KPXClientVersion>2.2.0.3</KPXClientVersion>"
                       "<KPXAPIClientVersion>2.2.0.3</KPXAPIClientVersion><HeadendVersions>"
                       "<core>1.2</core></HeadendVersions></Headend></RegisterHeadend>"));
    // The record, the handler state and nothing posted without sessions.
    ASSERT_EQ(m_core.orrs.size(), 1u);
    // The stub core keeps the record, so its id, handler, message id and solicited flag can be
    // checked directly.
    const PLUV::ORR& record = *m_core.orrs.begin()->second;
    EXPECT_EQ(record.get_orr_id(), id);
    EXPECT_EQ(record.get_handler(), "H1");
    EXPECT_EQ(record.get_msg_id(), 42u);
    EXPECT_TRUE(record.get_solicited());
    EXPECT_EQ(m_core.states["H1"], KPXAPI::STATE_STANDBY);
}

// In the multi-service layout, HandlerName sits directly under Headend rather than in Handlers.
// The '&' in the handler name is escaped in both the header and the body. Service b keeps its
// defaults, which gives an empty Domain, empty filters and FILTERNONE. No HeadendVersions element
// appears because none were set. The handler type is left unset, and the expected text shows it as
// BLV.
TEST_F(RegistrationTextTest, MultiServiceLayout) {
    MultiServiceRegistrationRequest r(43);
    r.m_handler = "M&1";
    r.m_state = KPXAPI::STATE_LIVE;
    r.m_mode = KPXAPI::MODE_PRODUCTION;
    r.m_schemaVersion = "2";
    r.m_enable_migration = true;
    KPXAPI::KPXClientIn::serviceFilter a;
    a.m_service = "S1";
    a.m_domain = {1};
    a.m_filter = "f>1";
    a.m_kloFilter = KPXAPI::FILTERBYPASS;
    KPXAPI::KPXClientIn::serviceFilter b;
    b.m_service = "S2";
    r.m_serviceFilters = {a, b};
    const std::uint64_t id = PLUV::ORR::next_orr_id();
    EXPECT_EQ(text_of(r, m_core),
              envelope(id, "kpxhost", "M&amp;1",
                       "<RegisterHeadend><Headend><HostName>kpxhost</HostName><HandlerName>M&amp;1"
                       "</HandlerName><Status>LIVE</Status><Mode>Production</Mode><IPAddress>"
                       "kpxhost</IPAddress><Port>0</Port><HeadendType>BLV</HeadendType>"
                       "<ResubmitAllKP>false</ResubmitAllKP><SchemaVersion>2</SchemaVersion>"
                       "<Services><Service><Name>S1</Name><Domain>1</Domain><PrimaryFilter>f&gt;1"
                       "</PrimaryFilter><SecondaryFilter></SecondaryFilter><KLOFilter>FILTERBYPASS"
                       "</KLOFilter></Service><Service><Name>S2</Name><Domain></Domain>"
                       "<PrimaryFilter></PrimaryFilter><SecondaryFilter></SecondaryFilter>"
                       "<KLOFilter>FILTERNONE</KLOFilter></Service></Services><EnableCompression>"
                       "false</EnableCompression><EnableMigration>true</EnableMigration>"
                       "<KPXClientVersion>2.2.0.3</KPXClientVersion><KPXAPIClientVersion>2.2.0.3"
                       "</KPXAPIClientVersion></Headend></RegisterHeadend>"));
}

// The enum fields take raw numbers, so the cases can also hold values that no named constant has.
struct EnumCase {
    KPXAPI::t_state state;
    KPXAPI::t_mode mode;
    KPXAPI::t_handler_type type;
    const char* expected;  // Status, Mode and HeadendType as written
};

// Known values are written by name, while out-of-range values, negatives included, are written as
// NOT_SET. Only the three fields are compared, so the rest of the text does not matter here.
TEST_F(RegistrationTextTest, EnumerationTexts) {
    const EnumCase cases[] = {
        {1, 0, 0, "LIVE Production BLV"},
        {2, 1, 1, "STANDBY Staging DQO"},
        {0, 5, 9, "NOT_AVAILABLE NOT_SET NOT_SET"},
        {7, -1, -1, "NOT_SET NOT_SET NOT_SET"},
    };
    for (const EnumCase& c : cases) {
        auto r = single_registration();
        r->m_state = c.state;
        r->m_mode = c.mode;
        r->m_handlerType = c.type;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text_of(*r, m_core).c_str()));
        const pugi::xml_node headend = httptest::body_element(doc, "RegisterHeadend/Headend");
        const std::string seen =
            std::string(headend.first_element_by_path("Handlers/Handler/Status").child_value()) +
            " " + headend.first_element_by_path("Handlers/Handler/Mode").child_value() + " " +
            headend.child("HeadendType").child_value();
        EXPECT_EQ(seen, c.expected) << c.state << " " << c.mode << " " << c.type;
    }
}

// A null expected value means the element must be absent, which is told apart from an element that
// is present but empty.
struct SinceCase {
    std::int64_t since;
    const char* expected;  // the element's text, or null when left out
};

// UpdatesSince is written only when the time converts: 0, a negative value and a value too large
// to convert all leave it out. 1700000000 reads as "2023-11-14 22:13:20". Across all five cases,
// exactly two warnings are expected.
TEST_F(RegistrationTextTest, UpdatesSinceOnlyForAConvertibleTime) {
    const SinceCase cases[] = {
        {0, nullptr},  {86400, "1970-01-02 00:00:00"},          {1700000000, "2023-11-14 22:13:20"},
        {-1, nullptr}, {INT64_C(1000000000000000000), nullptr},
    };
    for (const SinceCase& c : cases) {
        auto r = single_registration();
        r->m_resendKPFrom = c.since;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text_of(*r, m_core).c_str()));
        const pugi::xml_node since =
            httptest::body_element(doc, "RegisterHeadend/Headend/Handlers/Handler/UpdatesSince");
        if (c.expected == nullptr) {
            EXPECT_FALSE(since) << c.since;
        } else {
            EXPECT_STREQ(since.child_value(), c.expected) << c.since;
        }
    }
    EXPECT_EQ(warnings_with("UpdatesSince left out"), 2);
}

// Each component name becomes a valid XML element name. Invalid characters become '_', an empty
// name becomes "_", and a leading digit gets a '_' in front. Valid names such as "ok-name.v2" stay
// unchanged. Values are escaped rather than renamed, so "5<" reads back as it was. The injected
// markup forms no element of its own. Only the four renamed entries produce warnings.
TEST_F(RegistrationTextTest, ComponentNamesBecomeValidElementNames) {
    auto r = single_registration();
    r->m_headendVersions = {{"core", "1"}, {"a b", "2"},  {"x></Headend><evil>", "3"},
                            {"", "4"},     {"1st", "5<"}, {"ok-name.v2", "6"}};
    pugi::xml_document doc;
    const std::string text = text_of(*r, m_core);
    ASSERT_TRUE(doc.load_string(text.c_str())) << text;
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const pugi::xml_node& n :
         httptest::body_element(doc, "RegisterHeadend/Headend/HeadendVersions").children()) {
        names.push_back(n.name());
        values.push_back(n.child_value());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"core", "a_b", "x___Headend__evil_", "_", "_1st",
                                               "ok-name.v2"}));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3", "4", "5<", "6"}));
    EXPECT_FALSE(httptest::body_element(doc, "RegisterHeadend/Headend/evil"));
    EXPECT_EQ(warnings_with("which is not an XML name"), 4);
}

// Both fake services exist before start(), so their ports can be given to the client. In TearDown,
// finish() runs before the services are destroyed, so the client stops while its peers are still
// there.
class RegistrationPostTest : public httptest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        m_primary.reset(new FakeWebService("127.0.0.1"));
        m_dr.reset(new FakeWebService("127.0.0.2"));
        start();
    }
    void TearDown() override {
        finish();
        m_primary.reset();
        m_dr.reset();
        SessionFixture::TearDown();
    }
    // Runs on the client thread through call. The primary port is always set, but a DR address and
    // port are set only when with_dr is given.
    void configure(bool with_dr) {
        EXPECT_TRUE(m_client->call([&](TestClient& c) {
            c.ws_pr_port = m_primary->port();
            if (with_dr) {
                c.ws_dr_ip = "127.0.0.2";
                c.ws_dr_port = m_dr->port();
            }
        }));
    }
    // Runs the forwarding on the client thread; the text it built.
    std::string forward(KPXAPI::KPXClientIn::RegistrationRequestBase& request, bool new_one,
                        std::uint64_t job_id) {
        // The text is captured by reference because the handler lives only inside the call on the
        // client thread.
        std::string text;
        EXPECT_TRUE(m_client->call([&](TestClient& c) {
            KPXClientInRegistrationReqHandler handler(c, &request);
            handler.handle(new_one, job_id);
            text = handler.get_text();
        }));
        return text;
    }

    std::unique_ptr<FakeWebService> m_primary;
    std::unique_ptr<FakeWebService> m_dr;
};

// The raw POST is compared byte for byte, with Content-Length equal to the text's size. Without a
// DR setting, the client holds one session and the DR service sees no connection at all.
TEST_F(RegistrationPostTest, PostedToThePrimaryOnlyWithoutADisasterRecoveryService) {
    configure(false);
    auto r = single_registration();
    const std::string text = forward(*r, true, 0);
    ASSERT_TRUE(m_primary->wait_for_requests(1));
    const httppeer::Request posted = m_primary->requests()[0];
    EXPECT_EQ(posted.raw,
              "POST /KPX/HttpServer HTTP/1.1\r\nContent-Length: " + std::to_string(text.size()) +
                  "\r\nContent-Type: text/xml; charset=utf-8\r\nHost: KPX\r\n"
                  "SOAPAction: RegisterHeadend\r\n\r\n" +
                  text);
    EXPECT_TRUE(m_client->call([](TestClient& c) {
        EXPECT_EQ(c.session_count(), 1u) << "no connection to a second service";
        EXPECT_EQ(c.orrs.size(), 1u);
        EXPECT_EQ(c.handler_states["H1"], KPXAPI::STATE_STANDBY);
        EXPECT_EQ(c.headend_updates, std::vector<std::string>{"H1"});
    }));
    EXPECT_EQ(m_dr->connections(), 0);
}

// The bad component name makes the text depend on sanitizing, so the resend must rebuild that same
// sanitized text.
TEST_F(RegistrationPostTest, BothServicesGetTheSameTextAndAResendRepeatsIt) {
    configure(true);
    auto r = single_registration();
    r->m_headendVersions = {{"bad name", "1"}};
    const std::string first = forward(*r, true, 0);
    ASSERT_TRUE(m_primary->wait_for_requests(1));
    ASSERT_TRUE(m_dr->wait_for_requests(1));
    EXPECT_EQ(m_primary->requests()[0].body, first);
    EXPECT_EQ(m_dr->requests()[0].body, first);

    // The client core's resend: the record's bytes decoded, its id kept.
    std::string packed;
    // The resend is driven by hand. The record's stored request bytes are decoded, then handled
    // with new_one false and the record's own id. The resent body must equal the first one,
    // including the job id, and it must create neither a new record nor a second headend update.
    std::uint64_t orr_id = 0;
    EXPECT_TRUE(m_client->call([&](TestClient& c) {
        ASSERT_EQ(c.orrs.size(), 1u);
        orr_id = c.orrs.begin()->first;
        packed = c.orrs.begin()->second->get_request();
    }));
    auto decoded = std::dynamic_pointer_cast<KPXAPI::KPXClientIn::RegistrationRequestBase>(
        KPXAPI::KPXClientIn::decode(packed));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(forward(*decoded, false, orr_id), first);
    ASSERT_TRUE(m_primary->wait_for_requests(2));
    ASSERT_TRUE(m_dr->wait_for_requests(2));
    EXPECT_EQ(m_primary->requests()[1].body, first);
    EXPECT_EQ(m_dr->requests()[1].body, first);
    EXPECT_NE(first.find("<job_id>" + std::to_string(orr_id) + "</job_id>"), std::string::npos);
    EXPECT_TRUE(m_client->call([](TestClient& c) {
        EXPECT_EQ(c.orrs.size(), 1u) << "a resend makes no new record";
        EXPECT_EQ(c.headend_updates.size(), 1u);
    }));
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(m_dr->requests()[1].body.c_str()));
}

// With 2000 services and 2000 domains the text grows past 32000 bytes. Each fake service must
// still receive it as one whole body, not cut short.
TEST_F(RegistrationPostTest, ALargeRegistrationIsPostedWhole) {
    configure(false);
    auto r = single_registration();
    r->m_service.clear();
    for (int i = 0; i < 2000; ++i) {
        r->m_service.push_back("SERVICE_" + std::to_string(i));
        r->m_domain.push_back(static_cast<std::uint16_t>(i));
    }
    const std::string text = forward(*r, true, 0);
    EXPECT_GT(text.size(), 8000u * 4);
    ASSERT_TRUE(m_primary->wait_for_requests(1));
    EXPECT_EQ(m_primary->requests()[0].body, text);
}

}  // namespace
