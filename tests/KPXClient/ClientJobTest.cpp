// Jobs in the live client: a SOAP request whose handler never answers is
// cleaned up after the configured age, and its requester gets a time-out
// fault instead of waiting for ever; the session stays usable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/Repository.h"
#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/KPProcessorInterface.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientInterface.h"
#include "src/KPXClient/KPXServerSession.h"
#include "src/KPXClient/LogDumpWindow.h"
#include "src/KPXClient/StatisticsReceiver.h"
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

// Asks the client twice for the session to QDT's primary web service and
// answers at once with what it got.
class WebServiceMessage : public PLUV::GenericSOAPMessage {
public:
    WebServiceMessage(PLUV::ClientCore& client, PLUV::ServiceHandler* handler)
        : PLUV::GenericSOAPMessage("WebServiceMessage", client, handler) {}
    bool process_message(const char*, std::uint32_t) override {
        auto& client = dynamic_cast<PLUV::KPXClient&>(m_client);
        PLUV::KPXServerSession* first = client.get_web_service_session(true);
        PLUV::KPXServerSession* second = client.get_web_service_session(true);
        m_reply += std::string(first != nullptr ? "session" : "none") + "/" +
                   (first == second ? "same" : "different") + "/" +
                   (client.server_connection_failed() ? "failed" : "ok") + "\n";
        m_reply_status = 200;
        return true;
    }
    void execute() override {}
};

// A job that is only ever queued.
class IdleJob : public PLUV::KPXClientJob {
public:
    explicit IdleJob(PLUV::ClientCore& client) : PLUV::KPXClientJob("IdleJob", client, nullptr) {}
    bool process_message(const char*, std::uint32_t) override { return false; }
    void execute() override {}
};

// Queues a job with a delay of 0 more often than the client has timers,
// then with a real delay, and ends it; answers what happened.
class ZeroDelayMessage : public PLUV::GenericSOAPMessage {
public:
    ZeroDelayMessage(PLUV::ClientCore& client, PLUV::ServiceHandler* handler)
        : PLUV::GenericSOAPMessage("ZeroDelayMessage", client, handler) {}
    bool process_message(const char*, std::uint32_t) override {
        auto* job = new IdleJob(m_client);
        job->register_job();
        int refused = 0;
        for (int i = 0; i < 1100; ++i) {
            try {
                m_client.queue_job(job, 0);
            } catch (const ONX::Exception&) {
                ++refused;
            }
        }
        try {
            m_client.queue_job(job, 100);
            m_reply += "refused " + std::to_string(refused) + ", queued\n";
        } catch (const ONX::Exception& e) {
            m_reply += "refused " + std::to_string(refused) + ", then " + e.get_text() + "\n";
        }
        m_client.end_job(job->get_job_id(), false);
        m_reply_status = 200;
        return true;
    }
    void execute() override {}
};

// Starts its job under the job-rate window and says whether it ran at once
// or waits; when it runs it asks to be called back (no API message), and the
// call-back writes the reply.
class PacedMessage : public PLUV::GenericSOAPMessage {
public:
    PacedMessage(PLUV::ClientCore& client, PLUV::ServiceHandler* handler)
        : PLUV::GenericSOAPMessage("PacedMessage", client, handler) {}
    bool process_message(const char*, std::uint32_t) override {
        start(false);
        auto& client = dynamic_cast<PLUV::KPXClient&>(m_client);
        m_reply += client.waiting_job_count() != 0 ? "deferred\n" : "at once\n";
        m_reply_status = 200;
        return false;
    }
    void execute() override {
        ONX::SmartPointer<ONX::Interface> found;
        ONX::Repository::instance()->get_interface("KPXClient", "KPProcessorInterface", found);
        auto* processor = dynamic_cast<PLUV::KPProcessorInterface*>(found.get());
        ASSERT_NE(processor, nullptr);
        processor->process_message(get_job_id(), nullptr, "self", true);
    }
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

