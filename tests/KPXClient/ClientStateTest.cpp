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
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using std::chrono::seconds;

// What a fake peer was told, in order, with a bounded wait for the next.
class Journal {
public:
    void add(const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }
    // Waits until `count` events arrived; returns them all.
    std::vector<std::string> wait_for(std::size_t count, seconds wait = seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return m_events.size() >= count; });
        return m_events;
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class FakeController : public ONX::CommandConsumer {
public:
    FakeController(std::string name, bool registered, Journal& journal)
        : ONX::CommandConsumer(std::move(name), registered, 0), m_journal(journal) {}
    void state_change_notification(ONX::SmartPointer<PLUV::Controllable> notifier,
                                   std::string old_state, std::string new_state, bool flag) {
        m_journal.add(old_state + ">" + new_state);
    }
    void register_controllable(ONX::SmartPointer<PLUV::Controllable> controllable,
                               std::string state) {
        m_journal.add("register " + state);
    }
    void first_controllable_notification(ONX::SmartPointer<PLUV::Controllable>) {}
    void second_controllable_notification(ONX::SmartPointer<PLUV::Controllable>) {}
    void finish() { stop(); }

protected:
    ONX::InterfaceMap create_interfaces() override {
        ONX::InterfaceMap interfaces;
        interfaces["ControlComponentInterface"] =
            new PLUV::Controller_T<FakeController>(this, "ControlComponentInterface");
        return interfaces;
    }
    void process_startup() override {}
    void process_shutdown() override {}
    void process_unhandled_exception(ONX::Exception&) override {}

private:
    Journal& m_journal;
};

// Answers a configuration request with the items it was given, validated by
// the requester's rules, as the configuration component does.
class FakeConfigurer : public ONX::CommandConsumer {
public:
    explicit FakeConfigurer(ONX::SmartPointer<PLUV::ConfigItemList> items)
        : ONX::CommandConsumer("ConfigurationComponent", true, 0), m_items(items) {}
    void load_config_file(std::string) {}
    void request_config(std::string component, std::string interface, std::list<std::string> names,
                        ONX::SmartPointer<PLUV::ValidationRules> rules) {
        ONX::SmartPointer<ONX::Interface> found;
        ONX::Repository::instance()->get_interface(component, interface, found);
        auto* configurable = dynamic_cast<PLUV::Configurable*>(found.get());
        ASSERT_NE(configurable, nullptr);
        const bool valid = rules->validate_config(names, m_items.get());
        configurable->configure(names, m_items, true, valid);
    }
    void register_for_dynamic_config(std::string, std::string, std::list<std::string>,
                                     ONX::SmartPointer<PLUV::ValidationRules>) {}
    void deregister_for_dynamic_config(std::string) {}
    void set_dynamic_config_item(std::string, std::string) {}
    void finish() { stop(); }

protected:
    ONX::InterfaceMap create_interfaces() override {
        ONX::InterfaceMap interfaces;
        interfaces["ConfigurationComponentInterface"] =
            new PLUV::Configurer_T<FakeConfigurer>(this);
        return interfaces;
    }
    void process_startup() override {}
    void process_shutdown() override {}
    void process_unhandled_exception(ONX::Exception&) override {}

private:
    ONX::SmartPointer<PLUV::ConfigItemList> m_items;
};

class CountingReceiver : public PLUV::StatisticsReceiver {
public:
    explicit CountingReceiver(Journal& journal) : m_journal(journal) {}
    void receive(ONX::SmartPointer<PLUV::StatisticArray> statistics, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t, bool, std::uint64_t, std::uint64_t, std::uint64_t,
                 std::uint64_t, std::uint64_t, std::uint64_t) override {
        m_journal.add("statistics " + std::to_string(statistics->get_category()) + ": " +
                      std::to_string(statistics->get_count()));
    }

private:
    Journal& m_journal;
};

template <class T>
ONX::SmartPointer<T> entry(const ONX::InterfaceMap& interfaces, const char* name) {
    return ONX::SmartPointer<T>(dynamic_cast<T*>(interfaces.at(name).get()));
}

class ClientStateTest : public ::testing::Test {
protected:
    ClientStateTest() { runtime_test::ensure_log_manager(); }

