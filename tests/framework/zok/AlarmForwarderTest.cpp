#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/LogHandle.h"
#include "framework/zok/AlarmForwarder.h"
#include "framework/zok/LogClientService.h"
#include "framework/zok/ZokClient.h"
#include "tests/framework/LogFixture.h"
#include "tests/framework/zok/AlarmListener.h"
#include "tests/framework/zok/LibraryDirectory.h"
#include "tests/framework/zok/RecordingLibraries.h"
#include "tests/platform/TempDir.h"

namespace {

using zok::AlarmForwarder;
using zoktest::AlarmListener;
using zoktest::LibraryDirectory;
using zoktest::RecordingLibrary;

// Collapses the ordered alarm fields into a map so a test can look a field up by key; if a key
// repeats, its last value wins.
std::map<std::string, std::string> FieldMap(const std::string& line) {
    std::map<std::string, std::string> map;
    for (const auto& [key, value] : zoktest::AlarmFields(line)) {
        map[key] = value;
    }
    return map;
}

// Reads the date as YYYYMMDD and the time at offsets 0, 3 and 6, skipping the separators, and
// converts them as UTC with timegm. For example "20240229" and "23:59:58" give tm_year 124, tm_mon
// 1 and tm_mday 29.
std::int64_t UtcSeconds(const std::string& date, const std::string& time) {
    std::tm parts{};
    parts.tm_year = std::stoi(date.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(date.substr(4, 2)) - 1;
    parts.tm_mday = std::stoi(date.substr(6, 2));
    parts.tm_hour = std::stoi(time.substr(0, 2));
    parts.tm_min = std::stoi(time.substr(3, 2));
    parts.tm_sec = std::stoi(time.substr(6, 2));
    return timegm(&parts);
}

// Whole seconds, truncated, to match the second resolution of the alarm's date and time fields.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class AlarmForwarderTest : public logtest::LogFixture {
protected:
    // AlarmForwarder::of returns the same forwarder for the same manager on every call, which
    // ConfigureKeepsHostAndPortUnlessGiven checks.
    AlarmForwarder& Forwarder() { return AlarmForwarder::of(*manager_); }

    // The libraries stay reachable until the log manager, and with it the
    // forwarder's connection, has gone in TearDown.
    void UseLibraries(const std::string& directory) { m_libraries.emplace(directory); }

    // The ERR_10558 / ERR_10559 records: the text with the error's own line
    // end, so an empty record follows; and the matching event record.
    void ExpectManagerError(int number, const std::string& text) {
        // Reads the lines the fixture reports as new since its last call.
        const std::vector<std::string> lines = new_lines();
        const std::string summary = "ERR_" + std::to_string(number) + ": " + text;
        bool found = false;
        // Looks at pairs of lines, so the loop stops one line before the end. The summary must be
        // followed by the empty record, which the fixture shows as "unparsed: ".
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] == summary) {
                found = true;
                EXPECT_EQ("unparsed: ", lines[i + 1]);  // the empty line after it
            }
        }
        EXPECT_TRUE(found) << summary;
        // The event text after the record's fixed 24-character prefix; NO_IDENT and the pid come
        // from the logging process.
        const std::string event = "ERROR App: NO_IDENT " + std::to_string(getpid()) + " " +
                                  std::to_string(number) + " " + text;
        bool event_found = false;
        for (const std::string& record : evt_records()) {
            // The size check keeps substr from throwing on records shorter than the prefix.
            event_found |= record.size() >= 24 && record.substr(24) == event;
        }
        EXPECT_TRUE(event_found) << event << "\n" << evt_text();
    }

    // Empty until UseLibraries is called; a second call destroys the earlier LibraryDirectory
    // before it builds the new one.
    std::optional<LibraryDirectory> m_libraries;
};