    // A LIVE client with the given settings and the two test requests.
    ONX::InterfaceMap start_client(const std::vector<std::pair<std::string, std::string>>& settings,
                                   PLUV::StatisticsReceiver* receiver = nullptr) {
        auto* controller = new FakeController("ControlComponent", true, m_journal);
        m_controls = controller->start(true);
        auto* configurer = new FakeConfigurer(client_items(settings), m_journal);
        m_configuration = configurer->start(true);
        auto* client = new PLUV::KPXClient(
            "KPXClient", true, entry<PLUV::Controller>(m_controls, "ControlComponentInterface"));
        if (receiver != nullptr) {
            client->set_statistics_receiver(receiver);
        }
        client->add_soap_message("Silent", [](PLUV::ClientCore& core, PLUV::ServiceHandler* h) {
            return new SilentMessage(core, h);
        });
        client->add_soap_message("Paced", [](PLUV::ClientCore& core, PLUV::ServiceHandler* h) {
            return new PacedMessage(core, h);
        });
        client->add_soap_message("ZeroDelay", [](PLUV::ClientCore& core, PLUV::ServiceHandler* h) {
            return new ZeroDelayMessage(core, h);
        });
        client->add_soap_message("WebService", [](PLUV::ClientCore& core, PLUV::ServiceHandler* h) {
            return new WebServiceMessage(core, h);
        });
        const ONX::InterfaceMap interfaces = client->start(1, 1000, 100, true);
        EXPECT_EQ(m_journal.wait_for(3).back(), "CONFIGURING>CONFIGURED");
        entry<PLUV::Controllable>(interfaces, "KPXClientControllableInterface")
            ->discover_interfaces();
        EXPECT_EQ(m_journal.wait_for(5).back(), "DISCOVERING_INTERFACES>READY");
        return interfaces;
    }

    void stop_client(const ONX::InterfaceMap& interfaces) {
        entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->shutdown();
        EXPECT_TRUE(wait_for_lines({"KPXClient process_shutdown()"}));
        EXPECT_TRUE(wait_for_lines({"KPXClient destructed"}));
        entry<PLUV::Controller>(m_controls, "ControlComponentInterface")->stop();
        entry<PLUV::Configurer>(m_configuration, "ConfigurationComponentInterface")->stop();
        EXPECT_TRUE(m_journal.wait_for_event("controller gone"));
        EXPECT_TRUE(m_journal.wait_for_event("configurer gone"));
    }

    Journal m_journal;
    ONX::InterfaceMap m_controls;
    ONX::InterfaceMap m_configuration;
};

TEST_F(ClientJobTest, JobCleanedUpWhileItsSessionWaitsAnswersWithAFault) {
    const ONX::InterfaceMap interfaces =
        start_client({{"outstanding_jobs_timeout_in_seconds", "1"},
                      {"outstanding_jobs_clean_interval_in_seconds", "1"}});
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

    stop_client(interfaces);
}

// The body of the reply to one request of the action.
std::string ask(std::uint16_t soap, const char* action) {
    LineClient requester;
    if (!requester.connect(soap) || !requester.send(post(action))) {
        return "no connection";
    }
    const std::string reply = requester.read_until("\n", std::chrono::milliseconds(5000));
    return reply.substr(reply.rfind("\r\n") + 2);
}

// The client scheduler's wake-ups at each statistics report, with the time
// the report came.
class PollReceiver : public PLUV::StatisticsReceiver {
public:
    void receive(ONX::SmartPointer<PLUV::StatisticArray>, std::int32_t, std::int32_t, std::int32_t,
                 std::int32_t, bool, std::uint64_t, std::uint64_t, std::uint64_t,
                 std::uint64_t poll_count, std::uint64_t, std::uint64_t) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.emplace_back(std::chrono::steady_clock::now(), poll_count);
        }
        m_changed.notify_all();
    }
    // Waits (bounded) for the report number n (from 1); false when none came.
    bool wait_for(std::size_t n, std::chrono::steady_clock::time_point* when,
                  std::uint64_t* polls) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return m_reports.size() >= n; })) {
            return false;
        }
        *when = m_reports[n - 1].first;
        *polls = m_reports[n - 1].second;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> m_reports;
};

