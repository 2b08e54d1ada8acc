/*
 * Drives the configuration component's line-based client console end to end over a TCP socket.
 * Each test writes a config file with console settings plus kItems, starts the component, connects
 * LineClient sockets and compares every reply line with the expected text. register_items attaches
 * Rules objects that accept or refuse changes and record their validate and apply calls in
 * journal_, so tests can see which registrations judged and received a change. Tests then check
 * log lines, the saved file and the dated ".dynamic.change" copies in dir_. Throughout, the
 * password value must never show in a reply or the log.
 */
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/components/ConfigComponentSupport.h"

namespace {

using configtest::LineClient;
using configtest::Rules;
using Lines = std::vector<std::string>;

// Items loaded by every test. kpx.ftp.password must come back starred and never reach the log.
// kpx.list is a nested list whose single-line reply spacing the tests check exactly. alice and bob
// are the only names a client may log on with.
const char* const kItems =
    "Configuration.client.users (alice bob)\n"
    "kpx.rate 5\n"
    "kpx.list (a (b c))\n"
    "kpx.ftp.password hunter2x\n"
    "kpx.name x\n";

class ConfigConsoleTest : public configtest::ComponentFixture {
protected:
    // Loads the items and waits until the console listens.
    void start(const std::string& extra = "",
               platform::FileSystem& files = platform::FileSystem::system()) {
        write_config(console_settings(kItems + extra));
        start_component(true, true, false, files);
        ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
        settle();
    }
    // Expects exactly one reply line; any other user than those in Configuration.client.users gets
    // a failure reply instead.
    void logon(LineClient& client, const std::string& user = "alice") {
        EXPECT_EQ(client.ask("client logon " + user + "\r\n", 1),
                  Lines{"qdt logon_resp success " + user});
    }
    // Rules decides, through accept, whether this component's validation passes a change, and
    // writes "validate dynamic <component>:" and "apply <component>:" entries to journal_. settle
    // lets the registration be handled before the test sends requests that depend on it.
    void register_items(const std::string& component, std::list<std::string> names,
                        bool accept = true) {
        configurer_->register_for_dynamic_config(component, "ProbeConfig", names,
                                                 new Rules(accept, &journal_, component));
        settle();
    }
    // Each successful save writes one copy whose name holds ".dynamic.change". Tests count them:
    // one after the first console change, two after the programmatic one, none when saving fails.
    // readdir gives no order, so only the count or a single entry is used.
    std::vector<std::string> dated_copies() {
        std::vector<std::string> out;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).find(".dynamic.change") != std::string::npos) {
                out.push_back(dir_ + "/" + e->d_name);
            }
        }
        closedir(d);
        return out;
    }
};

// request may hold several CRLF-ended lines. reply.size() tells ask how many lines to read back,
// so an empty reply reads nothing.
struct Exchange {
    std::string request;
    Lines reply;
};

// One client's conversation; each reply is read before the next request.
void converse(LineClient& client, const std::vector<Exchange>& exchanges) {
    for (const Exchange& e : exchanges) {
        // Names the failing request in the gtest output, since several exchanges share one EXPECT
        // line.
        SCOPED_TRACE(e.request);
        EXPECT_EQ(client.ask(e.request, e.reply.size()), e.reply);
    }
}

