// The KPXClient program itself, started with a temporary configuration on
// free loopback ports and driven as an operator would: command line, start
// to LIVE, the control console, shutdown, and the ways start-up fails.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/KPXClient/support/ProgramFixture.h"
#include "tests/platform/TempDir.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using clienttest::LineClient;
using clienttest::ProgramRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Adds nothing to ProgramFixture; it gives these tests their own suite name.
class ProgramTest : public clienttest::ProgramFixture {};

// Reads a whole file as bytes. A file that cannot be opened gives an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ProgramTest, ReachesLiveAndServesOneOperatorUntilShutdown) {
    // start_live returns the control console's port, used by the operators below.
    const std::uint16_t port = start_live();

    // The version line comes first, before the control component's lines.
    const std::string log = m_run.log_text();
    const std::size_t version = log.find("INFO          : KPXClient - KPXAPIMsg version: 2.2.0.3");
    ASSERT_NE(version, std::string::npos) << log;
    // The version line must come before the first ControlComponent line.
    EXPECT_LT(version, log.find("ControlComponent"));
    for (const char* state : {"[STARTED]", "[CONFIGURING]", "[CONFIGURED]",
                              "[DISCOVERING_INTERFACES]", "[READY]", "[LIVE]"}) {
        EXPECT_NE(log.find(std::string("KPX State Change Notification ") + state),
                  std::string::npos)
            << state;
    }
    EXPECT_NE(log.find("UNKNOWN State Change Notification [LOADED_DISCONNECTED]"),
              std::string::npos);
    EXPECT_NE(log.find("SOAP server listening on 127.0.0.1:"), std::string::npos);

    LineClient operator1;
    ASSERT_TRUE(operator1.connect(port));
    expect_greeting(operator1);

    LineClient operator2;
    ASSERT_TRUE(operator2.connect(port));
    // While the first operator stays connected, a second gets this refusal text and is closed, and
    // the log records the refusal.
    EXPECT_EQ(operator2.read_until("refused\n\r\n\r", kReply),
              "\n\r\n\rSomeone else is connected. Session refused\n\r\n\r");
    EXPECT_TRUE(operator2.wait_closed(kReply));
    EXPECT_TRUE(
        m_run.wait_for_log("WRN_11204      : Client has connected and is being refused", kReply));

    struct Exchange {
        const char* line;
        const char* reply;  // empty: none
    };
    // All lines are sent without reading in between. "LM 66 10:00:00 90" prints back as start
    // 10:0:0, without zero padding, and 90 seconds as "1 minutes 30 seconds".
    const Exchange exchanges[] = {
        {"LM\n",
         "\r\nCurrent log bit mask: 0\r\n\r\nStarting time 0:0:0\r\n\r\nFor 24 hours in the "
         "same day.\r\n\r\n"},
        {"LM 66\n", ""},
        {"HELP\n", ""},
        {"RO\n", ""},
        {"LM 66 10:00:00 90\n", ""},
        {"LM\n",
         "\r\nCurrent log bit mask: 66\r\n\r\nStarting time 10:0:0\r\n\r\nFor 1 minutes "
         "30 seconds in the same day.\r\n\r\n"},
    };
    std::string expected;
    for (const Exchange& e : exchanges) {
        ASSERT_TRUE(operator1.send(e.line));
        expected += e.reply;
    }
    // Replies come only for "LM" alone; the first session kept working.
    std::string received = operator1.read_until(expected.substr(expected.size() - 40), kReply);
    EXPECT_EQ(received.substr(received.find(kPrompt) + std::string(kPrompt).size()), expected);
    // "HELP\n" is the only 5-byte line sent, so it is the one expected to be logged as unknown.
    EXPECT_TRUE(m_run.wait_for_log("Unknown message from client:HEXDUMP of 5 bytes", kReply));

    ASSERT_TRUE(operator1.send("SHUTDOWN\n"));
    EXPECT_TRUE(operator1.wait_closed(kShutdown));
    EXPECT_EQ(m_run.wait_exit(kShutdown), 0) << m_run.log_text();
    const std::string end = m_run.log_text();
    EXPECT_NE(end.find("INF_11009      : Shutdown command received."), std::string::npos);
    EXPECT_NE(end.find("KPXClient process_shutdown()"), std::string::npos);
}

// With the console inactivity timeout set to 1, an idle operator is closed. The next connection is
// greeted, and the short "SH" with CRLF also shuts down.
TEST_F(ProgramTest, IdleOperatorIsDisconnectedAndTheNextOneServed) {
    m_settings["ControlComponent.console.inactivity_timeout"] = "1";
    const std::uint16_t port = start_live();
    LineClient idle;
    ASSERT_TRUE(idle.connect(port));
    expect_greeting(idle);
    EXPECT_TRUE(idle.wait_closed(kReply));
    EXPECT_TRUE(m_run.wait_for_log("INF_11004      : Client has disconnected", kReply));

    LineClient next;
    ASSERT_TRUE(next.connect(port));
    expect_greeting(next);
    ASSERT_TRUE(next.send("SH\r\n"));
    EXPECT_EQ(m_run.wait_exit(kShutdown), 0);
}

