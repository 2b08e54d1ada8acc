// File-maintenance notices posted to a fake web service on loopback: the
// request's lines and header order, the body, and texts that would break
// the markup read back with pugixml.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "src/KPXClient/IFFM_msg.h"
#include "tests/KPXClient/support/PostedXml.h"
#include "tests/KPXClient/support/SessionFixture.h"
#include "tools/httppeer/FakeWebService.h"

namespace {

using httppeer::FakeWebService;
using httptest::TestClient;

// Fixture that gives each test a new fake web service and points the client's ws_pr_port at it.
// Every notice a test posts therefore reaches this service, and requests()[0] is always that
// test's first post.
class NotificationTest : public httptest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // The service is created before start() so that its port can be copied into the client
        // straight after start.
        m_service.reset(new FakeWebService);
        start();
        EXPECT_TRUE(m_client->call([this](TestClient& c) { c.ws_pr_port = m_service->port(); }));
    }
    void TearDown() override {
        // The client is finished while the service it posts to still exists; the service goes next
        // and the base class last, the reverse of SetUp.
        finish();
        m_service.reset();
        SessionFixture::TearDown();
    }

    // Posts an IFFM notice as the client core does and returns the request
    // the web service received.
    httppeer::Request post_iffm(const std::string& handler, const std::string& details) {
        // Only requests after this count are this call's. For example, the third case of the loop
        // below sees before = 2 and returns requests[2].
        const std::size_t before = m_service->requests().size();
        EXPECT_TRUE(m_client->call([&](TestClient& c) {
            KPXMSG::IFFM_msg message(c, c.get_server_name(), handler, details);
            EXPECT_EQ(message.get_soap_action(), "IFFM");
            // The message is built and sent inside m_client->call, with the session from
            // get_web_service_session(true).
            message.send(c.get_web_service_session(true));
        }));
        EXPECT_TRUE(m_service->wait_for_requests(before + 1));
        const auto requests = m_service->requests();
        // If no new request arrived, a default Request is returned, so the caller's checks fail
        // instead of indexing past the end.
        return requests.size() > before ? requests[before] : httppeer::Request();
    }

    std::unique_ptr<FakeWebService> m_service;
};

// The raw request is compared byte for byte. The headers come sorted by name, the SOAP header's
// handler element is empty, HandlerName carries H1, and the details sit in a CDATA section.
TEST_F(NotificationTest, TheNoticeIsPostedWithItsHeadersInNameOrder) {
    const httppeer::Request r = post_iffm("H1", "maintenance done");
    const std::string body =
        "<?xml version=\"1.0\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><hostname>kpxhost"
        "</hostname><handler></handler><version>1</version></soap:Header><soap:Body>"
        "<ProcessFileMaintenance><FileMaintenance><HostName>kpxhost</HostName><HandlerName>H1"
        "</HandlerName><Details><![CDATA[maintenance done]]></Details></FileMaintenance>"
        "</ProcessFileMaintenance></soap:Body></soap:Envelope>";
    // Content-Length is taken from the expected body, so any change to the body markup changes
    // both.
    EXPECT_EQ(r.raw,
              "POST /KPX/HttpServer HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nContent-Type: text/xml; charset=utf-8\r\nHost: KPX\r\n"
                  "SOAPAction: IFFM\r\n\r\n" +
                  body);
}

// One hostile input, with the texts pugixml must read back from HandlerName and Details.
struct TextCase {
    const char* name;
    std::string handler;
    std::string details;
    std::string handler_read;  // what a reader gets back
    std::string details_read;
};

TEST_F(NotificationTest, HostileTextsStayInsideTheirElements) {
    // "a\x02" and "b\tc" are split because 'b' is a hex digit and would otherwise join the \x02
    // escape. Control bytes are expected back as "H1" (the handler cut at \x01) and "a?b\tc" (\x02
    // turned into '?', tab kept).
    const TextCase cases[] = {
        {"empty details", "H1", "", "H1", ""},
        {"markup in the handler name", "H<1>&'\"", "x", "H<1>&'\"", "x"},
        {"end of a CDATA section in the details", "H1", "a]]>b", "H1", "a]]>b"},
        {"two ends in a row", "H1", "]]>]]>", "H1", "]]>]]>"},
        {"markup in the details", "H1", "</Details><x/>", "H1", "</Details><x/>"},
        {"control bytes", std::string("H1\x01tail"),
         std::string("a\x02"
                     "b\tc"),
         "H1", "a?b\tc"},
    };
    for (const TextCase& c : cases) {
        const httppeer::Request r = post_iffm(c.handler, c.details);
        pugi::xml_document doc;
        // The first body that fails to parse ends the test and prints the case name and the body.
        ASSERT_TRUE(doc.load_string(r.body.c_str())) << c.name << ": " << r.body;
        EXPECT_EQ(httptest::element_text(httptest::body_element(
                      doc, "ProcessFileMaintenance/FileMaintenance/HandlerName")),
                  c.handler_read)
            << c.name;
        EXPECT_EQ(httptest::element_text(httptest::body_element(
                      doc, "ProcessFileMaintenance/FileMaintenance/Details")),
                  c.details_read)
            << c.name;
    }
    // The first case has empty details. It must still produce an empty CDATA section, not a
    // missing element.
    EXPECT_NE(m_service->requests()[0].body.find("<Details><![CDATA[]]></Details>"),
              std::string::npos);
}

// A send with a null session posts nothing and opens no session.
TEST_F(NotificationTest, WithoutASessionNothingIsPosted) {
    EXPECT_TRUE(m_client->call([](TestClient& c) {
        KPXMSG::IFFM_msg message(c, "kpxhost", "H1", "x");
        message.send(nullptr);
        EXPECT_EQ(c.session_count(), 0u);
    }));
    // The next notice is the first request the service sees.
    EXPECT_NE(post_iffm("H2", "y").body.find("<HandlerName>H2</HandlerName>"), std::string::npos);
    // Exactly one request shows that the null-session send added none.
    EXPECT_EQ(m_service->requests().size(), 1u);
}

}  // namespace
