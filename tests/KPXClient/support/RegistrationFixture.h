#pragma once
// The program with a test handler on its API port and fake primary and
// disaster-recovery web services (127.0.0.1 and 127.0.0.2 on one port) that
// answer registrations only when the test says so.
#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/OutMessage.h"
#include "tests/KPXClient/support/HandlerConnect.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tools/apihandler/FakeHandler.h"
#include "tools/httppeer/FakeWebService.h"

namespace clienttest {

class RegistrationFixture : public ProgramFixture {
protected:
    void SetUp() override {
        // The DR service needs the primary's port on its own address. The
        // port is one of the tests' reserved ones, not an ephemeral one: tests
        // stop the primary and start it again on its port, and meanwhile an
        // ephemeral port may go to any socket on the machine.
        for (int attempt = 0; attempt < 5 && (!m_dr || m_dr->port() == 0); ++attempt) {
            const std::uint16_t port = free_port();
            m_primary.reset(new httppeer::FakeWebService("127.0.0.1", port));
            m_dr.reset(new httppeer::FakeWebService("127.0.0.2", m_primary->port()));
            if (m_primary->port() != port) {
                m_dr.reset();
            }
        }
        ASSERT_TRUE(m_dr && m_dr->port() != 0);
        m_port = m_primary->port();
        hold_answers(*m_primary);
        hold_answers(*m_dr);
        m_settings["kpxclient.ws.port"] = std::to_string(m_port);
        m_settings["kpxclient.ws.dr_ip"] = "127.0.0.2";
    }

    static void hold_answers(httppeer::FakeWebService& service) {
        service.set_answerer([](const httppeer::Request&) { return httppeer::Answer::none(); });
    }

    // LIVE, with the handler connected and known by its heartbeat.
    void serve() {
        ASSERT_NO_FATAL_FAILURE(start_serving());
        m_console_port = m_run.wait_for_port("Control console listening on localhost:", kStart);
        ASSERT_TRUE(connect_handler(m_handler, m_api_port, kStart));
    }

    // The request number `index` of a service, waited for (bounded).
    static httppeer::Request request(httppeer::FakeWebService& service, std::size_t index) {
        if (!service.wait_for_requests(index + 1)) {
            ADD_FAILURE() << "request " << index << " never came";
            return httppeer::Request();
        }
        return service.requests()[index];
    }

    static std::string job_id(const httppeer::Request& request) {
        std::smatch match;
        return std::regex_search(request.body, match, std::regex("<job_id>([0-9]+)</job_id>"))
                   ? match[1].str()
                   : std::string();
    }

    // Answers a registration post as the web service does.
    static void answer(httppeer::FakeWebService& service, const httppeer::Request& request,
                       const std::string& category, bool status) {
        const std::string body =
            "<?xml version=\"1.0\"?><soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<RegisterHeadendResponse><job_id>" +
            job_id(request) + "</job_id><category>" + category + "</category><executionstatus>" +
            (status ? "true" : "false") + "</executionstatus></RegisterHeadendResponse>" +
            "</soap:Body></soap:Envelope>";
        EXPECT_TRUE(service.send(
            request.connection,
            httppeer::FakeWebService::response(
                200, "OK",
                {{"Content-Type", "text/xml"}, {"SOAPAction", "RegisterHeadendResponse"}}, body)));
    }

    // The next message of the type the handler receives.
    std::shared_ptr<KPXAPI::KPXClientOut::Message> next(KPXAPI::t_msgtype type) {
        std::shared_ptr<KPXAPI::KPXClientOut::Message> message;
        if (m_handler.wait_for(type, &message) != apihandler::FrameLink::MESSAGE) {
            ADD_FAILURE() << "no message of type " << type;
            return nullptr;
        }
        return message;
    }

    void shut_down() {
        LineClient console;
        ASSERT_TRUE(console.connect(m_console_port));
        console.read_until(kPrompt, kReply);
        ASSERT_TRUE(console.send("SH\r\n"));
        EXPECT_EQ(m_run.wait_exit(kShutdown), 0) << m_run.log_text();
    }

    std::unique_ptr<httppeer::FakeWebService> m_primary;
    std::unique_ptr<httppeer::FakeWebService> m_dr;
    std::uint16_t m_port = 0;
    std::uint16_t m_console_port = 0;
    apihandler::FakeHandler m_handler{"HANDLER1"};
};

}  // namespace clienttest
