// The client component's states, driven through its interfaces by a fake
// controller and a fake configuration component on scheduler threads of
// their own, as the control and configuration components would.
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/ConfigItemList.h"
#include "components/Configurable.h"
#include "components/Configurer_T.h"
#include "components/Controllable.h"
#include "components/Controller_T.h"
#include "components/StatisticArray.h"
#include "framework/CommandConsumer.h"
#include "framework/Repository.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientInterface.h"
#include "tests/KPXClient/support/ClientFakes.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using namespace clienttest;  // NOLINT: the fakes

using std::chrono::seconds;

// Each test gets a fresh Journal that the fakes and the statistics receiver append events to. The
// constructor makes sure a log manager exists, so count_log_lines has something to read.
class ClientStateTest : public ::testing::Test {
protected:
    ClientStateTest() { runtime_test::ensure_log_manager(); }

    // Shared, ordered event record: state transitions appear as "FROM>TO", and the fakes add lines
    // such as "controller gone". wait_for(n) returns the entries once there are n of them, so a
    // test compares either the whole list or only its last entry.
    Journal m_journal;
};

TEST_F(ClientStateTest, WithoutTheControlComponentStartedThenFailed) {
    // The controller is started under a name other than "ControlComponent", so the client's lookup
    // of ControlComponentInterface fails: the client goes STARTED>FAILED and ERR_90503 is logged
    // once.
    auto* controller = new FakeController("ElsewhereController", false, m_journal);
    const ONX::InterfaceMap controls = controller->start(true);
    auto* client = new PLUV::KPXClient(
        "KPXClient", true, entry<PLUV::Controller>(controls, "ControlComponentInterface"));
    const ONX::InterfaceMap interfaces = client->start(1, 1000, 100, true);
    EXPECT_EQ(m_journal.wait_for(2),
              (std::vector<std::string>{"NOT_STARTED>STARTED", "STARTED>FAILED"}));
    EXPECT_EQ(
        runtime_test::count_log_lines({"ERR_90503", "Failed to find ControlComponentInterface"}),
        1);
    auto statistics = entry<PLUV::PerformanceStatisticsProducer>(
        interfaces, "KPXClientPerformanceStatisticsInterface");
    EXPECT_EQ(statistics->get_component_name(), "KPXClient");
    // No receiver: the request is dropped, nothing is dereferenced.
    statistics->get_statistics(1);
    // A failed client ignores the road to LIVE.
    entry<PLUV::Controllable>(interfaces, "KPXClientControllableInterface")->discover_interfaces();
    // The journal still holds exactly two events afterwards, so neither discover_interfaces nor
    // go_live moved the failed client. Shutdown still reaches process_shutdown and the destructor.
    entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->go_live();
    entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->shutdown();
    EXPECT_TRUE(wait_for_lines({"KPXClient process_shutdown()"}));
    EXPECT_TRUE(wait_for_lines({"KPXClient destructed"}));
    EXPECT_EQ(m_journal.events().size(), 2u);
    // Waiting for "controller gone" keeps the fake's thread from writing to the journal after the
    // test has finished with it.
    entry<PLUV::Controller>(controls, "ControlComponentInterface")->stop();
    EXPECT_TRUE(m_journal.wait_for_event("controller gone"));
}

TEST_F(ClientStateTest, RoadToLiveThroughItsInterfaces) {
    // Here the name matches, and true is passed, so the client finds its controller and moves on
    // to configuration instead of failing.
    auto* controller = new FakeController("ControlComponent", true, m_journal);
    const ONX::InterfaceMap controls = controller->start(true);
    auto* configurer = new FakeConfigurer(clienttest::client_items(), m_journal);
    const ONX::InterfaceMap configuration = configurer->start(true);
    auto* client = new PLUV::KPXClient(
        "KPXClient", true, entry<PLUV::Controller>(controls, "ControlComponentInterface"));
    // The receiver is set before start, unlike the first test, so statistics requests have
    // somewhere to go and their answers reach the journal.
    client->set_statistics_receiver(new CountingReceiver(m_journal));
    const ONX::InterfaceMap interfaces = client->start(1, 1000, 100, true);
    auto controllable = entry<PLUV::Controllable>(interfaces, "KPXClientControllableInterface");
    auto orders = entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface");
    auto statistics = entry<PLUV::PerformanceStatisticsProducer>(
        interfaces, "KPXClientPerformanceStatisticsInterface");

    // These three transitions need no call from the test: the FakeConfigurer supplies
    // client_items() on its own thread.
    EXPECT_EQ(m_journal.wait_for(3),
              (std::vector<std::string>{"NOT_STARTED>STARTED", "STARTED>CONFIGURING",
                                        "CONFIGURING>CONFIGURED"}));
    controllable->discover_interfaces();
    // discover_interfaces adds two events, taking the count from 3 to 5; only the last one,
    // reaching READY, is checked.
    EXPECT_EQ(m_journal.wait_for(5).back(), "DISCOVERING_INTERFACES>READY");
    // From READY this call adds nothing, which is why go_live's transition is the sixth event and
    // not the eighth.
    controllable->discover_interfaces();  // only from CONFIGURED
    orders->go_live();
    EXPECT_EQ(m_journal.wait_for(6).back(), "READY>LIVE");
    orders->go_live();  // LIVE already: nothing
    orders->go_standby();
    EXPECT_EQ(m_journal.wait_for(7).back(), "LIVE>STANDBY");
    orders->go_live();
    EXPECT_EQ(m_journal.wait_for(8).back(), "STANDBY>LIVE");
    // Handing over a controller while LIVE makes the client register its current state, journaled
    // as "register LIVE".
    controllable->set_controller(entry<PLUV::Controller>(controls, "ControlComponentInterface"));
    EXPECT_EQ(m_journal.wait_for(9).back(), "register LIVE");
    statistics->get_statistics(1);
    EXPECT_EQ(m_journal.wait_for(10).back(), "statistics 1: 4");
    statistics->get_statistics(2);
    EXPECT_EQ(m_journal.wait_for(11).back(), "statistics 2: 0");
    // Exactly one SOAP server start is logged over the whole run.
    EXPECT_EQ(runtime_test::count_log_lines({"SOAP server listening on 127.0.0.1:"}), 1);

    orders->shutdown();
    EXPECT_TRUE(wait_for_lines({"KPXClient process_shutdown()"}));
    EXPECT_TRUE(wait_for_lines({"KPXClient destructed"}));
    // Shutdown adds no journal event, so the count stays at the 11 reached before it.
    EXPECT_EQ(m_journal.events().size(), 11u);
    entry<PLUV::Controller>(controls, "ControlComponentInterface")->stop();
    entry<PLUV::Configurer>(configuration, "ConfigurationComponentInterface")->stop();
    EXPECT_TRUE(m_journal.wait_for_event("controller gone"));
    EXPECT_TRUE(m_journal.wait_for_event("configurer gone"));
}

}  // namespace
