/*
 * Tests drive a ConfigurationComponent through the fixture: each writes a config file, starts
 * probe and component, then checks journaled state changes, configure answers, log lines and
 * console behaviour. They cover the states STARTED, LOADED_DISCONNECTED, LOADED_CONNECTED and
 * FAILED, request handling with validation, the component's own settings and their defaults, dated
 * backup copies, the ZOK parameter-service path, switching controllers, and calls made after the
 * component is gone. The second namespace tests ClientConnectionTable and
 * ConfigurationClientProducer::parse_command directly, without any component threads.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/ClientConnectionTable.h"
#include "components/ConfigurationClientConsumer.h"
#include "components/ConfigurationClientProducer.h"
#include "framework/Repository.h"
#include "framework/zok/AlarmForwarder.h"
#include "tests/components/ConfigComponentSupport.h"

namespace {

using configtest::ComponentFixture;
using configtest::LineClient;
using configtest::Rules;

class ConfigComponentTest : public ComponentFixture {};

TEST_F(ConfigComponentTest, ReportsEveryStateChangeInOrder) {
    write_config(console_settings("a 1\n"));
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    // settle makes the component finish everything queued, so any extra transition would appear
    // before states() is compared.
    settle();
    EXPECT_EQ(states(), (std::vector<std::string>{"state Probe:NOT_STARTED>STARTED",
                                                  "state Probe:STARTED>LOADED_DISCONNECTED"}));
    EXPECT_TRUE(log_has("INF_12010      : Changing state from : NOT_STARTED to : STARTED"));
    // The lookups check the names under which the component registers its interfaces and the types
    // those interfaces report.
    ONX::SmartPointer<ONX::Interface> found;
    EXPECT_TRUE(ONX::Repository::instance()->get_interface(
        "ConfigurationComponent", "ConfigurationComponentInterface", found));
    EXPECT_EQ(found->get_type(), "Configurer");
    EXPECT_TRUE(ONX::Repository::instance()->get_interface("ConfigurationComponent",
                                                           "ControllableInterface", found));
    EXPECT_EQ(found->get_name(), "Controllable");
    EXPECT_EQ(found->get_type(), "Controllable");
}

TEST_F(ConfigComponentTest, AnswersRequestsWithTheItemsItHas) {
    write_config(console_settings("kpx.a 1\nkpx.b (x y)\n"));
    start_component();
    struct Case {
        std::list<std::string> names;
        bool accept;
        std::string answer;
        std::vector<std::string> lines;
    };
    // Each case reads as names|all found|valid|items. A missing name clears all-found and is left
    // out of the items. Rejecting rules clear valid but the items are still delivered. A repeated
    // name appears twice in the names but yields one item.
    const Case cases[] = {
        {{"kpx.a", "kpx.b"}, true, "configure Probe:kpx.a,kpx.b|1|1|kpx.a=1,kpx.b=(x y)", {}},
        {{}, true, "configure Probe:|1|1|", {}},
        {{"kpx.a", "missing"},
         true,
         "configure Probe:kpx.a|0|1|kpx.a=1",
         {"ERR_12512      : Could not find configuration item : missing requested by : Probe"}},
        {{"kpx.a"},
         false,
         "configure Probe:kpx.a|1|0|kpx.a=1",
         {"ERR_12513      : Validation failed for configuration requested by : Probe"}},
        {{"kpx.a", "kpx.a"}, true, "configure Probe:kpx.a,kpx.a|1|1|kpx.a=1", {}},
    };
    // request starts each wait after the previous answer, so every case is matched only with its
    // own answer.
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.names, new Rules(c.accept)), c.answer);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(log_has(line)) << line;
        }
    }
    EXPECT_TRUE(log_has("INF_12005      : Request for configuration from : Probe ProbeConfig"));
}

TEST_F(ConfigComponentTest, RulesReleasedByTheCallerLiveUntilUsed) {
    write_config(console_settings("kpx.a 1\n"));
    start_component();
    // The rules journal under tag "r" so that the validation call can be seen separately from the
    // answer.
    ONX::SmartPointer<PLUV::ValidationRules> rules(new Rules(true, &journal_, "r"));
    const size_t before = journal_.snapshot().size();
    configurer_->request_config("Probe", "ProbeConfig", {"kpx.a"}, rules);
    // The test drops its only reference right after queuing; the validation still runs, so the
    // queued request must hold its own reference to the rules.
    rules = nullptr;
    EXPECT_EQ(journal_.wait_for("validate r:", before), "validate r:kpx.a");
    EXPECT_EQ(journal_.wait_for("configure Probe:", before), "configure Probe:kpx.a|1|1|kpx.a=1");
}

TEST_F(ConfigComponentTest, RequestersThatCannotBeFoundGetNoAnswer) {
    write_config(console_settings("kpx.a 1\n"));
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    // Unknown, and registered but not a Configurable.
    configurer_->request_config("Probe", "NoSuchInterface", {"kpx.a"}, new Rules(true));
    // Both requests go in before the good one. The component answers in order, so a single
    // configure event after the good answer shows that these two got none.
    configurer_->request_config("Probe", "ProbeController", {"kpx.a"}, new Rules(true));
    EXPECT_EQ(request({"kpx.a"}), "configure Probe:kpx.a|1|1|kpx.a=1");
    EXPECT_EQ(journal_.count("configure "), 1u);
    EXPECT_TRUE(log_has("ERR_12511      : Failed to find interface for : Probe NoSuchInterface"));
    EXPECT_TRUE(log_has("ERR_12511      : Failed to find interface for : Probe ProbeController"));
    EXPECT_EQ(states().back(), "state Probe:STARTED>LOADED_DISCONNECTED");
}

TEST_F(ConfigComponentTest, AnEmptyRequesterNameFailsTheComponent) {
    write_config(console_settings("kpx.a 1\n"));
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    // An empty requester name, unlike an unknown interface, moves the component to FAILED.
    configurer_->request_config("", "ProbeConfig", {"kpx.a"}, new Rules(true));
    EXPECT_TRUE(reached("FAILED"));
}

TEST_F(ConfigComponentTest, EventsOutsideTheirStatesAreRefusedOrIgnored) {
    write_config(console_settings("kpx.a 1\n"));
    // load false leaves the component in STARTED, where a request does not belong.
    start_component(false);
    ASSERT_TRUE(reached("STARTED"));
    // Refused in STARTED with ERR_12525, so no answer is journaled for it.
    configurer_->request_config("Probe", "ProbeConfig", {"kpx.a"}, new Rules(true));
    configurer_->load_config_file(path_);
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    write_config("broken\n");
    configurer_->load_config_file(path_);  // ignored: loaded once only
    EXPECT_EQ(request({"kpx.a"}), "configure Probe:kpx.a|1|1|kpx.a=1");
    EXPECT_EQ(journal_.count("configure "), 1u);
    EXPECT_TRUE(
        log_has("ERR_12525      : Invalid Event: Request_Config detected in State: STARTED"));
    // Only NOT_STARTED>STARTED and STARTED>LOADED_DISCONNECTED occurred, which shows that the
    // refused request and the second load changed no state.
    EXPECT_EQ(states().size(), 2u);
}

TEST_F(ConfigComponentTest, OwnSettings) {
    struct Case {
        const char* name;
        std::string extra;
        std::vector<std::string> lines;
    };
    // Every case names the port, so the component never falls back to its default port; the last
    // check confirms this.
    const std::string port = "Configuration.client.port " + std::to_string(port_) + "\n";
    // The third case gives a value one above 4294967295, so it is rejected as out of range, and
    // "10x" is rejected as not a number; both keep their defaults.
    const Case cases[] = {
        {"all present",
         port + "Configuration.heartbeat.period 5\nConfiguration.activity.timeout 7\n"
                "Configuration.client.interface 127.0.0.1\nConfiguration.client.users (a b)\n",
         {}},
        {"missing",
         port,
         {"WRN_12210      : CONFIGURATION: Configuration.heartbeat.period NOT FOUND, using 10",
          "WRN_12211      : CONFIGURATION: Configuration.activity.timeout NOT FOUND, using 30",
          "WRN_12203      : CONFIGURATION: Configuration.client.interface NOT FOUND, using "
          "localhost",
          "WRN_12202      : CONFIGURATION: Configuration.client.users NOT FOUND, using 0"}},
        {"not numbers or out of range",
         port + "Configuration.heartbeat.period 10x\nConfiguration.activity.timeout "
                "4294967296\nConfiguration.client.interface 127.0.0.1\n",
         {"WRN_12210      : CONFIGURATION: Configuration.heartbeat.period [10x] is not a number "
          "from 0 to 4294967295, using 10",
          "WRN_12211      : CONFIGURATION: Configuration.activity.timeout [4294967296] is not a "
          "number from 0 to 4294967295, using 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_config(c.extra);
        start_component();
        ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
        // The warnings are written while loading; settling first makes sure they are in the log
        // before they are checked.
        settle();
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(log_has(line)) << line;
        }
        LineClient client(port_);
        EXPECT_TRUE(client.connected());
        // A console connection moves the component to LOADED_CONNECTED in every case, including
        // the default interface "localhost".
        EXPECT_NE(reached("LOADED_CONNECTED"), false);
        stop_all();
        // Clearing the journal lets the next case's reached() and Runner waits see only its own
        // events.
        journal_.events.clear();
    }
    EXPECT_FALSE(log_has("Configuration.client.port NOT FOUND"));
    EXPECT_FALSE(log_has("not a loopback"));
}

TEST_F(ConfigComponentTest, APortOutOfRangeKeepsTheDefault) {
    // Covers zero, values above 65535, a negative number, words, a number with trailing letters,
    // and an empty value.
    const char* texts[] = {"0", "65536", "75587", "-1", "abc", "10051x", ""};
    for (const char* text : texts) {
        std::string value = text;
        std::string line = "Configuration.client.port [" + value +
                           "] is not a number from 1 to 65535, using 10051";
        // An empty value is written as "()", and no warning line is checked for it.
        write_config("Configuration.client.port " + (value.empty() ? "()" : value) +
                     "\nConfiguration.client.interface 192.0.2.1\n");
        start_component();
        // Whatever the default port does, the listen on a bad address fails.
        ASSERT_TRUE(reached("FAILED"));
        // The expected warning shows the rejected text in brackets and the default 10051.
        if (!value.empty()) {
            EXPECT_TRUE(log_has("WRN_12202      : CONFIGURATION: " + line)) << line;
        }
        stop_all();
        journal_.events.clear();
    }
    // Logged in every case because the interface is not a loopback address.
    EXPECT_TRUE(
        log_has("WRN_12220      : CONFIGURATION: the configuration console listens on "
                "192.0.2.1, which is not a loopback address; the console has no "
                "password"));
}

TEST_F(ConfigComponentTest, UserNamesMustBeAList) {
    // A single word where a list is expected fails the component after it has loaded.
    write_config(console_settings("Configuration.client.users alice\n"));
    start_component();
    ASSERT_TRUE(reached("FAILED"));
    EXPECT_EQ(states(), (std::vector<std::string>{"state Probe:NOT_STARTED>STARTED",
                                                  "state Probe:STARTED>LOADED_DISCONNECTED",
                                                  "state Probe:LOADED_DISCONNECTED>FAILED"}));
    // The listener was opened and given back.
    LineClient client(port_);
    // The refused connection shows that the console listener was closed when the component failed.
    EXPECT_FALSE(client.connected());
}

TEST_F(ConfigComponentTest, UnreadableOrBadFilesFailTheLoad) {
    struct Case {
        const char* name;
        bool write;
        std::string text;
        bool backup;
        const char* copy_reason;
    };
    // Covers a missing file, a parse error with and without backup, and a good file with backup.
    // Only the backup cases leave a dated copy, and each copy's name contains the reason.
    const Case cases[] = {
        {"missing", false, "", true, nullptr},
        {"parse error with backup", true, "a\n", true, "initial_load_parse_error"},
        {"parse error", true, "a\n", false, nullptr},
        {"loaded with backup", true, "a 1\n", true, "initial_load_success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so the "missing" case really finds none.
        unlink(path_.c_str());
        if (c.write) {
            write_config(console_settings() + c.text);
        }
        start_component(true, true, c.backup);
        // Only the case with a successful load copy ends in LOADED_DISCONNECTED; every other case
        // ends in FAILED.
        const bool loaded =
            c.copy_reason != nullptr && std::string(c.copy_reason) == "initial_load_success";
        // Any dated copy is written before the state changes.
        ASSERT_TRUE(reached(loaded ? "LOADED_DISCONNECTED" : "FAILED"));
        if (!loaded) {
            EXPECT_EQ(states().back(), "state Probe:STARTED>FAILED");
        }
        // Copies are found by their "config_pid_" prefix and deleted, so the next case counts only
        // its own.
        std::vector<std::string> copies;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).rfind("config_pid_", 0) == 0) {
                copies.push_back(e->d_name);
                unlink((dir_ + "/" + e->d_name).c_str());
            }
        }
        closedir(d);
        if (c.copy_reason == nullptr) {
            EXPECT_TRUE(copies.empty());
        } else {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_NE(copies[0].find(c.copy_reason), std::string::npos);
        }
        stop_all();
        journal_.events.clear();
    }
}

TEST_F(ConfigComponentTest, AConsoleClientConnectsOnLoopback) {
    write_config(console_settings());
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    settle();
    {
        // The first connection moves the component from LOADED_DISCONNECTED to LOADED_CONNECTED.
        LineClient first(port_);
        ASSERT_TRUE(first.connected());
        ASSERT_TRUE(reached("LOADED_CONNECTED"));
        // A second client while one is connected gives a LOADED_CONNECTED>LOADED_CONNECTED
        // notification instead of a new state.
        LineClient second(port_);
        ASSERT_TRUE(second.connected());
        EXPECT_FALSE(journal_.wait_for("state Probe:LOADED_CONNECTED>LOADED_CONNECTED").empty());
        // The reply starts with two empty lines before the text saying the registration map is
        // empty.
        first.send("client rqst dump reg\r\n");
        EXPECT_EQ(first.line(), "");
        EXPECT_EQ(first.line(), "");
        EXPECT_EQ(first.line(), "The dynamic registration map is currently empty.");
    }
    // Both closed: the last loss takes the component back.
    EXPECT_FALSE(journal_.wait_for("state Probe:LOADED_CONNECTED>LOADED_DISCONNECTED").empty());
}

TEST_F(ConfigComponentTest, ParameterServiceModeWithoutAConnectionFailsAtStart) {
    zok::AlarmForwarder& link = zok::AlarmForwarder::of(*manager_);
    // The library directory does not exist, so connecting fails while the link stays enabled.
    setenv("KPX_ZOK_LIB_DIR", (dir_ + "/no-libraries").c_str(), 1);
    link.zok_configure("localhost", 1, "grp");
    EXPECT_FALSE(link.zok_connect());
    ASSERT_TRUE(link.zok_enabled());
    write_config(console_settings());
    // force_file false makes the component use the parameter service; with no connection it fails
    // straight from STARTED and never reads the file.
    start_component(true, false);
    ASSERT_TRUE(reached("FAILED"));
    EXPECT_TRUE(log_has("CRI_12528      : No ZOK connection available for configuration"));
    EXPECT_EQ(states(), (std::vector<std::string>{"state Probe:NOT_STARTED>STARTED",
                                                  "state Probe:STARTED>FAILED"}));
}

TEST_F(ConfigComponentTest, ForceFileReadsTheFileEvenWithTheFrameworkEnabled) {
    // The same failing ZOK setup as the previous test; here the connect result is not checked.
    zok::AlarmForwarder& link = zok::AlarmForwarder::of(*manager_);
    setenv("KPX_ZOK_LIB_DIR", (dir_ + "/no-libraries").c_str(), 1);
    link.zok_configure("localhost", 1, "grp");
    link.zok_connect();
    write_config(console_settings("kpx.a 1\n"));
    // force_file true makes the component read the file even though the framework is enabled.
    start_component(true, true);
    EXPECT_EQ(request({"kpx.a"}), "configure Probe:kpx.a|1|1|kpx.a=1");
}

TEST_F(ConfigComponentTest, SetControllerRegistersWithTheNewControllerOnly) {
    write_config(console_settings());
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    // A second probe on its own thread shares the journal under the tag "Other".
    configtest::Probe* other = new configtest::Probe("Other", journal_);
    configtest::Runner other_runner;
    ASSERT_TRUE(other_runner.run(other, journal_, "Other"));
    auto other_controller =
        configtest::find_interface<PLUV::Controller>("Other", "ProbeController");
    // The new controller is told about the component together with its current state.
    controllable_->set_controller(other_controller);
    EXPECT_EQ(journal_.wait_for("register Other:"),
              "register Other:LOADED_DISCONNECTED Controllable");
    controllable_->discover_interfaces();
    {
        LineClient client(port_);
        EXPECT_TRUE(reached("LOADED_CONNECTED"));
    }
    EXPECT_TRUE(reached("LOADED_DISCONNECTED"));
    // The connect and disconnect transitions were journaled as "state Probe:" events, and "Other"
    // received no state events.
    EXPECT_EQ(journal_.count("state Other:"), 0u);
    other_controller->ONX::CommandProducer::stop();
    EXPECT_TRUE(other_runner.join());
    // Other's destructor set the shared flag, so it is reset here; stop_all's check then applies
    // to the main probe only.
    journal_.probe_gone = false;
}

TEST_F(ConfigComponentTest, StartWithoutAController) {
    // With a null controller the startup logs ERR_12511 and the component goes from NOT_STARTED
    // straight to FAILED.
    start_watched(new configtest::WatchedComponent(ONX::SmartPointer<PLUV::Controller>(), true,
                                                   false, journal_));
    // Startup has run when the component journals it.
    EXPECT_TRUE(log_has("ERR_12511      : Controller interface is NULL"));
    // start_watched waits for the startup event, so these log lines are already written when they
    // are checked.
    EXPECT_TRUE(log_has("Changing state from : NOT_STARTED to : FAILED"));
}

TEST_F(ConfigComponentTest, InterfacesOutliveTheirComponent) {
    write_config(console_settings());
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    // The probe's statistics interface reports its type and its component's name.
    auto stats =
        configtest::find_interface<PLUV::PerformanceStatisticsProducer>("Probe", "ProbeStats");
    EXPECT_EQ(stats->get_type(), "PStatsProducerInterfaceType");
    EXPECT_EQ(stats->get_component_name(), "Probe");
    stats->get_statistics(1);
    stats->get_statistics(2);
    // Category 1 holds the probe's statistic; category 2 holds none.
    EXPECT_EQ(journal_.wait_for("statistics Probe:"), "statistics Probe:1");
    // Each statistics request is answered separately, and the category 2 answer journals a count
    // of 0.
    EXPECT_EQ(journal_.wait_for("statistics Probe:0"), "statistics Probe:0");
    controller_->first_controllable_notification(controllable_);
    controller_->second_controllable_notification(controllable_);

    // This copy keeps the interface alive after stop_all has cleared the fixture's references.
    ONX::SmartPointer<PLUV::Configurer> kept = configurer_;
    stop_all();
    // The component is gone: the call returns and its command never runs.
    kept->request_config("Probe", "ProbeConfig", {"a"}, new PLUV::ValidationRules);
    kept->load_config_file(path_);
    EXPECT_TRUE(
        log_has("ERR_10538      : Consumer is dead, command cannot be sent. Producer "
                "name is ConfigurationComponentInterface"));
    // Neither call reached a live component, so no configure event was journaled.
    EXPECT_EQ(journal_.count("configure "), 0u);
}

TEST(ValidationRulesTest, TheBaseAcceptsEverything) {
    PLUV::ValidationRules rules;
    // The base rules accept both calls, including ones with no items.
    EXPECT_TRUE(rules.validate_config({"a"}, nullptr));
    EXPECT_TRUE(rules.validate_dynamic_config({}, nullptr));
}

TEST(ClientConnectionTableTest, SlotsAndBuffersAreClamped) {
    struct Case {
        int count;
        int buffer;
        int slots;
        int size;
    };
    // From these cases, a count below 1 becomes 1 and one above 30 becomes 30; a buffer below 200
    // becomes 200 and one above 10000 becomes 10000.
    const Case cases[] = {{0, 100, 1, 200},
                          {-3, 200, 1, 200},
                          {31, 20000, 30, 10000},
                          {30, 10000, 30, 10000},
                          {5, 500, 5, 500}};
    for (const Case& c : cases) {
        PLUV::ClientConnectionTable table(c.count, c.buffer);
        EXPECT_EQ(table.get_count(), c.slots);
        EXPECT_EQ(table.get_buffer_size(), c.size);
    }
    PLUV::ClientConnectionTable table(1, 200);
    // A size below 200 leaves the buffer at 200.
    table.set_buffer_size(100);
    EXPECT_EQ(table.get_buffer_size(), 200);
}

}  // namespace

namespace {

class ClientTableTest : public logtest::LogFixture {
protected:
    // Stand-ins: the table keeps connections as keys and never uses them.
    static ONX::TCPConnection* fake(std::uintptr_t n) {
        // Distinct values for distinct n, nonzero for every n from 1 up, which matters because the
        // table refuses a null connection.
        return reinterpret_cast<ONX::TCPConnection*>(n * 64);
    }
};

TEST_F(ClientTableTest, SlotsAreTakenLowestFirstAndWalkedInOrder) {
    PLUV::ClientConnectionTable table(3, 200);
    // An empty table has no first slot and returns -1.
    EXPECT_EQ(table.first(), -1);
    EXPECT_FALSE(table.add(nullptr));
    for (std::uintptr_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(table.add(fake(i)));
    }
    EXPECT_FALSE(table.add(fake(4)));
    // Removing frees slot 1; a second removal of the same connection fails.
    EXPECT_TRUE(table.remove(fake(2)));
    EXPECT_FALSE(table.remove(fake(2)));
    EXPECT_EQ(table.find(fake(2)), -1);
    // The walk skips the freed slot: 0, then 2, then -1 at the end.
    EXPECT_EQ(table.first(), 0);
    EXPECT_EQ(table.next(0), 2);
    EXPECT_EQ(table.next(2), -1);
    // The lowest free slot, 1, is reused.
    EXPECT_TRUE(table.add(fake(5)));
    EXPECT_EQ(table.find(fake(5)), 1);

    // copy fills in the slot index and a reader for the connection.
    PLUV::ClientConnection copy;
    ASSERT_TRUE(table.copy(fake(5), copy));
    EXPECT_EQ(copy.index, 1);
    EXPECT_NE(copy.reader, nullptr);
    EXPECT_FALSE(copy.reader->is_logged_on());
    // A second logon replaces the first name, and clear_logon leaves an empty name.
    copy.reader->set_logged_on("alice");
    copy.reader->set_logged_on("bob");
    EXPECT_EQ(copy.reader->user_name(), "bob");
    copy.reader->clear_logon();
    EXPECT_EQ(copy.reader->user_name(), "");

    std::vector<int> walked;
    PLUV::ClientConnection walk;
    // Index -1 starts the walk before the first slot, so copy_next visits 0, 1 and 2.
    walk.index = -1;
    while (table.copy_next(walk)) {
        walked.push_back(walk.index);
    }
    EXPECT_EQ(walked, (std::vector<int>{0, 1, 2}));
}

TEST_F(ClientTableTest, CountdownsWrap) {
    PLUV::ClientConnectionTable table(1, 200);
    ASSERT_TRUE(table.add(fake(1)));
    // From 1, count_down reaches 0 and returns true. A further call from 0 returns false and wraps
    // to 4294967295.
    table.set_countdown(0, 1);
    EXPECT_TRUE(table.count_down(0));
    EXPECT_FALSE(table.count_down(0));
    EXPECT_EQ(table.get_countdown(0), 4294967295u);
}

TEST(ClientCommandTest, WordsMatchAsPrefixesInTableOrder) {
    struct Case {
        const char* text;
        bool matched;
        int code;
        std::size_t rest;
    };
    using P = PLUV::ConfigurationClientProducer;
    // Matching is by prefix and case-sensitive: "heartbeatxyz" and "logonalice" still match, while
    // "LOGON x" and a bare "rqst get" do not.
    const Case cases[] = {
        {"heartbeat\r\n", true, P::HEARTBEAT, 16},
        {"heartbeatxyz\n", true, P::HEARTBEAT, 16},
        {"logonalice\n", true, P::LOGON, 12},
        {"logoff\n", true, P::LOGOFF, 13},
        {"rqst get item x\n", true, P::GET_ITEM, 20},
        {"rqst set item 0 a b\n", true, P::SET_ITEM, 20},
        {"rqst get all\n", true, P::GET_ALL, 19},
        {"rqst dump reg\n", true, P::DUMP_REGISTRATIONS, 20},
        {"rqst get\n", false, 0, 0},
        {"LOGON x\n", false, 0, 0},
        {"\r\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int code = -1;
        std::size_t rest = 0;
        // rest is fixed per matched command, not taken from the input length: both heartbeat texts
        // give 16.
        EXPECT_EQ(P::parse_command(c.text, code, rest), c.matched);
        if (c.matched) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(rest, c.rest);
        }
    }
}

}  // namespace
