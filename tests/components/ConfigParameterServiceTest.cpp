/*
 * Runs the configuration component in parameter-service mode. Both its own settings and the items
 * other components request come over a framework link from a service whose answers are driven by a
 * per-test parameter file. SetUp points the service library and parameter-file variables at test
 * paths. start writes the file, connects the link for group_ and only then starts the component.
 * Each parameter line holds the key /group/name, a type and a value, separated by tabs, and lines
 * beginning with ! steer how answers arrive. Requests are answered with configure Probe:names,
 * then two flags, then the name=value pairs that were found.
 */
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/HiwErrorCodeText.h"
#include "framework/zok/AlarmForwarder.h"
#include "tests/components/ConfigComponentSupport.h"
#include "tests/framework/zok/AlarmListener.h"

namespace {

using configtest::LineClient;
using configtest::Rules;

class ConfigParameterServiceTest : public configtest::ComponentFixture {
protected:
    void SetUp() override {
        ComponentFixture::SetUp();
        // The parameter file sits in the fixture's own directory, so each test writes its own.
        hiw_path_ = dir_ + "/hiw.txt";
        setenv("KPX_ZOK_LIB_DIR", KPX_ZOK_STANDIN_DIR, 1);
        setenv("KPX_ZOK_HIW_FILE", hiw_path_.c_str(), 1);
    }

    // The parameters, then a connected framework link for group `group`,
    // then the component in parameter-service mode.
    void start(const std::string& parameters) {
        // The temporary stream is flushed and closed at the end of this statement, before the link
        // connects and the service reads the file.
        std::ofstream(hiw_path_, std::ios::binary) << parameters;
        link_ = &zok::AlarmForwarder::of(*manager_);
        link_->zok_configure("127.0.0.1", listener_.Port(), group_);
        // A failed ASSERT here only returns from start; the test body goes on unless it checks for
        // a fatal failure.
        ASSERT_TRUE(link_->zok_connect());
        start_component(true, false);
        ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    }
    std::string key(const std::string& name) const { return "/" + group_ + "/" + name; }
    std::string console(const std::string& extra = "") {
        // The component's own settings: the port LineClient connects to, the interface, and a
        // users list holding alice, which the logon checks use.
        return key("Configuration.client.port") + "\tinteger\t" + std::to_string(port_) + "\n" +
               key("Configuration.client.interface") + "\tstring\t127.0.0.1\n" +
               key("Configuration.client.users") + "\tstring\t(alice)\n" + extra;
    }
    std::string parameter(const std::string& name, const std::string& type,
                          const std::string& value) const {
        return key(name) + "\t" + type + "\t" + value + "\n";
    }
    void TearDown() override {
        // The component stops while the link is still up; the link is then dropped only if start
        // got as far as setting link_.
        stop_all();
        if (link_ != nullptr) {
            link_->zok_disconnect();
        }
        ComponentFixture::TearDown();
    }