TEST_F(AlarmForwarderTest, NumberedErrorsCriticalsAndClearsBecomeAlarms) {
    UseLibraries(KPX_ZOK_STANDIN_DIR);
    AlarmListener listener;
    AlarmForwarder& zok = Forwarder();
    zok.zok_configure("localhost", listener.Port(), "group1");
    ASSERT_TRUE(zok.zok_connect());
    EXPECT_TRUE(zok.zok_connected());
    EXPECT_TRUE(zok.zok_enabled());
    EXPECT_TRUE(zok.zok_log_enabled());
    EXPECT_NE(nullptr, zok.zok_service_channel());
    EXPECT_EQ("group1", zok.zok_group());

    ONX::LogHandle log("AlarmForwarderTest");
    const std::int64_t before = NowSeconds();
    // WRN and INF are logged here as well, so that the listener's alarm sequence proves they were
    // dropped.
    ONX_LOG_ERR(log, 10001, this, "abc");
    ONX_LOG_WRN(log, 10002, this, "warning");
    ONX_LOG_INF(log, 10003, this, "information");
    ONX_LOG_CRI(log, 10004, this, "critical " << 42);
    ONX_LOG_NUMBERED(log, ONX::LogLevel::Clr, 90001, this, "KPXClient", "cleared");

    struct Expected {
        const char* severity;
        const char* number;
        const char* text;
        const char* application;
    };
    // Severities 1, 2 and 3 belong to ERR, CRI and CLR. The numbered CLR call gives its own
    // application name instead of the default. Each text ends in a real line feed once AlarmFields
    // has undone the escapes.
    const Expected expected[] = {
        {"1", "10001", "NO_IDENT : abc\n", "ApplicationName"},
        {"2", "10004", "NO_IDENT : critical 42\n", "ApplicationName"},
        {"3", "90001", "NO_IDENT : cleared\n", "KPXClient"},
    };
    for (const Expected& e : expected) {
        // Waits up to kWaitMs; nullopt means no alarm arrived.
        const auto line = listener.ReadLine();
        ASSERT_TRUE(line.has_value()) << e.number;
        auto fields = FieldMap(*line);
        EXPECT_EQ(e.severity, fields["severity"]);
        EXPECT_EQ(e.number, fields["number"]);  // so nothing came for WRN_ and INF_
        EXPECT_EQ(e.text, fields["text"]);
        EXPECT_EQ("SendToWEQ=True", fields["parameter"]);
        EXPECT_EQ(e.application, fields["application"]);
        EXPECT_EQ("1", fields["flag"]);
        EXPECT_EQ(std::to_string(getpid()), fields["pid"]);
        // The alarm carries the kernel thread id of the thread that logged, which is this test
        // thread.
        EXPECT_EQ(std::to_string(syscall(SYS_gettid)), fields["tid"]);
        // before ≤ sent ≤ now brackets the timestamp. Both bounds are whole seconds, so an alarm
        // sent within the same second still passes.
        const std::int64_t sent = UtcSeconds(fields["date"], fields["time"]);
        EXPECT_LE(before, sent);
        EXPECT_GE(NowSeconds(), sent);
    }
    // Every line still reached the log file.
    EXPECT_EQ(
        (std::vector<std::string>{"ERR_10001: abc", "WRN_10002: warning", "INF_10003: information",
                                  "CRI_10004: critical 42", "CLR_90001: cleared"}),
        new_lines());
}

// The listener holds the port without listening, so the connection is refused (error code 111,
// ECONNREFUSED). The forwarder stays enabled but not connected, and it has no service channel.
TEST_F(AlarmForwarderTest, RefusedEndpointLogsAndLoggingGoesOn) {
    UseLibraries(KPX_ZOK_STANDIN_DIR);
    AlarmListener refusing(false);
    AlarmForwarder& zok = Forwarder();
    zok.zok_configure("127.0.0.1", refusing.Port(), "");
    EXPECT_FALSE(zok.zok_connect());
    EXPECT_TRUE(zok.zok_enabled());
    EXPECT_FALSE(zok.zok_connected());
    EXPECT_EQ(nullptr, zok.zok_service_channel());
    EXPECT_FALSE(zok.forwarding());
    ExpectManagerError(10558,
                       "Failed to connect to ZOK: ERROR: ZokClient: cannot connect to "
                       "127.0.0.1:" +
                           std::to_string(refusing.Port()) + " error code 111");

    ONX::LogHandle log("AlarmForwarderTest");
    ONX_LOG_ERR(log, 10001, this, "after");
    // Exactly one new line: the refused connection causes no further error records when later
    // messages are logged.
    EXPECT_EQ(std::vector<std::string>{"ERR_10001: after"}, new_lines());
}

