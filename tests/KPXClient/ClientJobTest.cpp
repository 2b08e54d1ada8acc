// Jobs in the live client: a SOAP request whose handler never answers is
// cleaned up after the configured age, and its requester gets a time-out
// fault instead of waiting for ever; the session stays usable.
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientInterface.h"
#include "tests/KPXClient/support/ClientFakes.h"
#include "tests/KPXClient/support/ProgramRun.h"

namespace {

using namespace clienttest;  // NOLINT: the fakes

std::atomic<int> g_executed{0};

// A request that starts its job and waits for an API reply that never
// comes: a silent handler.
class SilentMessage : public PLUV::GenericSOAPMessage {
public:
    SilentMessage(PLUV::ClientCore& client, PLUV::ServiceHandler* handler)
        : PLUV::GenericSOAPMessage("SilentMessage", client, handler) {}
    bool process_message(const char*, std::uint32_t) override {
        start(false);
        return false;
    }
    void execute() override { ++g_executed; }
};

std::uint16_t soap_port() {
    const std::string prefix = "SOAP server listening on 127.0.0.1:";
    if (!wait_for_lines({prefix})) {
        return 0;
    }
    const std::string log = runtime_test::log_text();
    return static_cast<std::uint16_t>(std::stoul(log.substr(log.find(prefix) + prefix.size())));
}

std::string post(const char* action) {
    const std::string body = "<x/>";
    return std::string("POST /QDTSOAPService HTTP/1.1\r\nHost: test\r\nSOAPAction: ") + action +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ClientJobTest : public ::testing::Test {
protected:
    ClientJobTest() { runtime_test::ensure_log_manager(); }
    Journal m_journal;
};

TEST_F(ClientJobTest, JobCleanedUpWhileItsSessionWaitsAnswersWithAFault) {
    auto* controller = new FakeController("ControlComponent", true, m_journal);
    const ONX::InterfaceMap controls = controller->start(true);
    auto* configurer =
        new FakeConfigurer(client_items({{"outstanding_jobs_timeout_in_seconds", "1"},
                                         {"outstanding_jobs_clean_interval_in_seconds", "1"}}));
    const ONX::InterfaceMap configuration = configurer->start(true);
    auto* client = new PLUV::KPXClient(
        "KPXClient", true, entry<PLUV::Controller>(controls, "ControlComponentInterface"));
    client->add_soap_message("Silent", [](PLUV::ClientCore& core, PLUV::ServiceHandler* handler) {
        return new SilentMessage(core, handler);
    });
    const ONX::InterfaceMap interfaces = client->start(1, 1000, 100, true);
    ASSERT_EQ(m_journal.wait_for(3).back(), "CONFIGURING>CONFIGURED");
    entry<PLUV::Controllable>(interfaces, "KPXClientControllableInterface")->discover_interfaces();
    ASSERT_EQ(m_journal.wait_for(5).back(), "DISCOVERING_INTERFACES>READY");
    const std::uint16_t port = soap_port();
    ASSERT_NE(port, 0);

    LineClient requester;
    ASSERT_TRUE(requester.connect(port));
    ASSERT_TRUE(requester.send(post("Silent")));
    // Older than 1 s at a clean-up every second: answered within a few.
    const std::string reply =
        requester.read_until("</soap:Envelope>\n", std::chrono::milliseconds(10000), true);
    EXPECT_EQ(reply.rfind("HTTP/1.1 500", 0), 0u) << reply;
    EXPECT_NE(reply.find("<faultcode>soap:Server.JobTimeout</faultcode>"), std::string::npos)
        << reply;
    EXPECT_EQ(g_executed.load(), 1);
    EXPECT_TRUE(wait_for_lines({"Cleaned up outstanding KPXClient jobs from 1 to 0"}));

    // The session goes on: the next request is answered.
    ASSERT_TRUE(requester.send(post("Unknown")));
    EXPECT_NE(
        requester.read_until("soap:Client.UnknownSOAPAction", std::chrono::milliseconds(5000), true)
            .find("soap:Client.UnknownSOAPAction"),
        std::string::npos);

    entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->shutdown();
    EXPECT_TRUE(wait_for_lines({"KPXClient process_shutdown()"}));
    EXPECT_TRUE(wait_for_lines({"Consumer has deregistered, count = 0"}));
    entry<PLUV::Controller>(controls, "ControlComponentInterface")->stop();
    entry<PLUV::Configurer>(configuration, "ConfigurationComponentInterface")->stop();
}

}  // namespace