// With nothing queued and nothing to write the pump parks: the idle client
// thread wakes for the scheduler's 5 ms wake-up and its own timers, not on
// every millisecond of the pump.
TEST_F(ClientJobTest, IdleClientThreadWakesSeldom) {
    ONX::SmartPointer<PollReceiver> receiver(new PollReceiver());
    const ONX::InterfaceMap interfaces = start_client({}, receiver.get());
    auto statistics = entry<PLUV::PerformanceStatisticsProducer>(
        interfaces, "KPXClientPerformanceStatisticsInterface");
    ASSERT_NE(soap_port(), 0);
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point second;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    statistics->get_statistics(1);
    ASSERT_TRUE(receiver->wait_for(1, &first, &before));
    // The span measured, not a wait for anything.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    statistics->get_statistics(1);
    ASSERT_TRUE(receiver->wait_for(2, &second, &after));
    const double seconds = std::chrono::duration<double>(second - first).count();
    const double per_second = static_cast<double>(after - before) / seconds;
    // 200 a second from the 5 ms wake-up; a running pump makes 1,000.
    EXPECT_LT(per_second, 500.0) << after - before << " wake-ups in " << seconds << " s";
    stop_client(interfaces);
}

// A refused delay never keeps the timer it took: more refusals than the
// client has timers leave the pool whole.
TEST_F(ClientJobTest, JobQueuedWithoutDelayIsRefusedAndKeepsNoTimer) {
    const ONX::InterfaceMap interfaces = start_client({});
    const std::uint16_t soap = soap_port();
    ASSERT_NE(soap, 0);
    EXPECT_EQ(ask(soap, "ZeroDelay"), "refused 1100, queued\n");
    EXPECT_EQ(runtime_test::count_log_lines({"ERR_10547", "A timeout of zero is not permitted"}),
              1100);
    stop_client(interfaces);
}

// Without a limit a job runs at once; in LIVE with 5 jobs per second (one
// per 200 ms window) it waits for the window's end, then runs and answers.
TEST_F(ClientJobTest, JobRateLimitDefersJobsToTheWindowsEnd) {
    const ONX::InterfaceMap interfaces = start_client({{"job_throttle_msg_sec.live", "5"}});
    const std::uint16_t soap = soap_port();
    ASSERT_NE(soap, 0);
    EXPECT_EQ(ask(soap, "Paced"), "at once\n");
    entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->go_live();
    EXPECT_EQ(m_journal.wait_for(6).back(), "READY>LIVE");
    EXPECT_EQ(ask(soap, "Paced"), "deferred\n");
    EXPECT_EQ(ask(soap, "Paced"), "deferred\n");
    stop_client(interfaces);
}

// One outgoing session per address, reused while it is connected.
TEST_F(ClientJobTest, WebServiceSessionIsMadeOnceAndReused) {
    ONX::LogManager::instance()->mask_set(PLUV::single_bit_mask(65));
    TakenPort web_service;
    const ONX::InterfaceMap interfaces =
        start_client({{"ws.port", std::to_string(web_service.port())}});
    const std::uint16_t soap = soap_port();
    ASSERT_NE(soap, 0);
    EXPECT_EQ(ask(soap, "WebService"), "session/same/ok\n");
    EXPECT_EQ(ask(soap, "WebService"), "session/same/ok\n");
    EXPECT_EQ(runtime_test::count_log_lines({"Creating new server connection to 127.0.0.1:" +
                                             std::to_string(web_service.port())}),
              1);
    stop_client(interfaces);
}

// A web service that refuses: no session (or one dropped when the refusal
// comes later), never an exception that fails the client.
TEST_F(ClientJobTest, RefusingWebServiceGivesNoSessionAndTheClientGoesOn) {
    const std::uint16_t refusing = free_port();
    const ONX::InterfaceMap interfaces = start_client({{"ws.port", std::to_string(refusing)}});
    const std::uint16_t soap = soap_port();
    ASSERT_NE(soap, 0);
    const std::string first = ask(soap, "WebService");
    EXPECT_TRUE(first.rfind("none/", 0) == 0 ||
                wait_for_lines({"ERR_90201", "Server connection failed"}))
        << first;
    // The client still answers.
    EXPECT_NE(ask(soap, "WebService").find("/same/"), std::string::npos);
    EXPECT_EQ(runtime_test::count_log_lines({">FAILED"}), 0);
    EXPECT_EQ(m_journal.events().back(), "DISCOVERING_INTERFACES>READY");
    stop_client(interfaces);
}

}  // namespace
