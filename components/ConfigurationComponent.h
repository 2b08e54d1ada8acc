#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "components/ClientConnectionTable.h"
#include "components/ConfigFileImage.h"
#include "components/Controllable.h"
#include "components/Controller.h"
#include "components/RegistrationInfo.h"
#include "components/ValidationRules.h"
#include "components/ZOKConfigurationRegistration.h"
#include "framework/CommandConsumer.h"
#include "framework/LogHandle.h"
#include "framework/Mutex.h"
#include "framework/SmartPointer.h"

namespace zok {
template <class T>
class ConstantVector;
class HiwFieldValue;
class HiwRequestChannel;
}  // namespace zok

namespace PLUV {

class ConfigurationClientGetRequest;
class ZOKHiwResponseHandler;
class ZOKParameterViewer;
class ConfigurationClientLogonRequest;
class ConfigurationClientSetRequest;

// The process's configuration component, on a scheduler thread of its own.
// It loads the configuration once (Configurer::load_config_file), serves
// every component's request_config with a validated ConfigItemList of the
// items it names, applies run-time changes of items that components
// registered for, and serves the operator configuration console.
//
// Reached only through its two interfaces, registered in the repository
// under "ConfigurationComponent": "ConfigurationComponentInterface"
// (Configurer) and "ControllableInterface" (Controllable, named
// "Controllable"). Every state change is reported to the controller given
// to the constructor as (own Controllable, old name, new name, true).
//
// States: NOT_STARTED -> STARTED (started) -> LOADED_DISCONNECTED
// (configuration loaded) <-> LOADED_CONNECTED (console clients connected);
// any failure -> FAILED, which serves nothing more. An event not allowed in
// the current state logs ERR 12525 and is dropped.
//
// Own settings (read at load, defaults in brackets):
//   Configuration.client.port       console port, 1..65535 [10051]
//   Configuration.client.interface  console listen address [localhost]
//   Configuration.heartbeat.period  seconds between heartbeats to a silent
//                                   console client, 0 = none [10]
//   Configuration.activity.timeout  seconds of silence before a console
//                                   client is dropped, 0 = never [30]
//   Configuration.client.users      list of console user names [none]
// An integer setting that is not a number in range is warned about and the
// default kept.
//
// Parameter-service mode (the management framework enabled and not
// force_file): no file is read; the own settings and every requested item
// are the parameters "/" + group + "/" + name of the HIW parameter service,
// requests are answered when the service's response arrives (on its thread,
// where the requester's validate_config then runs), and dynamic changes are
// written back to the service. Without a framework connection at start-up
// the component fails (CRI 12528).
class ConfigurationComponent : public ONX::CommandConsumer {
public:
    enum ConfigurationComponentState {
        NOT_STARTED = 0,
        STARTED = 1,
        LOADED_DISCONNECTED = 2,
        LOADED_CONNECTED = 3,
        FAILED = 4
    };
    static const char* const m_state_names[5];

    static constexpr const char* kName = "ConfigurationComponent";
    // Mask of the DEBUG lines (bit 15).
    static constexpr ONX::logmask_t kLogMask{0x4000};

    // force_file: read the file even when the management framework is
    // enabled. backup_on_load: write dated copies of the file at load.
    ConfigurationComponent(ONX::SmartPointer<Controller> controller, bool force_file,
                           bool backup_on_load,
                           platform::FileSystem& files = platform::FileSystem::system());

    // ---- Configurer events (queued by the interface).
    void load_config_file(std::string path);
    void request_config(std::string component, std::string interface, std::list<std::string> names,
                        ONX::SmartPointer<ValidationRules> rules);
    void register_for_dynamic_config(std::string component, std::string interface,
                                     std::list<std::string> names,
                                     ONX::SmartPointer<ValidationRules> rules);
    void deregister_for_dynamic_config(std::string component);
    void set_dynamic_config_item(std::string name, std::string value);

    // ---- Controllable operations (queued by the interface).
    void set_controller(ONX::SmartPointer<Controller> controller);
    void stop();
    void discover_interfaces();

    ConfigurationComponentState get_state() const { return m_state; }

    // The parameter service's answer to request `id`; called by the response
    // handler on the service's thread.
    void process_hiw_response(const zok::ConstantVector<zok::HiwFieldValue>& values,
                              std::uint32_t id);

protected:
    ~ConfigurationComponent() override;

