/*
 * A LogManager alarm sink, made once per manager, that forwards log records of levels ERROR,
 * CRITICAL and CLEAR to a ZOK log service. zok_configure sets host, port and group. zok_connect
 * opens a service connection and a log request channel on it, and zok_disconnect closes them in
 * the reverse order. zok_message turns a record into an ApplicationLogEntry stamped with UTC time
 * and sends it on the channel. Failures to connect or send are written back through the manager as
 * records instead of being thrown. Configuration and connection state are changed under the
 * LogManager's static mutex.
 */
#include "framework/zok/AlarmForwarder.h"

#include <cstring>
#include <memory>
#include <vector>

#include "framework/MutexGuard.h"
#include "framework/zok/ApplicationLogEntry.h"
#include "framework/zok/LogClientService.h"
#include "framework/zok/ZokClient.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"

namespace zok {

namespace {

// The fixed arguments the framework client expects on connecting.
constexpr std::int32_t kConnectArgument4 = 200;
constexpr std::int32_t kConnectTimeoutMs = 2000;

// The level words are compared with their padding: "ERROR    " gives 1, while an unpadded "ERROR"
// gives 0, and zok_message does not send level 0.
std::int32_t SeverityOf(const char* level_word) {
    if (std::strcmp(level_word, "ERROR    ") == 0) {
        return 1;
    }
    if (std::strcmp(level_word, "CRITICAL ") == 0) {
        return 2;
    }
    if (std::strcmp(level_word, "CLEAR    ") == 0) {
        return 3;
    }
    return 0;
}

}  // namespace

AlarmForwarder& AlarmForwarder::of(ONX::LogManager& manager) {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    // dynamic_cast tells whether the installed sink is already a forwarder; no sink, or one of
    // another type, gets a new forwarder installed in its place.
    auto* forwarder = dynamic_cast<AlarmForwarder*>(manager.alarm_sink());
    if (forwarder == nullptr) {
        auto created = std::make_unique<AlarmForwarder>(manager);
        forwarder = created.get();
        // The manager owns the forwarder from here on; the reference returned stays valid while
        // the manager keeps it as its sink.
        manager.set_alarm_sink(std::move(created));
    }
    return *forwarder;
}

AlarmForwarder::AlarmForwarder(ONX::LogManager& manager) : m_manager(manager) {}

AlarmForwarder::~AlarmForwarder() {
    // The release calls in zok_disconnect may throw, and an exception leaving a destructor would
    // end the process.
    try {
        zok_disconnect();
    } catch (...) {
        // The process is ending; the library's objects go with it.
    }
}

void AlarmForwarder::zok_configure(const std::string& host, std::int32_t port,
                                   const std::string& group) {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    // An empty host or a zero port keeps the earlier value, while the group is always replaced,
    // even by an empty one.
    if (!host.empty()) {
        m_host = host;
    }
    if (port != 0) {
        m_port = port;
    }
    m_group = group;
}

bool AlarmForwarder::zok_connect() {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    // Set before the attempt, so it stays true even when connecting fails.
    m_enabled = true;
    ServiceChannel* connection = nullptr;
    try {
        const std::int32_t port = m_port;
        // Example: 70000 would be cut to 4464, so the range is checked before the cast; 0 and
        // negative ports are refused as well.
        if (port < 1 || port > 65535) {
            // Cut to 16 bits it would name some other port.
            Error error("Invalid framework port ");
            error << port;
            throw error;
        }
        connection =
            ZokClient::ConnectServiceChannelOnPort(m_host.c_str(), static_cast<std::uint16_t>(port),
                                                   nullptr, kConnectArgument4, kConnectTimeoutMs);
        // If this throws, the connection is already open; the catch below then releases it.
        m_log_channel = LogClientService::OpenLogServiceRequestChannel(nullptr, connection, nullptr,
                                                                       nullptr, 0);
    } catch (Error& error) {
        if (connection != nullptr) {
            // The channel failed: release the connection rather than drop it.
            try {
                ZokClient::DisconnectServiceChannel(connection);
            } catch (Error&) {
                // Already failing; the connect failure is what gets reported.
            }
        }
        m_manager.write_manager_record(
            "ERR_", "ERROR", kConnectFailed,
            std::string("Failed to connect to ZOK: ") + error.TextWithLineEnd());
        return false;
    }
    // Stored only once both calls have succeeded, so a failed attempt leaves the connection state
    // as it was.
    m_connection = connection;
    m_forwarding = true;
    return true;
}

void AlarmForwarder::zok_disconnect() {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    ServiceChannel* connection = m_connection;
    if (connection == nullptr) {
        return;
    }
    // Each object is forgotten before it is released, so that a release
    // that throws is never repeated on a dead object.
    if (m_log_channel != nullptr) {
        // The channel was opened on the connection, so it is closed first.
        LogServiceRequestChannel* channel = m_log_channel;
        m_log_channel = nullptr;
        LogClientService::CloseLogServiceRequestChannel(connection, channel);
    }
    m_connection = nullptr;
    ZokClient::DisconnectServiceChannel(connection);
}

std::string AlarmForwarder::zok_group() const {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    return m_group;
}

std::string AlarmForwarder::zok_host() const {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    return m_host;
}

void AlarmForwarder::zok_log_on() {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    m_forwarding = true;
}

void AlarmForwarder::zok_log_off() {
    ONX::MutexGuard guard(ONX::LogManager::mutex());
    m_forwarding = false;
}

bool AlarmForwarder::zok_message(const char* level_word, int number, const char* application,
                                 const std::string& text) {
    // Returns before any work when not connected, so records logged before zok_connect or after
    // zok_disconnect are dropped.
    if (m_connection.load() == nullptr || m_log_channel == nullptr) {
        return false;
    }
    const std::int32_t severity = SeverityOf(level_word);
    if (severity == 0) {
        return false;
    }
    // Built on the first call and shared by every alarm afterwards.
    static const std::vector<std::string> kParameters{"SendToWEQ=True"};
    try {
        // UTC to the second; the milliseconds are dropped.
        const platform::CalendarTime now =
            platform::Clock::utc(platform::Clock::wall_us() / 1000000);
        // Whole seconds since the epoch, turned into a UTC calendar time and narrowed field by
        // field.
        const DateTimeEntry when(
            static_cast<std::uint16_t>(now.year), static_cast<std::uint16_t>(now.month),
            static_cast<std::uint16_t>(now.day), static_cast<std::uint16_t>(now.hour),
            static_cast<std::uint16_t>(now.minute), static_cast<std::uint16_t>(now.second));
        // Without an application name a fixed placeholder is sent; process and thread ids come
        // from the sending thread.
        const ApplicationLogEntry alarm(
            when, LogEntry(severity, number, text.c_str(), kParameters, true),
            application != nullptr ? application : "ApplicationName",
            static_cast<std::uint32_t>(platform::SystemInfo::process_id()),
            static_cast<std::uint32_t>(platform::SystemInfo::current_thread_id()));
        m_log_channel->Send(0, alarm);
        return true;
    } catch (Error& error) {
        // Reported through the manager instead of thrown, so a failed send never breaks the
        // logging call that led to it.
        m_manager.write_manager_record(
            "ERR_", "ERROR", kSendFailed,
            std::string("Failed to send to ZOK: ") + error.TextWithLineEnd());
        return false;
    }
}

}  // namespace zok