TEST_F(ConfigConsoleTest, EveryCommandAndItsReply) {
    start();
    LineClient client(port_);
    ASSERT_TRUE(client.connected());
    const std::string get_fail = "qdt resp fail rqst get item ";
    const std::string set_fail = "qdt resp fail rqst set item ";
    // Text after "client " is echoed back as it was sent, so "client  bogus" echoes " bogus". Item
    // requests fail with "(not logged on)" until a logon succeeds. "logonalice" is accepted as a
    // logon of alice. Before any registration, every item reads "(read only)" and a set gets a
    // success reply marked "(item is read-only)". Revision "0" parses but "00" and "x" do not.
    // "get all" lists items sorted by name, including the console's own settings, and ends the
    // logon.
    converse(
        client,
        {
            // A heartbeat has no reply: the next line answers the next request.
            {"client heartbeat\r\nclient heartbeatxyz\r\nCLIENT logon alice\r\n",
             {"(message should begin with 'client ')"}},
            {"clientlogon alice\r\n", {"(message should begin with 'client ')"}},
            {"client bogus  \r\n", {"bogus (unknown message type)"}},
            {"client  bogus\r\n", {" bogus (unknown message type)"}},
            {"client \r\n", {"(unknown message type)"}},
            {"client logon\r\n", {"qdt logon_resp fail logon  (no username)"}},
            {"client rqst get item kpx.rate\r\n", {get_fail + "kpx.rate (not logged on)"}},
            {"client rqst set item 0 kpx.rate 6\r\n", {set_fail + "0 kpx.rate 6 (not logged on)"}},
            {"client logon mallory\r\n", {"qdt logon_resp fail logon mallory (unknown username)"}},
            {"client logonalice\r\n", {"qdt logon_resp success alice"}},
            // A refused logon keeps the earlier one.
            {"client logon mallory\r\n", {"qdt logon_resp fail logon mallory (unknown username)"}},
            {"client rqst get item kpx.rate\r\n", {"qdt resp success item kpx.rate 5 (read only)"}},
            {"client rqst get item kpx.list\r\n",
             {"qdt resp success item kpx.list (a         (b c)    ) (read only)"}},
            {"client rqst get item kpx.ftp.password\r\n",
             {"qdt resp success item kpx.ftp.password ******** (read only)"}},
            {"client rqst get item nothing\r\n", {get_fail + "nothing  (item not found)"}},
            {"client rqst get item \r\n", {get_fail + " (no item name)"}},
            {"client rqst set item 0 kpx.rate 6\r\n",
             {"qdt resp success item 0 kpx.rate 6 (item is read-only)"}},
            {"client rqst set item\r\n", {set_fail + " (no set data)"}},
            {"client rqst set item 5\r\n", {set_fail + "5 (no item name)"}},
            {"client rqst set item x kpx.rate 6\r\n",
             {set_fail + "x kpx.rate 6 (no revision number)"}},
            {"client rqst set item 00 kpx.rate 6\r\n",
             {set_fail + "00 kpx.rate 6 (no revision number)"}},
            {"client rqst set item 0 kpx.rate\r\n", {set_fail + "0 kpx.rate (no item value)"}},
            {"client rqst set item 0 nothing 1\r\n", {set_fail + "0 nothing 1 (item not found)"}},
            {"client rqst dump reg\r\n",
             {"", "", "The dynamic registration map is currently empty.", ""}},
            {"client rqst get all\r\n",
             {"", "", "Configuration.client.interface   127.0.0.1",
              "Configuration.client.port   " + std::to_string(port_),
              "Configuration.client.users   (alice bob)", "kpx.ftp.password   ********",
              "kpx.list   (a (b c))", "kpx.name   x", "kpx.rate   5", "", ""}},
            // Get all ended the logon.
            {"client rqst get item kpx.rate\r\n", {get_fail + "kpx.rate (not logged on)"}},
            {"client rqst get all\r\n", {"(not logged on)"}},
            {"client logoff\r\n", {"qdt logoff_reply success"}},
        });
    // Lets the component write its log lines before they are checked.
    settle();
    EXPECT_TRUE(log_has("WRN_12212      : Invalid start to client message"));
    EXPECT_TRUE(log_has("WRN_12213      : Invalid command received from client"));
    EXPECT_TRUE(log_has("INF_12013      : Configuration client alice logged on."));
    EXPECT_TRUE(log_has("WRN_12218      : Configuration client mallory failed to log on."));
    EXPECT_TRUE(log_has("WRN_12216      : User alice: Item not found nothing"));
    // The name is empty because "get all" had already ended alice's logon.
    EXPECT_TRUE(log_has("INF_12014      : Configuration client  logged off."));
    // The password from kItems must not appear even in the full listing's log.
    EXPECT_FALSE(log_has("hunter2x"));
}

