/*
 * Puts every public event through a state gate, then loads configuration from a parsed file or
 * from the parameter service, reads the component's own settings, and answers configuration
 * requests. Load moves to LOADED_DISCONNECTED and opens the console listener from the own
 * settings. In file mode, requests are answered at once from m_config_items. In parameter-service
 * mode, a request is sent with an id and recorded in m_pending_requests under m_mutex until
 * process_hiw_response, on the service's thread, matches it. Client closes happen either at once
 * or through commands queued at the head of the component's own queue, tracked in m_closing.
 */
#include "components/ConfigurationComponent.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "components/ConfigItemList.h"
#include "components/Configurable.h"
#include "components/Configurer_T.h"
#include "components/Controllable_T.h"
#include "components/HiwErrorCodeText.h"
#include "components/NestedList.h"
#include "components/SecretValue.h"
#include "components/ZOKHiwResponseHandler.h"
#include "components/ZOKParameterViewer.h"
#include "framework/ArgCommand.h"
#include "framework/LogManager.h"
#include "framework/MutexGuard.h"
#include "framework/Repository.h"
#include "framework/TCPConnection.h"
#include "framework/Timer.h"
#include "framework/zok/AlarmForwarder.h"
#include "framework/zok/ConstantVector.h"
#include "framework/zok/Error.h"
#include "framework/zok/HiwClientService.h"
#include "framework/zok/HiwRequestChannel.h"

