#pragma once
// A KPXClient program started on a temporary configuration whose ports are
// free loopback ports (0 where the program can report the one it took), and
// curl posting to its SOAP port as QDT does.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

// QDT's side of the SOAP port.
namespace qdt {

// What every reply envelope starts with.
const char* const kReplyHead =
    "<?xml version=\"1.0\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";

// A request envelope as QDT sends it.
inline std::string envelope(const std::string& header, const std::string& body) {
    return "<?xml version=\"1.0\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>" +
           header + "</soap:Header><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A file of tests/KPXClient/expected.
inline std::string expected_file(const std::string& name) {
    return read_file(std::string(KPX_SOURCE_DIR) + "/tests/KPXClient/expected/" + name);
}

struct Reply {
    int status = 0;  // 0 when curl printed no status
    std::string body;
};

}  // namespace qdt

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

    // Starts with the API port on a free port and waits for LIVE and the
    // SOAP port.
    void start_serving(std::vector<std::string> extra = {}) {
        m_api_port = free_port();
        m_settings["kpxclient.kpxapi_server.port"] = std::to_string(m_api_port);
        start(std::move(extra));
        ASSERT_TRUE(m_run.wait_for_log(kLive, kStart)) << m_run.log_text();
        m_soap_port = m_run.wait_for_port("SOAP server listening on 127.0.0.1:", kStart);
        ASSERT_NE(m_soap_port, 0);
    }

    // Posts the body with curl (extra: more curl options) to the SOAP port.
    qdt::Reply soap_post(const std::string& action, const std::string& body,
                         const std::string& extra = "", int max_time = 20) {
        const std::string file = m_dir.path() + "/request.xml";
        std::ofstream(file, std::ios::binary) << body;
        const std::string command = "curl -s --max-time " + std::to_string(max_time) +
                                    " -w '\\n%{http_code}' -H 'SOAPAction: " + action +
                                    "' -H 'Content-Type: text/xml' " + extra + " --data-binary @" +
                                    file + " http://127.0.0.1:" + std::to_string(m_soap_port) +
                                    "/QDTSOAPService 2>&1";
        const std::string out = command_output(command);
        qdt::Reply reply;
        const std::size_t cut = out.rfind('\n');
        if (cut != std::string::npos) {
            reply.status = std::atoi(out.c_str() + cut + 1);
            reply.body = out.substr(0, cut);
        }
        return reply;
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
    std::uint16_t m_api_port = 0;
    std::uint16_t m_soap_port = 0;
};

}  // namespace clienttest