TEST_F(ProgramTest, LogsRollOverAtTheConfiguredLocalTime) {
    // Local time, far enough ahead that a start on a loaded machine is
    // configured before it (a time passed already means tomorrow).
    const std::time_t at = std::time(nullptr) + 10;
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    m_settings["kpxclient.log_rollover_time"] = text;
    start_live();
    const auto end = std::chrono::steady_clock::now() + kStart;
    bool archived = false;
    // Polls every 50 ms, for up to kStart, for a ".log.archive" file holding the archiving line.
    while (!archived && std::chrono::steady_clock::now() < end) {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            const std::string name = entry.path().filename().string();
            // 12 is the length of ".log.archive". The size check keeps compare inside the name.
            if (name.size() > 12 && name.compare(name.size() - 12, 12, ".log.archive") == 0) {
                archived = read_text(entry.path().string())
                               .find("INF_0      : Archiving the logfile at rollover") !=
                           std::string::npos;
            }
        }
        if (!archived) {
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    // On failure, the configured rollover time is printed.
    EXPECT_TRUE(archived) << text;
    // The new log goes on in the file of the identifier.
    EXPECT_TRUE(m_run.running());
}

// A relative configuration path names a file where the program was started,
// not in the -wd directory, and the log names the full path read.
TEST_F(ProgramTest, RelativeConfigurationPathIsReadFromTheStartDirectory) {
    testsupport::TempDir work;
    // canonical resolves the temporary path so it matches the full path the program writes to its
    // log.
    const std::string started_in = std::filesystem::canonical(m_dir.path()).string();
    std::filesystem::create_directory(started_in + "/conf");
    // The configuration goes under the start directory's conf, while -wd names the separate work
    // directory.
    write_config(started_in + "/conf", m_settings);
    ProgramRun run(KPX_CLIENT_PROGRAM, started_in, work.path());
    run.start({"conf/kpxclient.cfg", "-wd", work.path()});
    ASSERT_TRUE(run.wait_for_log(kLive, kStart)) << run.log_text() << run.stdout_text();
    EXPECT_NE(run.log_text().find("Config file : " + started_in + "/conf/kpxclient.cfg: Size = ("),
              std::string::npos)
        << run.log_text();

    LineClient console;
    // The console port is read from the log line that announces it.
    ASSERT_TRUE(
        console.connect(run.wait_for_port("Control console listening on localhost:", kStart)));
    expect_greeting(console);
    ASSERT_TRUE(console.send("SHUTDOWN\n"));
    EXPECT_EQ(run.wait_exit(kShutdown), 0) << run.log_text();
}

// Each option missing its argument, and a -wd to a directory that does not exist, ends with exit
// code 1 and its text on stdout.
TEST_F(ProgramTest, BadArgumentsEndWithTheirText) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    const Case cases[] = {
        {{"-lm"}, "-lm option requires subsequent argument"},
        {{"-wd"}, "-wd option requires subsequent argument"},
        {{"-pri"}, "-pri option requires subsequent argument: 1 (low) to 6(high)"},
        {{"-id"}, "-id option requires subsequent argument"},
        {{"-wd", "/nonexistent/kpx/dir"}, "chdir() has failed with errno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Each case gets its own temporary directory to start in.
        testsupport::TempDir dir;
        ProgramRun run(KPX_CLIENT_PROGRAM, dir.path());
        run.start(c.args);
        EXPECT_EQ(run.wait_exit(kReply), 1);
        EXPECT_NE(run.stdout_text().find(c.text), std::string::npos) << run.stdout_text();
    }
}

// Each way the client cannot start ends the process with exit code 1 and
// the control component's critical lines.
TEST_F(ProgramTest, StartFailuresExitOneWithTheCriticalLines) {
    // Holds a port so that binding the SOAP server to it fails.
    clienttest::TakenPort taken;
    struct Case {
        const char* name;
        std::map<std::string, std::string> changes;
        const char* cause;
    };
    const Case cases[] = {
        {"unbindable SOAP address",
         {{"kpxclient.server.port", std::to_string(taken.port())}},
         "ERR_90504      : Unable to bind to server port: "},
        {"port out of range",
         {{"kpxclient.server.port", "70000"}},
         "Config validation failure kpxclient.server.port value 70000 is out of range"},
        {"rollover time out of range",
         {{"kpxclient.log_rollover_time", "23:99:99"}},
         "ERR_12513      : Validation failed for configuration requested by : KPXClient"},
        {"missing dictionary",
         {{"kpxclient.znqb_field_list", "/nonexistent/znqb_field_list"}},
         "ERR_90501      : process_unhandled_exception called!"},
        {"missing required item", {{"kpxclient.server.name", ""}}, "ERR_90501"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        ProgramRun run(KPX_CLIENT_PROGRAM, dir.path());
        std::map<std::string, std::string> settings = m_settings;
        for (const auto& change : c.changes) {
            // An empty value in changes removes the setting instead of writing it empty.
            if (change.second.empty()) {
                settings.erase(change.first);
            } else {
                settings[change.first] = change.second;
            }
        }
        // The program is started with the path of the written configuration as its only argument.
        run.start({write_config(dir.path(), settings)});
        EXPECT_EQ(run.wait_exit(kStart), 1);
        const std::string log = run.log_text();
        EXPECT_NE(log.find(c.cause), std::string::npos) << log;
        EXPECT_NE(log.find("CRI_11923      : KPXClient state migrated to failed, exiting"),
                  std::string::npos);
        EXPECT_NE(log.find("CRI_11900      : The Control Component is about to exit"),
                  std::string::npos);
        // No failing start may reach LIVE.
        EXPECT_EQ(log.find("[LIVE]"), std::string::npos);
    }
}

}  // namespace