    zoktest::AlarmListener listener_;
    zok::AlarmForwarder* link_ = nullptr;
    std::string hiw_path_;
    std::string group_ = "grp";  // set before the parameters are built
};

TEST_F(ConfigParameterServiceTest, OwnSettingsComeFromTheService) {
    // The timeout is given and the heartbeat period is not, so only the heartbeat draws a NOT
    // FOUND warning, with its default of 10.
    start(console(parameter("Configuration.activity.timeout", "integer", "7")));
    settle();
    EXPECT_TRUE(log_has("ZOK ParameterService request channel opened successfully."));
    EXPECT_TRUE(
        log_has("WRN_12210      : CONFIGURATION: Configuration.heartbeat.period NOT "
                "FOUND, using 10"));
    EXPECT_FALSE(log_has("Configuration.activity.timeout NOT FOUND"));
    LineClient client(port_);
    ASSERT_TRUE(client.connected());
    // The logon of alice succeeds with a users list taken from the service rather than from a
    // file.
    EXPECT_EQ(client.ask("client logon alice\r\n", 1),
              std::vector<std::string>{"qdt logon_resp success alice"});
    // No file is read in this mode.
    EXPECT_FALSE(log_has("Attempting to open"));
}

TEST_F(ConfigParameterServiceTest, AnEmptyGroupGivesTwoSlashes) {
    // With an empty group every key starts with two slashes, as in //kpx.a, and the log quotes the
    // group as ''.
    group_ = "";
    start(console(parameter("kpx.a", "string", "v")));
    EXPECT_EQ(request({"kpx.a"}), "configure Probe:kpx.a|1|1|kpx.a=v");
    EXPECT_TRUE(log_has("Requesting configuration items from ZOK for Probe using group ''"));
}

TEST_F(ConfigParameterServiceTest, RequestedItemsAndTheirFailures) {
    // The double and int64 items fail, reporting Success as their error. An item of type error
    // fails with the code given as its value, named as in HiwErrorCodeText, and a name the service
    // lacks fails as UnknownFieldName.
    start(console(parameter("kpx.s", "string", "text with blanks") +
                  parameter("kpx.n", "integer", "-42") + parameter("kpx.d", "double", "1.5") +
                  parameter("kpx.l", "int64", "5") + parameter("kpx.e", "error", "7") +
                  parameter("kpx.x", "error", "31")));
    // Both items found and a check that passes give |1|1|. The journal's entry validate r: shows
    // the rules ran under the label r.
    EXPECT_EQ(request({"kpx.s", "kpx.n"}, new Rules(true, &journal_, "r")),
              "configure Probe:kpx.s,kpx.n|1|1|kpx.s=text with blanks,kpx.n=-42");
    EXPECT_FALSE(journal_.wait_for("validate r:").empty());
    // One failed item turns the first flag to 0, yet the found item kpx.s is still delivered.
    EXPECT_EQ(request({"kpx.d", "kpx.l", "kpx.e", "kpx.x", "kpx.missing", "kpx.s"}),
              "configure Probe:kpx.d,kpx.l,kpx.e,kpx.x,kpx.missing,kpx.s|0|1|kpx.s=text with "
              "blanks");
    const std::string head = "ERR_12512      : Could not fetch ZOK configuration item : ";
    for (const std::string& line :
         {head + "kpx.d requested by : Probe with error:'Success'",
          head + "kpx.l requested by : Probe with error:'Success'",
          head + "kpx.e requested by : Probe with error:'StringTooLong'",
          head + "kpx.x requested by : Probe with error:'Unknown error message'",
          head + "kpx.missing requested by : Probe with error:'UnknownFieldName'"}) {
        EXPECT_TRUE(log_has(line)) << line;
    }
    // Rules(false) turns only the second flag to 0.
    EXPECT_EQ(request({"kpx.s"}, new Rules(false)),
              "configure Probe:kpx.s|1|0|kpx.s=text with blanks");
    EXPECT_EQ(request({}), "configure Probe:|1|1|");
}

TEST_F(ConfigParameterServiceTest, AnswersOutOfOrderAndStrayAnswers) {
    start(console(parameter("kpx.a", "string", "1") + parameter("kpx.b", "string", "2") +
                  "!hold 2\n!stray 999\n"));
    // mark limits the wait below to events recorded after this point.
    const size_t mark = journal_.snapshot().size();
    configurer_->request_config("Probe", "ProbeConfig", {"kpx.a"}, new Rules(true));
    configurer_->request_config("Probe", "ProbeConfig", {"kpx.b"}, new Rules(true));
    // With !hold 2 in the file, kpx.a's answer is recorded after kpx.b's, as answers checks.
    // !stray 999 sends an answer with id 999, which matches no request and is only logged.
    ASSERT_FALSE(journal_.wait_for("configure Probe:kpx.a", mark).empty());
    std::vector<std::string> answers;
    for (const std::string& e : journal_.snapshot()) {
        if (e.rfind("configure ", 0) == 0) {
            answers.push_back(e);
        }
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"configure Probe:kpx.b|1|1|kpx.b=2",
                                                 "configure Probe:kpx.a|1|1|kpx.a=1"}));
    EXPECT_TRUE(log_has("ERR_12529      : Invalid ZOK HIW response ID received id:999"));
}