TEST_F(ConfigConsoleTest, ChangesGoThroughEveryRegistrationAndTheFile) {
    start();
    // A second component running in its own Runner, so two registrations can hold kpx.rate at
    // once.
    configtest::Probe* other = new configtest::Probe("Other", journal_);
    configtest::Runner other_runner;
    ASSERT_TRUE(other_runner.run(other, journal_, "Other"));
    register_items("Probe", {"kpx.rate", "kpx.name"});
    register_items("Other", {"kpx.rate"});
    register_items("Other", {"kpx.list"});  // a second registration is refused
    LineClient client(port_);
    logon(client);
    // wait_for only looks at journal entries after mark, so earlier validate and apply entries
    // can't satisfy it.
    size_t mark = journal_.snapshot().size();
    // Registered items reply with a revision and no "(read only)". kpx.rate goes from revision 0
    // to 1 after one change, so a later set with 0 is stale. kpx.list was only in the refused
    // second registration and stays read-only. "a b" fails ConfigFileImage::is_storable_value. The
    // dump lists Other before Probe.
    converse(client,
             {
                 {"client rqst get item kpx.rate\r\n", {"qdt resp success item 0 kpx.rate 5"}},
                 {"client rqst get item kpx.list\r\n",
                  {"qdt resp success item kpx.list (a         (b c)    ) (read only)"}},
                 {"client rqst set item 0 kpx.rate    7 \r\n",
                  {"qdt resp success item 0 kpx.rate    7"}},
                 {"client rqst get item kpx.rate\r\n", {"qdt resp success item 1 kpx.rate 7"}},
                 {"client rqst set item 0 kpx.rate 8\r\n",
                  {"qdt resp fail rqst set item 0 kpx.rate 8 (revision is stale)"}},
                 // The file could not hold this value back.
                 {"client rqst set item 1 kpx.rate a b\r\n",
                  {"qdt resp fail rqst set item 1 kpx.rate a b (invalid value)"}},
                 {"client rqst dump reg\r\n",
                  {"", "", "Other", "            kpx.rate", "", "Probe", "            kpx.rate",
                   "            kpx.name", ""}},
             });
    // Every registration holding kpx.rate receives the change as "<names>|<name>=<value>".
    EXPECT_EQ(journal_.wait_for("apply Probe:", mark), "apply Probe:kpx.rate|kpx.rate=7");
    EXPECT_EQ(journal_.wait_for("apply Other:", mark), "apply Other:kpx.rate|kpx.rate=7");
    EXPECT_EQ(journal_.wait_for("validate dynamic Probe:", mark),
              "validate dynamic Probe:kpx.rate|kpx.rate=7");
    EXPECT_TRUE(
        log_has("WRN_12204      : Ignoring duplicate dynamic config registration for "
                "Component: Other"));
    EXPECT_TRUE(log_has("INF_12015      : User alice modified config entry kpx.rate to 7"));
    EXPECT_TRUE(log_has("WRN_12217      : User aliceRevision number out of date for kpx.rate"));

    // After the change, the saved file starts with a dated change header carrying the user note.
    // The new value is written six spaces after the name.
    const std::string saved = logtest::read_file(path_);
    EXPECT_EQ(saved.rfind("#     ", 0), 0u);
    EXPECT_NE(saved.find(" User alice modified kpx.rate \r\n#\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\nkpx.rate      7\n"), std::string::npos);
    // The dated copy is written from the same image, so it must match the saved file byte for
    // byte.
    const std::vector<std::string> copies = dated_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(logtest::read_file(copies[0]), saved);

    // A refusing registration stops the change for everyone.
    configtest::Probe* third = new configtest::Probe("Third", journal_);
    configtest::Runner third_runner;
    ASSERT_TRUE(third_runner.run(third, journal_, "Third"));
    // Third refuses every change; it shares kpx.name with Probe.
    register_items("Third", {"kpx.name"}, false);
    mark = journal_.snapshot().size();
    // The refused change leaves kpx.name at x and still at revision 0.
    converse(client,
             {{"client rqst set item 0 kpx.name y\r\n",
               {"qdt resp fail rqst set item 0 kpx.name y (invalid value)"}},
              {"client rqst get item kpx.name\r\n", {"qdt resp success item 0 kpx.name x"}}});
    EXPECT_TRUE(
        log_has("ERR_12514      : Validation of dynamic config failed for component Third"));
    // Untouched registrations still judge the change, with nothing in it.
    EXPECT_EQ(journal_.wait_for("validate dynamic Other:", mark), "validate dynamic Other:|");

    // Programmatic changes.
    configurer_->deregister_for_dynamic_config("Third");
    // Deregistering a component that never registered only logs a warning (checked below).
    configurer_->deregister_for_dynamic_config("Nobody");
    // A priority change would overtake the queued deregistrations.
    settle();
    // Of the three changes, only kpx.name should be applied: Third is gone and Probe accepts.
    // kpx.list has no registration, so it is read-only, and "nothing" does not exist.
    mark = journal_.snapshot().size();
    configurer_->set_dynamic_config_item("kpx.name", "z");
    configurer_->set_dynamic_config_item("kpx.list", "(q)");
    configurer_->set_dynamic_config_item("nothing", "1");
    EXPECT_EQ(journal_.wait_for("apply Probe:", mark), "apply Probe:kpx.name|kpx.name=z");
    settle();
    EXPECT_TRUE(
        log_has("INF_12007      : Component: Third has deregistered for dynamic configuration"));
    EXPECT_TRUE(log_has("WRN_12205      : Cannot deregister unregistered Component: Nobody"));
    EXPECT_TRUE(log_has("INF_12015      : Component modified config entry kpx.name to z"));
    EXPECT_TRUE(log_has("WRN_12215      : Attempt to modify read-only item kpx.list"));
    EXPECT_TRUE(
        log_has("WRN_12215      : Programatic config change failure : Item not found nothing"));
    // The programmatic change saved the file again, so a second dated copy appears.
    EXPECT_EQ(dated_copies().size(), 2u);
    EXPECT_NE(logtest::read_file(path_).find("\nkpx.name      z\n"), std::string::npos);

    // Stopping each probe's controller lets its Runner return, so join can report success.
    configtest::find_interface<PLUV::Controller>("Other", "ProbeController")
        ->ONX::CommandProducer::stop();
    configtest::find_interface<PLUV::Controller>("Third", "ProbeController")
        ->ONX::CommandProducer::stop();
    EXPECT_TRUE(other_runner.join());
    EXPECT_TRUE(third_runner.join());
}