// With an empty library directory the client library is missing, which gives error code 2
// (ENOENT).
TEST_F(AlarmForwarderTest, ConnectFailuresOfTheLoaderAndThePort) {
    testsupport::TempDir empty;
    UseLibraries(empty.path());
    AlarmForwarder& zok = Forwarder();
    EXPECT_FALSE(zok.zok_connect());
    ExpectManagerError(10558, "Failed to connect to ZOK: ERROR: Failed to load the library: " +
                                  empty.path() + "/libZokClient.so error code 2");

    // A port that does not fit 16 bits must not be cut into another one.
    for (const std::int32_t port : {70000, -1}) {
        // 70000 taken modulo 65536 would be 4464, a valid port, so both 70000 and -1 must be
        // rejected as given, not wrapped.
        zok.zok_configure("", port, "");
        EXPECT_FALSE(zok.zok_connect());
        ExpectManagerError(10558, "Failed to connect to ZOK: ERROR: Invalid framework port " +
                                      std::to_string(port));
    }
}

// The cases run in order and build on each other. An empty host and port 0 keep the current
// values, and the first case shows the defaults localhost:8603. The group is replaced every time,
// even by an empty one, so the fourth case keeps framework:9000 from the third. Nothing connects,
// so the forwarder never becomes enabled.
TEST_F(AlarmForwarderTest, ConfigureKeepsHostAndPortUnlessGiven) {
    AlarmForwarder& zok = Forwarder();
    EXPECT_EQ(&zok, &Forwarder());  // one per log manager
    struct Case {
        const char* host;
        std::int32_t port;
        const char* group;
        const char* expected_host;
        std::int32_t expected_port;
    };
    const Case cases[] = {
        {"", 0, "", "localhost", 8603},
        {"", 0, "g", "localhost", 8603},
        {"framework", 9000, "", "framework", 9000},
        {"", 0, "h", "framework", 9000},
    };
    for (const Case& c : cases) {
        zok.zok_configure(c.host, c.port, c.group);
        EXPECT_EQ(c.expected_host, zok.zok_host());
        EXPECT_EQ(c.expected_port, zok.zok_port());
        EXPECT_EQ(c.group, zok.zok_group());
    }
    EXPECT_FALSE(zok.zok_enabled());
}

class RecordedAlarmTest : public AlarmForwarderTest {
protected:
    RecordingLibrary m_client{zok::ZokClient::kFileName};
    RecordingLibrary m_log_service{zok::LogClientService::kFileName};
    ONX::LogHandle m_handle;  // bound in SetUp, once the log manager exists

    // The base SetUp must run first: it creates the log manager that the LogHandle binds to.
    // TakeCalls then drains whatever setup recorded, so each test sees only its own calls.
    void SetUp() override {
        AlarmForwarderTest::SetUp();
        UseLibraries(KPX_ZOK_RECORDING_DIR);
        m_handle = ONX::LogHandle("RecordedAlarmTest");
        m_client.TakeCalls();
        m_log_service.TakeCalls();
    }
};

// Configuring alone calls no library entry, and an error logged before connecting is not sent.
TEST_F(RecordedAlarmTest, NothingIsCalledWithoutConnecting) {
    AlarmForwarder& zok = Forwarder();
    zok.zok_configure("host", 1234, "g");
    ONX_LOG_ERR(m_handle, 10001, this, "abc");
    EXPECT_FALSE(zok.zok_enabled());
    EXPECT_FALSE(zok.forwarding());
    EXPECT_EQ("", m_client.TakeCalls());
    EXPECT_EQ("", m_log_service.TakeCalls());
}