TEST_F(ConfigParameterServiceTest, AKeyOutsideTheGroupIsAnErrorNotACrash) {
    start(console(parameter("kpx.a", "string", "1") + parameter("kpx.b", "string", "2") +
                  "!rekey " + key("kpx.a") + " /g\n"));
    EXPECT_EQ(request({"kpx.a", "kpx.b"}), "configure Probe:kpx.b|0|1|kpx.b=2");
    EXPECT_TRUE(
        log_has("ERR_12512      : Could not fetch ZOK configuration item : /g requested by "
                ": Probe with error:'key outside the group'"));
    // The item asked for and never answered is missing too.
    EXPECT_TRUE(
        log_has("ERR_12512      : Could not fetch ZOK configuration item : kpx.a "
                "requested by : Probe with error:'no value returned'"));
}

TEST_F(ConfigParameterServiceTest, LongValuesAreReadWhole) {
    const std::string long_name(70000, 'b');
    start(console(parameter("kpx.long", "string", std::string(70000, 'v'))));
    // The requested value must arrive whole, all 70000 characters.
    EXPECT_EQ(request({"kpx.long"}),
              "configure Probe:kpx.long|1|1|kpx.long=" + std::string(70000, 'v'));
    // The component is stopped, the journal emptied and the link dropped before the file is
    // rewritten, so the restart reads only the new parameters.
    stop_all();
    journal_.events.clear();
    link_->zok_disconnect();
    // An own setting of more than 65,535 bytes.
    std::ofstream(hiw_path_, std::ios::binary)
        << key("Configuration.client.port") << "\tinteger\t" << port_ << "\n"
        << key("Configuration.client.interface") << "\tstring\t127.0.0.1\n"
        << key("Configuration.client.users") << "\tstring\t(" << long_name << " alice)\n";
    ASSERT_TRUE(link_->zok_connect());
    start_component(true, false);
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    settle();
    LineClient client(port_);
    // The logon of alice shows the long users list was read so that alice, its second element, is
    // found.
    EXPECT_EQ(client.ask("client logon alice\r\n", 1),
              std::vector<std::string>{"qdt logon_resp success alice"});
}

TEST_F(ConfigParameterServiceTest, ChangesAreWrittenBack) {
    start(console(parameter("kpx.a", "string", "1") + parameter("kpx.r", "readonly", "1")));
    configurer_->register_for_dynamic_config("Probe", "ProbeConfig", {"kpx.a", "kpx.r"},
                                             new Rules(true));
    settle();  // the changes below are priority commands
    configurer_->set_dynamic_config_item("kpx.a", "2");
    configurer_->set_dynamic_config_item("kpx.r", "2");
    // kpx.q is neither registered nor in the file and draws the read-only warning; the service
    // refuses the update to kpx.r, which has type readonly.
    configurer_->set_dynamic_config_item("kpx.q", "2");
    // Update failures come back on the service's thread before this answer.
    EXPECT_EQ(request({"kpx.a"}), "configure Probe:kpx.a|1|1|kpx.a=2");
    // The new value of kpx.a is written back into the parameter file as a string line.
    EXPECT_NE(logtest::read_file(hiw_path_).find(key("kpx.a") + "\tstring\t2\n"),
              std::string::npos);
    EXPECT_TRUE(log_has("ERR_12510      : Failed to update ZOK parameter: " + key("kpx.r")));
    EXPECT_TRUE(log_has("WRN_12215      : Attempt to modify read-only item kpx.q"));

    // Without a connection the change is not sent, and says so.
    link_->zok_disconnect();
    configurer_->set_dynamic_config_item("kpx.a", "3");
    settle();
    EXPECT_TRUE(
        log_has("WRN_12221      : ZOK update configuration kpx.a not sent: no ZOK "
                "connection"));
    // The file still holds the value 2 written before the link dropped.
    EXPECT_NE(logtest::read_file(hiw_path_).find(key("kpx.a") + "\tstring\t2\n"),
              std::string::npos);
}