TEST_F(ConfigConsoleTest, SecretValuesAreNeverShown) {
    start();
    register_items("Probe", {"kpx.ftp.password"});
    LineClient client(port_);
    logon(client);
    // The value is starred in every reply, including echoes of a set. When the revision can't be
    // parsed, the whole request text is replaced by stars, so the reply never echoes the secret.
    converse(client,
             {
                 {"client rqst get item kpx.ftp.password\r\n",
                  {"qdt resp success item 0 kpx.ftp.password ********"}},
                 {"client rqst set item 0 kpx.ftp.password n3wsecret\r\n",
                  {"qdt resp success item 0 kpx.ftp.password ********"}},
                 {"client rqst set item 0 kpx.ftp.password n3wsecret\r\n",
                  {"qdt resp fail rqst set item 0 kpx.ftp.password ******** (revision is stale)"}},
                 {"client rqst set item x kpx.ftp.password n3wsecret\r\n",
                  {"qdt resp fail rqst set item ******** (no revision number)"}},
             });
    // A programmatic change to a secret item goes through the same masking in the log.
    configurer_->set_dynamic_config_item("kpx.ftp.password", "an0ther");
    settle();
    EXPECT_FALSE(log_has("n3wsecret"));
    EXPECT_FALSE(log_has("an0ther"));
    EXPECT_FALSE(log_has("hunter2x"));
    EXPECT_TRUE(
        log_has("INF_12015      : User alice modified config entry kpx.ftp.password to ********"));
    // The file itself keeps the value.
    EXPECT_NE(logtest::read_file(path_).find("kpx.ftp.password      an0ther"), std::string::npos);
}

// Rename refusals make every save fail.
class RefusingFiles : public platform::FileSystem {
public:
    // Returning a nonzero errno value reports the failed rename, so each save stops before
    // replacing the file.
    int rename_replace(const char*, const char*) override { return EACCES; }
};

TEST_F(ConfigConsoleTest, AFailedSaveStillAppliesTheChange) {
    RefusingFiles files;
    start("", files);
    register_items("Probe", {"kpx.rate"});
    LineClient client(port_);
    logon(client);
    // The reply reports the file error, yet the get shows the value is applied and the revision
    // moved to 1.
    converse(client,
             {{"client rqst set item 0 kpx.rate 6\r\n",
               {"qdt resp fail rqst set item 0 kpx.rate 6 (file error)"}},
              {"client rqst get item kpx.rate\r\n", {"qdt resp success item 1 kpx.rate 6"}}});
    // No dated copy is made, and the file on disk still holds the original line.
    EXPECT_TRUE(dated_copies().empty());
    EXPECT_NE(logtest::read_file(path_).find("kpx.rate 5"), std::string::npos);
}