    void process_startup() override;
    void process_shutdown() override;
    void process_timeout(ONX::Timer* timer, std::uint32_t missed) override;
    void process_tcp_read(ONX::TCPConnection* connection) override;
    void process_tcp_write(ONX::TCPConnection* connection) override;
    void process_tcp_accepted(ONX::TCPConnection* listener, ONX::TCPConnection* accepted) override;
    void process_tcp_message(ONX::TCPConnection* connection, ONX::TCPMessage* message) override;
    ONX::InterfaceMap create_interfaces() override;
    void process_unhandled_exception(ONX::Exception& exception) override;

private:
    enum class Act { Run, Ignore, Invalid };
    using ItemMap = ConfigFileImage::ItemMap;

    // Event gate: true when the event's action runs in the current state.
    bool event_allowed(const char* event, Act not_started, Act started, Act loaded, Act failed);
    void invalid_event(const char* event);
    void change_state(ConfigurationComponentState state);
    void fail(bool deferred);

    // Life (start-up, load, own settings, shutdown).
    void start_up();
    void process_load_config_file(const std::string& path);
    void read_own_settings();
    bool find_setting(const std::string& name, std::string& value);
    void read_integer_setting(const char* name, int number, std::uint32_t low, std::uint32_t high,
                              std::uint32_t& member);
    void read_users();
    void shut_down();
    void close_all_connections(bool deferred);
    bool close_client_connection(ONX::TCPConnection* connection, bool deferred);
    void remove_client_connection(ONX::TCPConnection* connection);
    void remove_deferred_connection(ONX::TCPConnection* connection);

    // Configuration requests and dynamic changes.
    void process_request_config(const std::string& component, const std::string& interface,
                                const std::list<std::string>& names,
                                const ONX::SmartPointer<ValidationRules>& rules);
    void process_register_for_dynamic_config(const std::string& component,
                                             const std::string& interface,
                                             const std::list<std::string>& names,
                                             const ONX::SmartPointer<ValidationRules>& rules);
    void process_deregister_for_dynamic_config(const std::string& component);
    void process_set_dynamic_config_item(const std::string& name, const std::string& value);
    bool apply_dynamic_changes(const ItemMap& changes);
    void send_hiw_request(const std::string& component, const std::list<std::string>& names,
                          const ONX::SmartPointer<ValidationRules>& rules,
                          const ONX::SmartPointer<ONX::Interface>& interface);
    void update_hiw_item(const std::string& name, const std::string& value);
    void close_hiw();
    std::string hiw_key(const std::string& name) const;

    // Console connections.
    void client_connected(ONX::TCPConnection* connection);
    void accept_client(ONX::TCPConnection* connection);
    void connection_lost(ONX::TCPConnection* connection);
    bool send_client_heartbeat(const ClientConnection& client);

    // Console protocol.
    bool handle_line(const ClientConnection& client, const std::string& line);
    bool process_client_logon(const ClientConnection& client,
                              const ConfigurationClientLogonRequest& request);
    bool process_client_logoff(const ClientConnection& client);
    bool process_client_get_item(const ClientConnection& client,
                                 const ConfigurationClientGetRequest& request);
    bool process_client_set_item(const ClientConnection& client,
                                 const ConfigurationClientSetRequest& request);
    bool process_client_get_all(const ClientConnection& client);
    bool process_client_dump_registrations(const ClientConnection& client);

    ClientConnectionTable m_clients;
    std::uint32_t m_activity_timeout = 30;
    std::uint32_t m_heartbeat_period = 10;
    ONX::LogHandle m_log;
    ONX::Mutex m_mutex;
    ConfigurationComponentState m_state = NOT_STARTED;
    ConfigFileImage m_config_file;
    ItemMap m_config_items;
    std::map<std::string, RegistrationInfo> m_dynamic_registrations;
    std::map<std::string, std::int32_t> m_dynamic_item_revisions;
    ONX::SmartPointer<Controllable> m_controllable;
    ONX::SmartPointer<Controller> m_controller;
    std::uint32_t m_client_port = 10051;
    std::uint32_t m_timer_period = 100;
    std::string m_client_interface = "localhost";
    ONX::TCPConnection* m_listener = nullptr;
    ONX::Timer* m_timer = nullptr;
    std::set<std::string> m_users;
    bool m_backup_on_load;
    bool m_zok_mode = false;
    std::string m_zok_group;
    zok::HiwRequestChannel* m_hiw_channel = nullptr;
    ZOKHiwResponseHandler* m_hiw_handler = nullptr;
    std::uint32_t m_request_id = 0;  // wraps
    std::map<std::uint32_t, ZOKConfigurationRegistration> m_pending_requests;
    ZOKParameterViewer* m_parameter_viewer = nullptr;
    // Connections whose deferred close is queued: their further lines are
    // not answered.
    std::set<ONX::TCPConnection*> m_closing;
};

}  // namespace PLUV
