#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/AlarmSink.h"
#include "framework/LogManager.h"

namespace zok {

class ServiceChannel;
class LogServiceRequestChannel;

// The log manager's connection to the management framework: it turns every
// numbered error, critical and clear line into an alarm of the framework's
// log service, and lends the connection to the parameter-service users.
//
// It is the log manager's alarm sink; AlarmForwarder::of attaches one. At
// start-up the process calls zok_configure with its "-zok_host", "-zok_port"
// and "-zok" values, and zok_connect when "-zok" was given:
//
//   zok::AlarmForwarder& zok = zok::AlarmForwarder::of(*ONX::LogManager::instance());
//   zok.zok_configure(host, port, group);
//   if (zok_given) zok.zok_connect();
//
// The framework libraries load from the directory named by KPX_ZOK_LIB_DIR
// (see DynamicLibLoader). Failures to connect or to send are logged as the log
// manager's ERR_10558 and ERR_10559 records; logging goes on without alarms.
//
// Thread-safety: the operations that change state take the log manager's
// lock; alarms are sent by the logging thread under that same lock. The
// readers take no lock: what they read changes only at start-up.
class AlarmForwarder : public ONX::AlarmSink {
public:
    static constexpr int kConnectFailed = 10558;
    static constexpr int kSendFailed = 10559;

    // The forwarder attached to `manager`, attaching a new, unconfigured one
    // (host "localhost", port 8603, empty group) when it has none; another
    // kind of sink is replaced. The manager owns it.
    static AlarmForwarder& of(ONX::LogManager& manager);

    explicit AlarmForwarder(ONX::LogManager& manager);

    // Releases a connection still held.
    ~AlarmForwarder() override;

    AlarmForwarder(const AlarmForwarder&) = delete;
    AlarmForwarder& operator=(const AlarmForwarder&) = delete;

    // Replaces the host when `host` is not empty and the port when `port` is
    // not 0; the group is always replaced.
    void zok_configure(const std::string& host, std::int32_t port, const std::string& group);

    // Marks the framework enabled, connects to it and opens the log request
    // channel; then alarms flow. On a zok::Error (a missing library
    // included) logs ERR_10558 "Failed to connect to ZOK: <error>" and
    // returns false, holding nothing; a connection made before the channel
    // failed is disconnected first. A port outside 1 to 65535 fails the same
    // way. Other exceptions reach the caller.
    bool zok_connect();

    // Closes the log request channel and the connection, if held.
    void zok_disconnect();

    bool zok_connected() const { return m_connection.load() != nullptr; }
    ServiceChannel* zok_service_channel() const { return m_connection.load(); }
    bool zok_enabled() const { return m_enabled.load(); }
    std::string zok_group() const;
    bool zok_log_enabled() const { return m_forwarding.load() && m_enabled.load(); }
    void zok_log_on();
    void zok_log_off();

    std::string zok_host() const;
    std::int32_t zok_port() const { return m_port.load(); }

    // Sends `text` (identifier " : " line text "\n") as one alarm when
    // `level_word` is "ERROR    ", "CRITICAL " or "CLEAR    " (severity 1, 2,
    // 3) and a connection is held; returns true when the log service took it.
    // A zok::Error from the service logs ERR_10559 "Failed to send to ZOK:
    // <error>" and returns false; the connection stays. Called by the logging
    // thread with the log manager's lock held.
    bool zok_message(const char* level_word, int number, const char* application,
                     const std::string& text);

    // ONX::AlarmSink
    bool forwarding() const override { return zok_log_enabled() && zok_connected(); }
    bool raise(const char* level_word, int number, const char* application,
               const std::string& text) override {
        return zok_message(level_word, number, application, text);
    }

private:
    ONX::LogManager& m_manager;
    std::atomic<bool> m_forwarding{false};
    std::atomic<bool> m_enabled{false};
    std::atomic<std::int32_t> m_port{8603};
    std::string m_group;
    std::string m_host = "localhost";
    std::atomic<ServiceChannel*> m_connection{nullptr};
    LogServiceRequestChannel* m_log_channel = nullptr;
};

}  // namespace zok