namespace PLUV {

const char* const ConfigurationComponent::m_state_names[5] = {
    "NOT_STARTED", "STARTED", "LOADED_DISCONNECTED", "LOADED_CONNECTED", "FAILED"};

namespace {

// Pending-connection backlog passed to the console listener's listen call.
constexpr std::uint32_t kBacklog = 6;

// Decimal digits only, within [low, high].
bool setting_number(const std::string& text, std::uint32_t low, std::uint32_t high,
                    std::uint32_t& out) {
    // Eleven or more digits cannot fit a uint32. The cap also bounds the 64-bit accumulation at
    // 9999999999, so it cannot overflow.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The range check is made on the full 64-bit value. For example, "70000" against 1..65535 is
    // rejected and out is not written, so the caller's default stands.
    if (value < low || value > high) {
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// The management framework link the process attached to its log manager,
// or null when it has none.
zok::AlarmForwarder* zok_link() {
    // dynamic_cast yields null both when no sink is set and when the sink is some other type.
    return dynamic_cast<zok::AlarmForwarder*>(ONX::LogManager::instance()->alarm_sink());
}

bool is_loopback(const std::string& address) {
    // Only the exact name "localhost" or an address starting with "127." counts as loopback. For
    // example, "::1" does not.
    return address == "localhost" || address.rfind("127.", 0) == 0;
}

}  // namespace

// m_zok_mode is decided once, here, from the link's state at construction. force_file keeps it
// false whatever the link reports.
ConfigurationComponent::ConfigurationComponent(ONX::SmartPointer<Controller> controller,
                                               bool force_file, bool backup_on_load,
                                               platform::FileSystem& files)
    : ONX::CommandConsumer(kName, true, 3000),
      m_clients(30, 200),
      m_log(kName),
      m_config_file(files),
      m_controller(controller),
      m_backup_on_load(backup_on_load) {
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Constructing");
    m_clients.set_owner(this);
    if (!force_file) {
        zok::AlarmForwarder* link = zok_link();
        m_zok_mode = link != nullptr && link->zok_enabled();
    }
}

ConfigurationComponent::~ConfigurationComponent() {
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Destructing");
    // Gone without a shutdown (a failed scheduler deletes its components):
    // no answer may enter it afterwards.
    if (m_hiw_handler != nullptr) {
        m_hiw_handler->detach();
    }
}

ONX::InterfaceMap ConfigurationComponent::create_interfaces() {
    ONX::InterfaceMap interfaces;
    // The Configurer wrapper is held only by the map's smart pointer. The Controllable is also
    // kept in m_controllable so that change_state and set_controller can name it.
    interfaces["ConfigurationComponentInterface"] =
        ONX::SmartPointer<ONX::Interface>(new Configurer_T<ConfigurationComponent>(this));
    m_controllable = new Controllable_T<ConfigurationComponent>(this, "Controllable");
    interfaces["ControllableInterface"] = ONX::SmartPointer<ONX::Interface>(m_controllable);
    return interfaces;
}

// ---- States and events.

bool ConfigurationComponent::event_allowed(const char* event, Act not_started, Act started,
                                           Act loaded, Act failed) {
    Act act;
    switch (m_state) {
        case NOT_STARTED:
            act = not_started;
            break;
        case STARTED:
            act = started;
            break;
        // Both loaded states share one action, so a console connection does not change which
        // events are accepted.
        case LOADED_DISCONNECTED:
        case LOADED_CONNECTED:
            act = loaded;
            break;
        case FAILED:
            act = failed;
            break;
        // An out-of-range state is treated as a failure: the component goes to FAILED and the
        // event is dropped.
        default:
            ONX_LOG_ERR(m_log, 12508, this, "Unknown State");
            fail(false);
            return false;
    }
    // Ignore drops the event silently and Invalid drops it with ERR 12525. Only Run lets the
    // caller go on.
    if (act == Act::Invalid) {
        invalid_event(event);
    }
    return act == Act::Run;
}

void ConfigurationComponent::invalid_event(const char* event) {
    ONX_LOG_ERR(m_log, 12525, this,
                "Invalid Event: " << event << " detected in State: " << m_state_names[m_state]);
}

void ConfigurationComponent::change_state(ConfigurationComponentState state) {
    ONX_LOG_INF(
        m_log, 12010, this,
        "Changing state from : " << m_state_names[m_state] << " to : " << m_state_names[state]);
    // The controller is told before m_state is assigned, so the old name it receives is read from
    // the current state. A null controller only skips the report.
    if (m_controller.get() != nullptr) {
        m_controller->state_change_notification(m_controllable, m_state_names[m_state],
                                                m_state_names[state], true);
    }
    m_state = state;
}

void ConfigurationComponent::fail(bool deferred) {
    // Connections close first, then FAILED is reported with the state the failure happened in as
    // the old name.
    close_all_connections(deferred);
    change_state(FAILED);
}

void ConfigurationComponent::process_startup() {
    if (event_allowed("Startup", Act::Run, Act::Invalid, Act::Invalid, Act::Invalid)) {
        start_up();
    }
}

void ConfigurationComponent::process_shutdown() {
    if (event_allowed("Shutdown", Act::Invalid, Act::Run, Act::Run, Act::Run)) {
        shut_down();
    }
}

void ConfigurationComponent::load_config_file(std::string path) {
    if (event_allowed("Load_Config_File", Act::Invalid, Act::Run, Act::Ignore, Act::Ignore)) {
        process_load_config_file(path);
    }
}

void ConfigurationComponent::request_config(std::string component, std::string interface,
                                            std::list<std::string> names,
                                            ONX::SmartPointer<ValidationRules> rules) {
    if (event_allowed("Request_Config", Act::Invalid, Act::Invalid, Act::Run, Act::Ignore)) {
        process_request_config(component, interface, names, rules);
    }
}

void ConfigurationComponent::register_for_dynamic_config(std::string component,
                                                         std::string interface,
                                                         std::list<std::string> names,
                                                         ONX::SmartPointer<ValidationRules> rules) {
    if (event_allowed("Register_For_Dynamic_Config", Act::Invalid, Act::Invalid, Act::Run,
                      Act::Ignore)) {
        process_register_for_dynamic_config(component, interface, names, rules);
    }
}

void ConfigurationComponent::deregister_for_dynamic_config(std::string component) {
    if (event_allowed("Deregister_For_Dynamic_Config", Act::Invalid, Act::Invalid, Act::Run,
                      Act::Ignore)) {
        process_deregister_for_dynamic_config(component);
    }
}

void ConfigurationComponent::set_dynamic_config_item(std::string name, std::string value) {
    if (event_allowed("Set_Dynamic_Config_Item", Act::Invalid, Act::Invalid, Act::Run,
                      Act::Ignore)) {
        process_set_dynamic_config_item(name, value);
    }
}

void ConfigurationComponent::client_connected(ONX::TCPConnection* connection) {
    // Checked before the gate because FAILED maps to Ignore there, which would drop the event
    // without handing the connection back.
    if (m_state == FAILED) {
        tcp_connection_delete(connection);
        return;
    }
    // A connection is accepted only in the loaded states. In NOT_STARTED or STARTED the event is
    // logged as invalid and the connection is deleted below.
    if (event_allowed("Client_Connected", Act::Invalid, Act::Invalid, Act::Run, Act::Ignore)) {
        accept_client(connection);
    } else if (m_state != FAILED) {
        // Refused: the lent connection still goes back to the pool.
        tcp_connection_delete(connection);
    }
}

void ConfigurationComponent::process_unhandled_exception(ONX::Exception&) {
    // The first escaping exception fails the component; later ones in FAILED change nothing.
    if (m_state != FAILED) {
        fail(false);
    }
}

void ConfigurationComponent::set_controller(ONX::SmartPointer<Controller> controller) {
    // Registers with the controller passed in, not with m_controller, using the current state
    // name. Nothing happens before create_interfaces has made m_controllable, or for a null
    // controller.
    if (m_controllable.get() != nullptr && controller.get() != nullptr) {
        controller->register_controllable(m_controllable, m_state_names[m_state]);
    }
}

void ConfigurationComponent::stop() {
    ONX::CommandConsumer::stop();
}

void ConfigurationComponent::discover_interfaces() {}

// ---- Start-up, load, own settings, shutdown.

void ConfigurationComponent::start_up() {
    // A null controller fails the component before it reaches STARTED.
    if (m_controller.get() == nullptr) {
        ONX_LOG_ERR(m_log, 12511, this, "Controller interface is NULL");
        fail(false);
        return;
    }
    change_state(STARTED);
    // The listener is created here but listens only once read_own_settings runs at load.
    m_listener = tcp_connection_create();
    m_timer = timer_create();
    // A zero period leaves the timer created but not started.
    if (m_timer_period != 0) {
        m_timer->start(m_timer_period, true);
    }
    if (!m_zok_mode) {
        return;
    }
    // m_zok_mode is true only when a link existed at construction, and this lookup is used without
    // a null check.
    zok::AlarmForwarder* link = zok_link();
    // Without a framework connection no request could ever be answered.
    if (link->zok_connected()) {
        m_hiw_handler = new ZOKHiwResponseHandler(this, &m_log);
        // If opening throws, m_hiw_channel stays null and no viewer is made. The handler is kept,
        // and the check below fails the component.
        try {
            m_hiw_channel =
                static_cast<zok::HiwRequestChannel*>(zok::HiwClientService::OpenHiwRequestChannel(
                    m_hiw_handler, link->zok_service_channel(), nullptr, 50));
            m_parameter_viewer = new ZOKParameterViewer;
        } catch (zok::Error& error) {
            ONX_LOG_ERR(m_log, 12528, this, "ZOK parameter service: " << error.Text());
        }
    }
    // A null channel results both when the link is not connected and when opening threw; either
    // way the component fails with CRI 12528.
    if (m_hiw_channel != nullptr) {
        ONX_LOG_INFO(m_log, ONX::logmask_t(), this,
                     "ZOK ParameterService request channel opened successfully.");
    } else {
        ONX_LOG_CRI(m_log, 12528, this, "No ZOK connection available for configuration");
        fail(false);
    }
}

// For example, group "site" and name "a" give "/site/a". process_hiw_response strips the same
// prefix from the answers.
std::string ConfigurationComponent::hiw_key(const std::string& name) const {
    return "/" + m_zok_group + "/" + name;
}

void ConfigurationComponent::close_hiw() {
    // Whatever becomes of the channel, the service's thread enters this
    // component no more once an answer it is handling has left.
    if (m_hiw_handler != nullptr) {
        m_hiw_handler->detach();
    }
    try {
        zok::AlarmForwarder* link = zok_link();
        // channel_open stays true when the link has dropped. In that case the handler is not
        // deleted, because the open channel may still call it.
        bool channel_open = m_hiw_channel != nullptr;
        if (channel_open && link != nullptr && link->zok_connected()) {
            zok::HiwClientService::CloseHiwRequestChannel(link->zok_service_channel(),
                                                          m_hiw_channel);
            channel_open = false;
        }
        // A channel left open after the link dropped may still call its
        // handler: the detached handler stays with it.
        if (!channel_open) {
            delete m_hiw_handler;
        }
        delete m_parameter_viewer;
        // All three pointers are cleared whether or not the handler was deleted, so the destructor
        // will neither detach nor delete it again.
        m_hiw_channel = nullptr;
        m_hiw_handler = nullptr;
        m_parameter_viewer = nullptr;
    } catch (...) {
        // Shutdown goes on whatever the framework libraries do.
    }
}

void ConfigurationComponent::process_load_config_file(const std::string& path) {
    if (m_zok_mode) {
        // Only the group name is taken here; items are fetched from the service per request.
        m_zok_group = zok_link()->zok_group();
    } else {
        m_config_file.read_file(path);
        try {
            m_config_items = m_config_file.parse();
        } catch (...) {
            if (m_backup_on_load) {
                m_config_file.write_image(
                    m_config_file.backup_file_name("initial_load_parse_error"));
            }
            throw;
        }
        if (m_backup_on_load) {
            m_config_file.write_image(m_config_file.backup_file_name("initial_load_success"));
        }
    }
    change_state(LOADED_DISCONNECTED);
    // Own settings come from the source just chosen: the parsed item map, or the service under the
    // group set above.
    read_own_settings();
}

bool ConfigurationComponent::find_setting(const std::string& name, std::string& value) {
    if (m_zok_mode) {
        // In parameter-service mode the lookup fails while there is no viewer. The map path writes
        // value only on a hit.
        return m_parameter_viewer != nullptr && m_parameter_viewer->fetch(hiw_key(name), value);
    }
    auto found = m_config_items.find(name);
    if (found == m_config_items.end()) {
        return false;
    }
    value = found->second;
    return true;
}

void ConfigurationComponent::read_integer_setting(const char* name, int number, std::uint32_t low,
                                                  std::uint32_t high, std::uint32_t& member) {
    std::string text;
    // member holds the default on entry and keeps it on every failure. For example, a port of "0"
    // is outside 1..65535, so 10051 stays. number is the log id for both warnings.
    if (!find_setting(name, text)) {
        ONX_LOG_WRN(m_log, number, this,
                    "CONFIGURATION: " << name << " NOT FOUND, using " << member);
        return;
    }
    if (!setting_number(text, low, high, member)) {
        ONX_LOG_WRN(m_log, number, this,
                    "CONFIGURATION: " << name << " [" << text << "] is not a number from " << low
                                      << " to " << high << ", using " << member);
    }
}

void ConfigurationComponent::read_own_settings() {
    if (m_zok_mode && m_parameter_viewer == nullptr) {
        // Nothing can be read: the defaults stand and the console stays closed.
        ONX_LOG_WRN(m_log, 12202, this,
                    "CONFIGURATION: Configuration.client.port NOT FOUND, using " << m_client_port);
        ONX_LOG_WRN(m_log, 12210, this,
                    "CONFIGURATION: Configuration.heartbeat.period NOT FOUND, using "
                        << m_heartbeat_period);
        ONX_LOG_WRN(m_log, 12211, this,
                    "CONFIGURATION: Configuration.activity.timeout NOT FOUND, using "
                        << m_activity_timeout);
        ONX_LOG_WRN(m_log, 12203, this,
                    "CONFIGURATION: Configuration.client.interface NOT FOUND, using "
                        << m_client_interface);
        ONX_LOG_WRN(
            m_log, 12202, this,
            "CONFIGURATION: Configuration.client.users NOT FOUND, using " << m_users.size());
        return;
    }
    read_integer_setting("Configuration.client.port", 12202, 1, 65535, m_client_port);
    read_integer_setting("Configuration.heartbeat.period", 12210, 0, UINT32_MAX,
                         m_heartbeat_period);
    read_integer_setting("Configuration.activity.timeout", 12211, 0, UINT32_MAX,
                         m_activity_timeout);
    std::string text;
    if (find_setting("Configuration.client.interface", text)) {
        m_client_interface = text;
    } else {
        ONX_LOG_WRN(m_log, 12203, this,
                    "CONFIGURATION: Configuration.client.interface NOT FOUND, using "
                        << m_client_interface);
    }
    // The check runs on the final address, whether default or configured, and only warns;
    // listening goes ahead.
    if (!is_loopback(m_client_interface)) {
        ONX_LOG_WRN(m_log, 12220, this,
                    "CONFIGURATION: the configuration console listens on "
                        << m_client_interface
                        << ", which is not a loopback address; the console has no password");
    }
    // The port is limited to 1..65535 by the read above, so the 16-bit cast keeps its value.
    m_listener->listen(m_client_interface, static_cast<std::uint16_t>(m_client_port), kBacklog);
    read_users();
}

void ConfigurationComponent::read_users() {
    std::string text;
    if (!find_setting("Configuration.client.users", text)) {
        ONX_LOG_WRN(
            m_log, 12202, this,
            "CONFIGURATION: Configuration.client.users NOT FOUND, using " << m_users.size());
        return;
    }
    NestedList users(text, true);
    const std::int64_t size = users.list_size();
    // m_users is a set, so a repeated name is stored once and names already present stay.
    for (std::int64_t i = 0; i < size; ++i) {
        m_users.insert(users.get_element(static_cast<std::uint32_t>(i))->get_string_value());
    }
}

void ConfigurationComponent::shut_down() {
    // Clients close immediately, not deferred, then the timer and the service channel go. The
    // state is left unchanged.
    close_all_connections(false);
    if (m_timer != nullptr) {
        timer_delete(m_timer);
        m_timer = nullptr;
    }
    if (m_zok_mode) {
        close_hiw();
    }
}

// In deferred mode clients stay in the table until their queued commands run. The listener is
// deleted at once in both modes.
void ConfigurationComponent::close_all_connections(bool deferred) {
    ClientConnection client;
    client.index = -1;
    while (m_clients.copy_next(client)) {
        close_client_connection(client.connection, deferred);
    }
    if (m_listener != nullptr) {
        ONX::TCPConnection* listener = m_listener;
        // The member is cleared before the delete, so a second call finds no listener to delete.
        m_listener = nullptr;
        tcp_connection_delete(listener);
    }
}

bool ConfigurationComponent::close_client_connection(ONX::TCPConnection* connection,
                                                     bool deferred) {
    if (!deferred) {
        remove_client_connection(connection);
        return true;
    }
    // The insert's result keeps a connection from being queued twice. Head-of-queue placement
    // makes the close run ahead of work already queued. Both paths return true.
    if (m_closing.insert(connection).second) {
        queue_local_command_head(
            new ONX::SingleArgCommand<ConfigurationComponent, ONX::TCPConnection*>(
                this, &ConfigurationComponent::remove_deferred_connection, connection));
    }
    return true;
}

void ConfigurationComponent::remove_deferred_connection(ONX::TCPConnection* connection) {
    // The client may have gone (and its connection been lent again) since the
    // close was queued.
    if (m_closing.count(connection) != 0) {
        remove_client_connection(connection);
    }
}

void ConfigurationComponent::remove_client_connection(ONX::TCPConnection* connection) {
    // Erasing from m_closing first makes any still-queued close for this connection a no-op. The
    // connection is deleted only if the table held it, so a second removal does not delete it
    // again.
    m_closing.erase(connection);
    if (m_clients.remove(connection)) {
        tcp_connection_delete(connection);
    }
}

// ---- Configuration requests.

void ConfigurationComponent::process_request_config(
    const std::string& component, const std::string& interface, const std::list<std::string>& names,
    const ONX::SmartPointer<ValidationRules>& rules) {
    ONX_LOG_INF(m_log, 12005, this,
                "Request for configuration from : " << component << " " << interface);
    ONX::SmartPointer<ONX::Interface> found;
    ONX::Repository::instance()->get_interface(component, interface, found);
    auto* configurable = dynamic_cast<Configurable*>(found.get());
    // Without a Configurable interface, the request is logged and dropped, and the requester gets
    // no configure call.
    if (configurable == nullptr) {
        ONX_LOG_ERR(m_log, 12511, this,
                    "Failed to find interface for : " << component << " " << interface);
        return;
    }
    if (m_zok_mode) {
        // The answer comes later through process_hiw_response; nothing is configured here.
        send_hiw_request(component, names, rules, found);
        return;
    }
    ONX::SmartPointer<ConfigItemList> items(new ConfigItemList);
    std::list<std::string> found_names;
    bool all_found = true;
    // A missing name is left out of both items and found_names and clears all_found. For example,
    // asking for a and b with only a present configures [a] with all_found false.
    for (const std::string& name : names) {
        auto item = m_config_items.find(name);
        if (item != m_config_items.end()) {
            items->add(name, item->second);
            found_names.push_back(name);
        } else {
            ONX_LOG_ERR(
                m_log, 12512, this,
                "Could not find configuration item : " << name << " requested by : " << component);
            all_found = false;
        }
    }
    bool valid = true;
    // Rules see only the items that were found; with no rules the result counts as valid.
    // configure runs even when items are missing or invalid, and the flags tell the requester.
    if (rules.get() != nullptr && !rules->validate_config(found_names, items.get())) {
        ONX_LOG_ERR(m_log, 12513, this,
                    "Validation failed for configuration requested by : " << component);
        valid = false;
    }
    configurable->configure(found_names, items, all_found, valid);
}

// ---- Parameter service.

void ConfigurationComponent::send_hiw_request(const std::string& component,
                                              const std::list<std::string>& names,
                                              const ONX::SmartPointer<ValidationRules>& rules,
                                              const ONX::SmartPointer<ONX::Interface>& interface) {
    if (m_hiw_channel == nullptr) {
        ONX_LOG_ERR(
            m_log, 12528, this,
            "Unable to request configuration for " << component << ", not connected to ZOK");
        return;
    }
    ONX_LOG_INFO(m_log, ONX::logmask_t(), this,
                 "Requesting configuration items from ZOK for " << component << " using group '"
                                                                << m_zok_group << "'");
    std::vector<zok::HiwField> fields;
    for (const std::string& name : names) {
        fields.emplace_back(hiw_key(name));
    }
    try {
        // The id, the send and the record are all done under m_mutex. process_hiw_response takes
        // the same mutex on the service's thread, so an answer cannot be matched before its record
        // exists.
        ONX::MutexGuard guard(m_mutex);
        const std::uint32_t id = m_request_id++;
        m_hiw_channel->GetRequest(fields, id);
        m_pending_requests[id] = ZOKConfigurationRegistration{component, names, rules, interface};
    } catch (...) {
        ONX_LOG_CRI(m_log, 12530, this,
                    "ZOK configuration request failed for component  '" << component << "'");
        // The record is assigned only after the send returns, so a throwing send leaves no pending
        // record. The id counter has still advanced.
        fail(false);
    }
}

void ConfigurationComponent::process_hiw_response(
    const zok::ConstantVector<zok::HiwFieldValue>& values, std::uint32_t id) {
    ONX::MutexGuard guard(m_mutex);
    auto pending = m_pending_requests.find(id);
    // An id with no record, never sent as a get or already answered, is logged and dropped.
    if (pending == m_pending_requests.end()) {
        ONX_LOG_ERR(m_log, 12529, this, "Invalid ZOK HIW response ID received id:" << id);
        return;
    }
    // The record is copied and erased before the values are processed, so each id is answered at
    // most once.
    const ZOKConfigurationRegistration record = pending->second;
    m_pending_requests.erase(pending);
    const std::string prefix = "/" + m_zok_group + "/";
    const HiwErrorCodeText errors;
    ONX::SmartPointer<ConfigItemList> items(new ConfigItemList);
    std::list<std::string> names;
    bool all_found = true;
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        const zok::HiwFieldValue& value = values[i];
        const std::string key = value.Name();
        // With group "site", the key "/site/a" yields the name "a". A key such as "/other/a" gets
        // no name and no item.
        if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) {
            // Not a key of this group: nothing to name the item by.
            ONX_LOG_ERR(m_log, 12512, this,
                        "Could not fetch ZOK configuration item : " << key << " requested by : "
                                                                    << record.component
                                                                    << " with error:'key outside "
                                                                       "the group'");
            all_found = false;
            continue;
        }
        const std::string name = key.substr(prefix.size());
        names.push_back(name);
        // The name is already in names before its type is checked. An integer becomes its decimal
        // text. Any other type logs the service's error text and leaves the name listed without an
        // item.
        switch (value.ValueType(false)) {
            case zok::HiwFieldValue::kString:
                items->add(name, value.StrValue());
                break;
            case zok::HiwFieldValue::kInteger:
                items->add(name, std::to_string(value.IntValue()));
                break;
            default:
                ONX_LOG_ERR(m_log, 12512, this,
                            "Could not fetch ZOK configuration item : "
                                << name << " requested by : " << record.component << " with error:'"
                                << errors.get_text(value.ErrorCode()) << "'");
                all_found = false;
                break;
        }
    }
    // An item the service left out of its answer is missing too.
    for (const std::string& asked : record.names) {
        // A name that came back with an error counts as returned here; its failure was already
        // logged above.
        if (std::find(names.begin(), names.end(), asked) == names.end()) {
            ONX_LOG_ERR(m_log, 12512, this,
                        "Could not fetch ZOK configuration item : "
                            << asked << " requested by : " << record.component
                            << " with error:'no value returned'");
            all_found = false;
        }
    }
    bool valid = true;
    if (record.rules.get() != nullptr && !record.rules->validate_config(names, items.get())) {
        ONX_LOG_ERR(m_log, 12513, this,
                    "Validation failed for configuration requested by : " << record.component);
        valid = false;
    }
    // The answer goes to the interface found when the request was made. configure runs on the
    // service's thread while m_mutex is held.
    auto* configurable = dynamic_cast<Configurable*>(record.interface.get());
    if (configurable != nullptr) {
        configurable->configure(names, items, all_found, valid);
    }
}

void ConfigurationComponent::update_hiw_item(const std::string& name, const std::string& value) {
    zok::AlarmForwarder* link = zok_link();
    if (m_hiw_channel == nullptr || link == nullptr || !link->zok_connected()) {
        // The change stands in memory; only the service is behind.
        ONX_LOG_WRN(m_log, 12221, this,
                    "ZOK update configuration " << name << " not sent: no ZOK connection");
        return;
    }
    std::vector<zok::HiwFieldValue> values;
    values.emplace_back(hiw_key(name).c_str(), value.c_str());
    try {
        // Update ids come from the same counter as get ids, but no pending record is kept for
        // them.
        m_hiw_channel->UpdateRequest(values, m_request_id++);
    } catch (...) {
        ONX_LOG_CRI(m_log, 12530, this, "ZOK update configuration " << name << " failed");
        fail(false);
    }
}

}  // namespace PLUV