TEST_F(RecordedAlarmTest, ConnectSendAndDisconnectCallTheEntries) {
    AlarmForwarder& zok = Forwarder();
    ASSERT_TRUE(zok.zok_connect());
    const std::string client_calls = m_client.TakeCalls();
    // Position 0 means the client's call log starts with the connect call.
    EXPECT_EQ(0u, client_calls.find("ZokClient.ConnectServiceChannelOnPort("));
    // Only the trailing arguments of the connect call are fixed, in the recorder's hex notation.
    EXPECT_NE(std::string::npos, client_calls.find(",219b,0,c8,7d0,0)\n")) << client_calls;
    EXPECT_EQ("LogClientService.OpenLogServiceRequestChannel(0,7e57,0,0,0)\n",
              m_log_service.TakeCalls());

    // The recorder escapes the text's line feed as \n and joins the parameter after a "|".
    ONX_LOG_ERR(m_handle, 10001, this, "abc");
    EXPECT_EQ("LogClientService.Send(0,1,10001,ApplicationName,NO_IDENT : abc\\n|SendToWEQ=True)\n",
              m_log_service.TakeCalls());

    // A refused alarm: ERR_10559, and no alarm about that failure.
    new_lines();
    // Only the next Send fails; the call is still recorded with its full arguments.
    m_log_service.FailNext("Send");
    ONX_LOG_ERR(m_handle, 10002, this, "refused");
    EXPECT_EQ(
        "LogClientService.Send(0,1,10002,ApplicationName,NO_IDENT : refused\\n|SendToWEQ=True)\n",
        m_log_service.TakeCalls());
    ExpectManagerError(10559, "Failed to send to ZOK: ERROR: recorded failure of Send");
    // A failed send leaves the connection up.
    EXPECT_TRUE(zok.zok_connected());

    // The next alarm is tried again.
    ONX_LOG_CLR(m_handle, 10003, this, "again");
    // A CLR alarm is sent with severity 3 right after the failure.
    EXPECT_EQ(
        "LogClientService.Send(0,3,10003,ApplicationName,NO_IDENT : again\\n|SendToWEQ=True)\n",
        m_log_service.TakeCalls());

    // Logging off stops sending while still connected; it is switched back on so that the
    // after-disconnect check tests the disconnect alone.
    zok.zok_log_off();
    ONX_LOG_ERR(m_handle, 10004, this, "off");
    EXPECT_EQ("", m_log_service.TakeCalls());
    zok.zok_log_on();

    zok.zok_disconnect();
    EXPECT_FALSE(zok.zok_connected());
    const std::string closed = m_log_service.TakeCalls();
    // The channel is closed with 7e57, the same value the open call received.
    EXPECT_EQ(0u, closed.find("LogClientService.CloseLogServiceRequestChannel(7e57,")) << closed;
    EXPECT_EQ("ZokClient.DisconnectServiceChannel(7e57)\n", m_client.TakeCalls());
    // Nothing is sent once disconnected.
    ONX_LOG_ERR(m_handle, 10005, this, "gone");
    EXPECT_EQ("", m_log_service.TakeCalls());
}

// When opening the log channel fails, the client connection already made is disconnected again.
// The forwarder ends enabled but not connected, with ERR_10558.
TEST_F(RecordedAlarmTest, FailedChannelReleasesTheConnection) {
    AlarmForwarder& zok = Forwarder();
    m_log_service.FailNext("OpenLogServiceRequestChannel");
    EXPECT_FALSE(zok.zok_connect());
    const std::string client_calls = m_client.TakeCalls();
    EXPECT_EQ(0u, client_calls.find("ZokClient.ConnectServiceChannelOnPort("));
    EXPECT_NE(std::string::npos, client_calls.find("\nZokClient.DisconnectServiceChannel(7e57)\n"))
        << client_calls;
    ExpectManagerError(10558,
                       "Failed to connect to ZOK: ERROR: recorded failure of "
                       "OpenLogServiceRequestChannel");
    EXPECT_FALSE(zok.zok_connected());
    EXPECT_TRUE(zok.zok_enabled());
}

}  // namespace