TEST_F(ConfigConsoleTest, SilentClientsGetHeartbeatsAndAreDropped) {
    // With a heartbeat every period and activity timeout 3, a silent client gets two heartbeats
    // and then has its connection closed.
    start("Configuration.heartbeat.period 1\nConfiguration.activity.timeout 3\n");
    LineClient client(port_);
    ASSERT_TRUE(reached("LOADED_CONNECTED"));
    EXPECT_EQ(client.line(), "qdt heartbeat");
    EXPECT_EQ(client.line(), "qdt heartbeat");
    EXPECT_EQ(client.line(), "<closed>");
    // Closing the only client moves the component back from LOADED_CONNECTED to
    // LOADED_DISCONNECTED.
    EXPECT_FALSE(journal_.wait_for("state Probe:LOADED_CONNECTED>LOADED_DISCONNECTED").empty());
    EXPECT_TRUE(
        log_has("WRN_12219      : No response to client heartbeat command.  Closing "
                "connection."));
    EXPECT_TRUE(
        log_has("INF_12016      : Connection lost.  Closed request & removed connection "
                "successfully."));
}

TEST_F(ConfigConsoleTest, AnActivityTimeoutOfZeroNeverDrops) {
    start("Configuration.heartbeat.period 1\nConfiguration.activity.timeout 0\n");
    LineClient client(port_);
    ASSERT_TRUE(reached("LOADED_CONNECTED"));
    // Three ticks of silence pass; the client is still served.
    settle();
    // A 3.5 s receive timeout makes line() return "<timeout>" instead of blocking. Heartbeats keep
    // being sent while no drop happens.
    timeval tv{3, 500000};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(client.line(), "<timeout>");
    // The connection still answers after the silence; the third reply line carries the dump text.
    EXPECT_EQ(client.ask("client rqst dump reg\r\n", 3)[2],
              "The dynamic registration map is currently empty.");
}

TEST_F(ConfigConsoleTest, OneFaultyClientIsDroppedAlone) {
    // Enough items that a listing of them is far larger than socket buffers.
    std::string filler;
    // 5000 lines of about 56 bytes each give roughly 280 KB, so one "get all" reply can't fit in
    // socket buffers.
    for (int i = 0; i < 5000; ++i) {
        filler += "kpx.filler." + std::to_string(i) + " " + std::string(40, 'v') + "\n";
    }
    start(filler);
    LineClient good(port_);
    logon(good);
    {
        // A line longer than the reader's buffer.
        LineClient long_line(port_);
        // 300 bytes with no line end; the console is expected to close this connection, not the
        // others.
        long_line.send(std::string(300, 'x'));
        EXPECT_TRUE(long_line.wait_closed());
    }
    {
        // Replies to a client that never reads pile up past the writer's limit.
        LineClient flood(port_, 2048);
        // Each "get all" ends the logon, so every pair logs on again, and 100 full listings pile
        // up unread.
        std::string requests;
        for (int i = 0; i < 100; ++i) {
            requests += "client logon alice\r\nclient rqst get all\r\n";
        }
        flood.send_quiet(requests);
        EXPECT_TRUE(flood.wait_closed());
    }
    // The overflowing writer is expected to log this code.
    EXPECT_TRUE(log_has("ERR_10541"));
    // The well-behaved client stays logged on and served after both faulty clients are dropped.
    converse(good, {{"client rqst get item kpx.rate\r\n",
                     {"qdt resp success item kpx.rate 5 (read only)"}}});
    settle();
    // Dropping faulty clients must not drive the component into FAILED.
    EXPECT_NE(states().back(), "state Probe:LOADED_CONNECTED>FAILED");
}

TEST_F(ConfigConsoleTest, TheConsoleListensOnLocalhostByDefault) {
    // Only the port is set, with no interface setting, to check the default.
    write_config("Configuration.client.port " + std::to_string(port_) + "\n" + kItems);
    start_component();
    ASSERT_TRUE(reached("LOADED_DISCONNECTED"));
    settle();
    LineClient client(port_);
    EXPECT_TRUE(client.connected());
    // The client still connects, and no loopback warning is logged for the default interface.
    EXPECT_FALSE(log_has("not a loopback address"));
}

}  // namespace
