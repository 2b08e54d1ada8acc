#pragma once
// Fakes of the client's peers for in-process tests: a controller and a
// configuration component on scheduler threads of their own, registered as
// the real ones are, and a statistics receiver; a log manager for the
// process (runtime_test::ensure_log_manager) and the client's settings.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
#include "src/KPXClient/StatisticsReceiver.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace clienttest {

using std::chrono::seconds;

// What a fake peer was told, in order, with a bounded wait for the next.
class Journal {
public:
    // Wakes the waiters under the lock: a waiter that sees the event may
    // destroy the journal at once.
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    // Waits until `count` events arrived; returns them all.
    std::vector<std::string> wait_for(std::size_t count, seconds wait = seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, wait, [&] { return m_events.size() >= count; });
        return m_events;
    }
    // Waits until an event equal to `event` arrived; true when it did.
    bool wait_for_event(const std::string& event, seconds wait = seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, wait, [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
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
    // Tests wait for this before they end, so no scheduler thread outlives
    // them.
    ~FakeController() override { m_journal.add("controller gone"); }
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
    FakeConfigurer(ONX::SmartPointer<PLUV::ConfigItemList> items, Journal& journal)
        : ONX::CommandConsumer("ConfigurationComponent", true, 0),
          m_items(items),
          m_journal(journal) {}
    ~FakeConfigurer() override { m_journal.add("configurer gone"); }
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
    Journal& m_journal;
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

// The required items with values for tests (ports 0, the sample
// dictionaries), with `changes` replacing or adding "kpxclient." items.
inline ONX::SmartPointer<PLUV::ConfigItemList> client_items(
    const std::vector<std::pair<std::string, std::string>>& changes = {}) {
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
        std::string value = v.second;
        for (const auto& change : changes) {
            if (change.first == v.first) {
                value = change.second;
            }
        }
        list->add(std::string("kpxclient.") + v.first, value);
    }
    for (const auto& change : changes) {
        const std::string name = std::string("kpxclient.") + change.first;
        if (!list->check_item_presence(name)) {
            list->add(name, change.second);
        }
    }
    return list;
}

// Waits (bounded) until the process log has `count` lines with every text.
inline bool wait_for_lines(std::initializer_list<std::string> texts, int count = 1) {
    for (int i = 0; i < 500; ++i) {
        if (runtime_test::count_log_lines(texts) >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace clienttest