// Rules whose check, on the service's thread, waits at a gate the test
// opens, then gives the component a while to go (it must not while an
// answer is inside it) and notes whether it went.
class GatedRules : public PLUV::ValidationRules {
public:
    explicit GatedRules(configtest::Journal& journal) : m_journal(journal) {}
    // Runs on the service's thread. It notes that it is inside, waits up to 60 seconds for open,
    // then up to one second for component_gone. gone is true only if the component finished while
    // the answer was still here, which the test below counts as a failure.
    bool validate_config(std::list<std::string>, const PLUV::ConfigItemList*) override {
        m_journal.add("answer inside");
        m_journal.signal.wait_for([this] { return m_open; }, std::chrono::seconds(60));
        const bool gone = m_journal.signal.wait_for([this] { return m_journal.component_gone; },
                                                    std::chrono::seconds(1));
        m_journal.add(std::string("answer leaving") + (gone ? " after the component" : ""));
        return true;
    }
    void open() {
        // Setting the flag through change keeps it under the same lock that the predicate in
        // validate_config reads it under.
        m_journal.signal.change([this] { m_open = true; });
    }

private:
    configtest::Journal& m_journal;
    bool m_open = false;  // under the journal's lock
};

// After the framework link dropped, the channel cannot be closed; an answer
// the service's thread is handling then holds the stop back until it has
// left the component, and none enters it afterwards.
TEST_F(ConfigParameterServiceTest, AnAnswerInProgressHoldsBackTheStopAfterTheLinkDropped) {
    start(console(parameter("kpx.a", "string", "1")));
    auto* gated = new GatedRules(journal_);
    // The local SmartPointer holds gated for the whole test, so calling open on it later stays
    // valid.
    const ONX::SmartPointer<PLUV::ValidationRules> rules(gated);
    configurer_->request_config("Probe", "ProbeConfig", {"kpx.a"}, rules);
    ASSERT_FALSE(journal_.wait_for("answer inside").empty());
    // The link drops while the answer is inside validate_config, and only then is the stop
    // requested.
    link_->zok_disconnect();
    controllable_->stop();
    // The gate opens only after the stop has begun. join must then return, and the answer must
    // have left without seeing component_gone.
    ASSERT_FALSE(journal_.wait_for("stopping ConfigurationComponent").empty());
    gated->open();
    EXPECT_TRUE(component_runner_.join());
    component_ = nullptr;
    EXPECT_TRUE(journal_.component_gone);
    EXPECT_FALSE(journal_.wait_for("answer leaving").empty());
    EXPECT_EQ(journal_.count("answer leaving after the component"), 0u);
    EXPECT_FALSE(journal_.wait_for("configure Probe:kpx.a|1|1|kpx.a=1").empty());
}

// Answers still arriving while the link drops and the component stops, over
// and over: nothing of the component may be used once it is gone.
TEST_F(ConfigParameterServiceTest, StoppingWhileAnswersArriveAfterTheLinkDropped) {
    // The file is written once; each round reconnects the same link to a fresh endpoint and
    // restarts the component.
    std::ofstream(hiw_path_, std::ios::binary) << console(parameter("kpx.a", "string", "1"));
    link_ = &zok::AlarmForwarder::of(*manager_);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // An endpoint of its own for each link: none is ever accepted.
        zoktest::AlarmListener endpoint;
        link_->zok_configure("127.0.0.1", endpoint.Port(), group_);
        ASSERT_TRUE(link_->zok_connect());
        start_component(true, false);
        ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
        for (int i = 0; i < 20; ++i) {
            // Twenty requests per round leave answers arriving while the link drops and the
            // component stops.
            configurer_->request_config("Probe", "ProbeConfig", {"kpx.a"}, new Rules(true));
        }
        ASSERT_FALSE(journal_.wait_for("configure Probe:kpx.a").empty());
        link_->zok_disconnect();
        stop_all();
        // The journal is reset under its lock, so the next round's waits and flags see only that
        // round's events.
        journal_.signal.change([this] {
            journal_.events.clear();
            journal_.component_gone = false;
            journal_.probe_gone = false;
        });
    }
}

TEST(HiwErrorCodeTextTest, Names) {
    const PLUV::HiwErrorCodeText text;
    struct Case {
        int code;
        const char* name;
    };
    // Known codes map to their names; 31 and -1 both give the fallback text, matching the
    // error-typed parameter with value 31 above.
    const Case cases[] = {{0, "Success"},
                          {3, "UnknownFieldName"},
                          {15, "HandlesNotSupportedForThisPartition"},
                          {30, "ZeroLengthString"},
                          {31, "Unknown error message"},
                          {-1, "Unknown error message"}};
    for (const Case& c : cases) {
        EXPECT_EQ(text.get_text(c.code), c.name);
    }
}

}  // namespace
