/*
 * Runs the real client wrappers against the libraries in KPX_ZOK_STANDIN_DIR. The fixture member
 * points the loader there before each test body runs. AlarmListener acts as a local TCP peer and
 * reads each alarm as one tab-separated line. Every test follows the same order: connect a
 * ServiceChannel, open a request channel on it, use the channel, close the request channel, then
 * disconnect. The cases cover the line format and its escaping, refused connections, sends that
 * fail on a closed or stalled peer, and the parameter-service objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/zok/ApplicationLogEntry.h"
#include "framework/zok/HiwClientService.h"
#include "framework/zok/HiwDirect.h"
#include "framework/zok/LogClientService.h"
#include "framework/zok/ZokClient.h"
#include "tests/framework/zok/AlarmListener.h"
#include "tests/framework/zok/LibraryDirectory.h"

namespace {

using namespace zok;
using zoktest::AlarmListener;

class StandinTest : public ::testing::Test {
protected:
    // Being a member, this is constructed before each test body and destroyed after it, so every
    // library the wrappers load during a test comes from this directory.
    zoktest::LibraryDirectory m_use{KPX_ZOK_STANDIN_DIR};
};

TEST_F(StandinTest, AlarmTravelsAsOneLine) {
    AlarmListener listener;
    // The fifth argument is the time-out in milliseconds, as the stalled-listener test shows by
    // lowering it.
    ServiceChannel* connection =
        ZokClient::ConnectServiceChannelOnPort("localhost", listener.Port(), nullptr, 200, 2000);
    ASSERT_NE(nullptr, connection);
    LogServiceRequestChannel* channel =
        LogClientService::OpenLogServiceRequestChannel(nullptr, connection, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, channel);

    // The text carries a tab, a backslash and a newline so that the escaping can be checked.
    const LogEntry entry(1, 10001, "NO_IDENT : a\tb\\c\n",
                         std::vector<std::string>{"SendToWEQ=True"}, true);
    channel->Send(0, ApplicationLogEntry(DateTimeEntry(2026, 3, 4, 5, 6, 7), entry,
                                         "ApplicationName", 321, 654));
    const auto line = listener.ReadLine();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(
        "alarm\tseverity=1\tnumber=10001\tdate=20260304\ttime=05:06:07\tapplication="
        "ApplicationName\tpid=321\ttid=654\tflag=1\ttext=NO_IDENT : a\\tb\\\\c\\n\tparameter="
        "SendToWEQ=True",
        *line);
    // AlarmFields undoes that escaping. The ten fields follow the leading "alarm" word, and the
    // text is field 8.
    const auto fields = zoktest::AlarmFields(*line);
    ASSERT_EQ(10u, fields.size());
    EXPECT_EQ("NO_IDENT : a\tb\\c\n", fields[8].second);

    LogClientService::CloseLogServiceRequestChannel(connection, channel);
    ZokClient::DisconnectServiceChannel(connection);
    // After the channel is closed and the connection dropped, the listener reads end of stream and
    // returns no line.
    EXPECT_FALSE(listener.ReadLine().has_value());  // the connection is closed
}

TEST_F(StandinTest, RefusedConnectionIsAConnectFailure) {
    // A listener built with false refuses connections, so the connect call throws instead of
    // returning null.
    AlarmListener refusing(false);
    const std::string text = zoktest::ErrorText([&] {
        ZokClient::ConnectServiceChannelOnPort("127.0.0.1", refusing.Port(), nullptr, 200, 2000);
    });
    EXPECT_EQ("ERROR: ZokClient: cannot connect to 127.0.0.1:" + std::to_string(refusing.Port()) +
                  " error code 111",
              text);
    // Opening a log channel on a null connection throws Error rather than returning null.
    EXPECT_THROW(
        LogClientService::OpenLogServiceRequestChannel(nullptr, nullptr, nullptr, nullptr, 0),
        Error);
}

TEST_F(StandinTest, SendToAClosedPeerFails) {
    AlarmListener listener;
    ServiceChannel* connection =
        ZokClient::ConnectServiceChannelOnPort("127.0.0.1", listener.Port(), nullptr, 200, 2000);
    LogServiceRequestChannel* channel =
        LogClientService::OpenLogServiceRequestChannel(nullptr, connection, nullptr, nullptr, 0);
    const ApplicationLogEntry alarm(DateTimeEntry(2026, 1, 1, 0, 0, 0),
                                    LogEntry(1, 1, "x", std::vector<std::string>{}, true), "A", 1,
                                    1);
    channel->Send(0, alarm);
    // The first alarm must arrive before the peer is closed, so the failure below comes from the
    // closed peer and not from a connection that was never set up.
    ASSERT_TRUE(listener.ReadLine().has_value());
    listener.CloseConnection();
    // The first write after the peer has gone may still be taken by the
    // kernel; the peer's reset then fails the next one.
    bool failed = false;
    // Up to 100 sends are tried; the loop stops at the first one that throws.
    for (int attempt = 0; attempt < 100 && !failed; ++attempt) {
        try {
            channel->Send(0, alarm);
        } catch (Error& error) {
            failed = true;
            EXPECT_EQ(0u,
                      std::string(error.Text()).find("ERROR: LogClientService: cannot send to "));
        }
    }
    EXPECT_TRUE(failed);
    LogClientService::CloseLogServiceRequestChannel(connection, channel);
    ZokClient::DisconnectServiceChannel(connection);
}

TEST_F(StandinTest, StalledListenerFailsTheWriteInsteadOfBlocking) {
    AlarmListener listener;  // accepts nothing and reads nothing
    const int timeout_ms = 100;
    ServiceChannel* connection = ZokClient::ConnectServiceChannelOnPort(
        "127.0.0.1", listener.Port(), nullptr, 200, timeout_ms);
    LogServiceRequestChannel* channel =
        LogClientService::OpenLogServiceRequestChannel(nullptr, connection, nullptr, nullptr, 0);
    // Each alarm carries 65536 characters so the buffers fill in fewer sends. 10000 tries allow
    // about 655 MB before the test gives up.
    const std::string big(1 << 16, 'x');
    const ApplicationLogEntry alarm(DateTimeEntry(2026, 1, 1, 0, 0, 0),
                                    LogEntry(1, 1, big.c_str(), std::vector<std::string>{}, true),
                                    "A", 1, 1);
    // The socket buffers fill within some megabytes; then one write waits out
    // the time-out and fails.
    bool failed = false;
    for (int attempt = 0; attempt < 10000 && !failed; ++attempt) {
        try {
            channel->Send(0, alarm);
        } catch (Error&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    LogClientService::CloseLogServiceRequestChannel(connection, channel);
    ZokClient::DisconnectServiceChannel(connection);
}

// Checks that the parameter-service calls create non-null objects through the libraries and that
// the matching close and destroy calls accept them.
TEST_F(StandinTest, ParameterServiceObjects) {
    AlarmListener listener;
    // Unlike the log channel, a Hiw channel on a null connection comes back as null rather than
    // throwing.
    EXPECT_EQ(nullptr, HiwClientService::OpenHiwRequestChannel(nullptr, nullptr, nullptr, 50));
    ServiceChannel* connection =
        ZokClient::ConnectServiceChannelOnPort("127.0.0.1", listener.Port(), nullptr, 200, 2000);
    void* channel = HiwClientService::OpenHiwRequestChannel(nullptr, connection, nullptr, 50);
    EXPECT_NE(nullptr, channel);
    HiwClientService::CloseHiwRequestChannel(connection, channel);
    void* factory = HiwDirect::DirectCreateDataPositionFactory(nullptr, 1000);
    EXPECT_NE(nullptr, factory);
    HiwDirect::DirectDestroyDataPositionFactory(factory);
    ZokClient::DisconnectServiceChannel(connection);
}

}  // namespace
