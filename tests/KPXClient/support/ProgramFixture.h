#pragma once
// A KPXClient program started on a temporary configuration whose ports are
// free loopback ports (0 where the program can report the one it took).
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/KPXClient/support/ProgramRun.h"
#include "tests/platform/TempDir.h"

namespace clienttest {

using std::chrono::milliseconds;

constexpr milliseconds kStart{20000};
constexpr milliseconds kReply{5000};
// Shutdown includes the process's fixed 3 s wait for finishing threads.
constexpr milliseconds kShutdown{10000};

const char* const kPrompt = "KPXClient CONTROL>";
const char* const kLive = "KPX State Change Notification [LIVE]";

class ProgramFixture : public ::testing::Test {
protected:
    ProgramFixture() : m_run(KPX_CLIENT_PROGRAM, m_dir.path()) {
        m_settings = {
            {"Configuration.client.port", std::to_string(clienttest::free_port())},
            {"ControlComponent.console.port", "0"},
            {"kpxclient.server.ip", "127.0.0.1"},
            {"kpxclient.server.port", "0"},
            {"kpxclient.server.name", "TESTKPX"},
            {"kpxclient.ws.pr_ip", "127.0.0.1"},
            {"kpxclient.ws.dr_ip", "0.0.0.0"},
            {"kpxclient.ws.port", std::to_string(clienttest::free_port())},
            {"kpxclient.kpxapi_server.ip", "127.0.0.1"},
            {"kpxclient.kpxapi_server.port", "0"},
            {"kpxclient.kpxapi_server.listen_retry_max", "3"},
            {"kpxclient.kpxapi_server.listen_retry_sleep", "100"},
            {"kpxclient.session_inactivity_timeout", "3000"},
            {"kpxclient.session_start_timeout", "1000"},
            {"kpxclient.reads_per_notification", "0"},
            {"kpxclient.message_processing_timeout", "3000"},
            {"kpxclient.job_throttle_msg_sec.live", "0"},
            {"kpxclient.job_throttle_msg_sec.stby", "0"},
            {"kpxclient.client_registration_timeout", "30000"},
            {"kpxclient.client_registration_timer_interval", "1000"},
            {"kpxclient.znqb_field_list", KPX_SOURCE_DIR "/etc/znqb_field_list"},
            {"kpxclient.private_field_list", KPX_SOURCE_DIR "/etc/private_field_list"},
            {"kpxclient.field_list_check_interval", "0"},
            {"kpxclient.field_list_reload_interval", "0"},
            {"kpxclient.snap_timeout", "900"},
        };
    }

    std::string write_config() { return write_config(m_dir.path(), m_settings); }

    static std::string write_config(const std::string& directory,
                                    const std::map<std::string, std::string>& settings) {
        const std::string path = directory + "/kpxclient.cfg";
        std::ofstream out(path);
        for (const auto& item : settings) {
            out << item.first << " " << item.second << "\n";
        }
        return path;
    }

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{write_config()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_run.start(args);
    }

    // Starts and waits for LIVE; returns the console's port.
    std::uint16_t start_live() {
        start();
        EXPECT_TRUE(m_run.wait_for_log(kLive, kStart)) << m_run.log_text();
        const std::uint16_t port =
            m_run.wait_for_port("Control console listening on localhost:", kStart);
        EXPECT_NE(port, 0);
        return port;
    }

    // Reads the console's greeting: the menu, then the prompt.
    void expect_greeting(clienttest::LineClient& console) {
        const std::string greeting = console.read_until(kPrompt, kReply);
        ASSERT_EQ(greeting.rfind("\r\n\r\n*********************\r\nCOMMAND   DESCRIPTION", 0), 0u)
            << greeting;
        EXPECT_NE(greeting.find("LM 76             Enable logging"), std::string::npos);
        EXPECT_EQ(greeting.find(kPrompt), greeting.size() - std::string(kPrompt).size());
    }

    testsupport::TempDir m_dir;
    ProgramRun m_run;
    std::map<std::string, std::string> m_settings;
};

}  // namespace clienttest