    static ONX::SmartPointer<PLUV::ConfigItemList> items() {
        ONX::SmartPointer<PLUV::ConfigItemList> list(new PLUV::ConfigItemList());
        const std::pair<const char*, const char*> values[] = {
            {"server.ip", "127.0.0.1"},
            {"server.port", "0"},
            {"server.name", "TESTKPX"},
            {"ws.pr_ip", "127.0.0.1"},
            {"ws.dr_ip", "0.0.0.0"},
            {"ws.port", "1"},
            {"kpxapi_server.ip", "127.0.0.1"},
            {"kpxapi_server.port", "0"},
            {"kpxapi_server.listen_retry_max", "3"},
            {"kpxapi_server.listen_retry_sleep", "100"},
            {"session_inactivity_timeout", "3000"},
            {"session_start_timeout", "1000"},
            {"reads_per_notification", "0"},
            {"message_processing_timeout", "3000"},
            {"job_throttle_msg_sec.live", "12"},
            {"job_throttle_msg_sec.stby", "3"},
            {"client_registration_timeout", "30000"},
            {"client_registration_timer_interval", "1000"},
            {"znqb_field_list", KPX_SOURCE_DIR "/etc/znqb_field_list"},
            {"private_field_list", KPX_SOURCE_DIR "/etc/private_field_list"},
            {"field_list_check_interval", "0"},
            {"field_list_reload_interval", "0"},
            {"snap_timeout", "900"},
        };
        for (const auto& v : values) {
            list->add(std::string("kpxclient.") + v.first, v.second);
        }
        return list;
    }

    // Waits (bounded) until the log has `count` lines with every text.
    static bool wait_for_lines(std::initializer_list<std::string> texts, int count = 1) {
        for (int i = 0; i < 500; ++i) {
            if (runtime_test::count_log_lines(texts) >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Journal m_journal;
};

TEST_F(ClientStateTest, WithoutTheControlComponentStartedThenFailed) {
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
    entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->go_live();
    entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface")->shutdown();
    EXPECT_TRUE(wait_for_lines({"KPXClient process_shutdown()"}));
    EXPECT_EQ(m_journal.events().size(), 2u);
    entry<PLUV::Controller>(controls, "ControlComponentInterface")->stop();
}

TEST_F(ClientStateTest, RoadToLiveThroughItsInterfaces) {
    auto* controller = new FakeController("ControlComponent", true, m_journal);
    const ONX::InterfaceMap controls = controller->start(true);
    auto* configurer = new FakeConfigurer(items());
    const ONX::InterfaceMap configuration = configurer->start(true);
    auto* client = new PLUV::KPXClient(
        "KPXClient", true, entry<PLUV::Controller>(controls, "ControlComponentInterface"));
    client->set_statistics_receiver(new CountingReceiver(m_journal));
    const ONX::InterfaceMap interfaces = client->start(1, 1000, 100, true);
    auto controllable = entry<PLUV::Controllable>(interfaces, "KPXClientControllableInterface");
    auto orders = entry<PLUV::KPXClientInterface>(interfaces, "KPXClientInterface");
    auto statistics = entry<PLUV::PerformanceStatisticsProducer>(
        interfaces, "KPXClientPerformanceStatisticsInterface");

    EXPECT_EQ(m_journal.wait_for(3),
              (std::vector<std::string>{"NOT_STARTED>STARTED", "STARTED>CONFIGURING",
                                        "CONFIGURING>CONFIGURED"}));
    controllable->discover_interfaces();
    EXPECT_EQ(m_journal.wait_for(5).back(), "DISCOVERING_INTERFACES>READY");
    controllable->discover_interfaces();  // only from CONFIGURED
    orders->go_live();
    EXPECT_EQ(m_journal.wait_for(6).back(), "READY>LIVE");
    orders->go_live();  // LIVE already: nothing
    orders->go_standby();
    EXPECT_EQ(m_journal.wait_for(7).back(), "LIVE>STANDBY");
    orders->go_live();
    EXPECT_EQ(m_journal.wait_for(8).back(), "STANDBY>LIVE");
    controllable->set_controller(entry<PLUV::Controller>(controls, "ControlComponentInterface"));
    EXPECT_EQ(m_journal.wait_for(9).back(), "register LIVE");
    statistics->get_statistics(1);
    EXPECT_EQ(m_journal.wait_for(10).back(), "statistics 1: 2");
    statistics->get_statistics(2);
    EXPECT_EQ(m_journal.wait_for(11).back(), "statistics 2: 0");
    EXPECT_EQ(runtime_test::count_log_lines({"SOAP server listening on 127.0.0.1:"}), 1);

    orders->shutdown();
    EXPECT_TRUE(wait_for_lines({"KPXClient process_shutdown()"}));
    EXPECT_TRUE(wait_for_lines({"Consumer has deregistered, count = 0"}));
    EXPECT_EQ(m_journal.events().size(), 11u);
    entry<PLUV::Controller>(controls, "ControlComponentInterface")->stop();
    entry<PLUV::Configurer>(configuration, "ConfigurationComponentInterface")->stop();
}

}  // namespace
