#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "components/ConfigItemList.h"
#include "components/Configurer.h"
#include "components/Controllable.h"
#include "components/Controller.h"
#include "framework/CommandConsumer.h"
#include "framework/LogHandle.h"
#include "framework/SmartPointer.h"
#include "src/KPXClient/KPXClientInterface.h"

namespace ONX {
class LogManager;
class TCPConnection;
class TCPMessage;
class TCPMessageConsumer;
class TCPMessageProducer;
class Timer;
}  // namespace ONX

namespace PLUV {

class ConfigurationComponent;
class KPXClient;

// The top component, run by the process on the control thread. It starts the
// configuration component and the client on threads of their own, drives the
// client by its state reports (CONFIGURED: discover interfaces; READY: go
// live; FAILED: end the process with exit code 1) and serves the control
// console: one operator at a time on a loopback TCP port, with a menu and a
// prompt, "SH..." to shut the process down and "LM" for the log mask and the
// dump window.
//
// The console listens on loopback only. Its own settings come from the
// configuration, and it opens once they have arrived:
//   ControlComponent.console.port                port, 0 = any free one
//                                                [10158]
//   ControlComponent.console.inactivity_timeout  seconds of silence after
//                                                which the operator is
//                                                disconnected, 0 = never [200]
class ControlComponent : public ONX::CommandConsumer {
public:
    enum ControlComponentState {
        NOT_STARTED = 0,
        STARTING = 1,
        CONFIGURING = 2,
        CONFIGURED = 3,
        FINDING_WATCHDOG = 4,
        STARTING_COMPONENTS = 5,
        DISCOVERING_INTERFACES = 6,
        READY = 7,
        GOING_STANDBY = 8,
        STANDBY = 9,
        GOING_LIVE = 10,
        LIVE = 11,
        STOPPING = 12
    };
    static const char* const m_state_names[13];
    // The class mask of the state-change line: bits 2, 9, 10, 12 and 14.
    static constexpr ONX::logmask_t kStateLogMask{0x2D02};
    static constexpr std::uint16_t kDefaultPort = 10158;
    static constexpr std::int32_t kDefaultInactivitySeconds = 200;
    static constexpr const char* kPortItem = "ControlComponent.console.port";
    static constexpr const char* kInactivityItem = "ControlComponent.console.inactivity_timeout";

    ControlComponent(std::string component_name, std::string client_name, std::string config_file,
                     const std::string& prompt_name, bool flag, bool register_interfaces);

    // ---- Controller commands.
    void state_change_notification(ONX::SmartPointer<Controllable> notifier, std::string old_state,
                                   std::string new_state, bool flag);
    void register_controllable(ONX::SmartPointer<Controllable> controllable, std::string state) {}
    void first_controllable_notification(ONX::SmartPointer<Controllable> controllable) {}
    void second_controllable_notification(ONX::SmartPointer<Controllable> controllable) {}
    // ---- Configurable commands (the console's settings).
    void configure(std::list<std::string> names, ONX::SmartPointer<ConfigItemList> items,
                   bool all_found, bool valid);
    void apply_dynamic_config(std::list<std::string> names,
                              ONX::SmartPointer<ConfigItemList> items) {}

    void on_shutdown_command();
    void on_client_disconnected();
    // Logs, flushes the log and event files and ends the process (exit 1).
    [[noreturn]] void exit_process();

    ControlComponentState get_state() const { return m_state; }

    // The console's texts.
    static std::string menu_text();
    static std::string refusal_text();

protected:
    ~ControlComponent() override;

    void process_startup() override;
    void process_shutdown() override;
    void process_timeout(ONX::Timer* timer, std::uint32_t missed) override;
    void process_tcp_read(ONX::TCPConnection* connection) override;
    void process_tcp_write(ONX::TCPConnection* connection) override;
    void process_tcp_error(ONX::TCPConnection* connection) override;
    void process_tcp_accepted(ONX::TCPConnection* listener,
                              ONX::TCPConnection* connection) override;
    void process_tcp_message(ONX::TCPConnection* connection, ONX::TCPMessage* message) override;
    ONX::InterfaceMap create_interfaces() override;
    void process_unhandled_exception(ONX::Exception& exception) override;

private:
    void change_state(ControlComponentState state);
    void create_configuration_component();
    void create_client_component();
    void request_console_settings();
    void open_console();
    void accept_client(ONX::TCPConnection* connection);
    void refuse_client(ONX::TCPConnection* connection);
    void close_unknown(ONX::TCPConnection* connection, const char* event);
    void handle_line(const std::string& line);
    void restart_inactivity_timer();
    bool send_menu();
    bool send_prompt();
    bool send_text(const std::string& text);
    void queue_disconnect();

    ONX::SmartPointer<Configurer> m_configurer;
    ONX::SmartPointer<Controller> m_controller;
    ONX::SmartPointer<KPXClientInterface> m_client_interface;
    ONX::SmartPointer<Controllable> m_client_controllable;
    ONX::TCPMessageProducer* m_message_producer = nullptr;
    ONX::TCPMessageConsumer* m_message_consumer = nullptr;
    std::uint16_t m_port = kDefaultPort;
    std::int32_t m_inactivity_timeout = kDefaultInactivitySeconds * 100;  // hundredths
    std::string m_host = "localhost";
    ONX::TCPConnection* m_console_connection = nullptr;
    ONX::TCPConnection* m_listener = nullptr;
    ONX::Timer* m_inactivity_timer = nullptr;
    ONX::Timer* m_timer = nullptr;
    ConfigurationComponent* m_config_component = nullptr;
    KPXClient* m_client = nullptr;
    std::string m_config_file;
    std::string m_client_name;
    ONX::LogManager* m_log_manager;
    ONX::LogHandle m_log_handle;
    std::string m_prompt_name;
    ControlComponentState m_state = NOT_STARTED;
};

}  // namespace PLUV
