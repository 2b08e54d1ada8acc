/*
 * Runs the process's control component. At startup it builds the configuration component and the
 * KPX client component, handing both its controller interface, and ends the process if either
 * cannot be made. It then asks the configurer for the console port and idle timeout, and configure
 * applies them and opens the control-console listener once. State notifications from the client
 * move it on to interface discovery and live service, while a FAILED client state ends the process
 * and a shutdown command stops every component. process_shutdown then frees the message objects,
 * connections and timers.
 */
#include "src/KPXClient/ControlComponent.h"

#include <exception>

#include "components/Configurable_T.h"
#include "components/ConfigurationComponent.h"
#include "components/Controller_T.h"
#include "components/ValidationRules.h"
#include "framework/LogManager.h"
#include "framework/NullPointerException.h"
#include "framework/TCPConnection.h"
#include "framework/TCPMessageConsumer.h"
#include "framework/TCPMessageProducer.h"
#include "framework/Timer.h"
#include "platform/ServiceManager.h"
#include "platform/SystemInfo.h"
#include "src/KPXClient/KPXClient.h"

namespace PLUV {

namespace {

// An entry that is missing, or whose interface is not a T, throws NullPointerException with this
// file and line. The component creators call this inside process_startup's try block.
template <class T>
ONX::SmartPointer<T> find_interface(const ONX::InterfaceMap& interfaces, const char* name) {
    auto entry = interfaces.find(name);
    T* found = entry == interfaces.end() ? nullptr : dynamic_cast<T*>(entry->second.get());
    if (found == nullptr) {
        throw ONX::NullPointerException(__FILE__, __LINE__);
    }
    return ONX::SmartPointer<T>(found);
}

}  // namespace

// Indexed by ControlComponentState values in change_state, so the order must follow the
// enumeration: 13 names for states 0 to 12.
const char* const ControlComponent::m_state_names[13] = {"NOT_STARTED",
                                                         "STARTING",
                                                         "CONFIGURING",
                                                         "CONFIGURED",
                                                         "FINDING_WATCHDOG",
                                                         "STARTING_COMPONENTS",
                                                         "DISCOVERING_INTERFACES",
                                                         "READY",
                                                         "GOING_STANDBY",
                                                         "STANDBY",
                                                         "GOING_LIVE",
                                                         "LIVE",
                                                         "STOPPING"};

ControlComponent::ControlComponent(std::string component_name, std::string client_name,
                                   std::string config_file, const std::string& prompt_name,
                                   bool flag, bool register_interfaces)
    : ONX::CommandConsumer(std::move(component_name), register_interfaces, 3000),
      m_config_file(std::move(config_file)),
      m_client_name(std::move(client_name)),
      m_log_manager(ONX::LogManager::instance()),
      m_log_handle("ControlComponent"),
      m_prompt_name(prompt_name) {}

ControlComponent::~ControlComponent() = default;

// The controller is kept in m_controller as well as being registered, because the configuration
// and client components created at startup are handed it.
ONX::InterfaceMap ControlComponent::create_interfaces() {
    ONX::InterfaceMap interfaces;
    m_controller = new Controller_T<ControlComponent>(this, "ControlComponentInterface");
    interfaces["ControlComponentInterface"] = ONX::SmartPointer<ONX::Interface>(m_controller.get());
    interfaces["ControlComponentConfigInterface"] =
        new Configurable_T<ControlComponent>(this, "ControlComponentConfigInterface");
    return interfaces;
}

// The order matters: the configuration component must exist before the client component, and
// before request_console_settings uses m_configurer. Any failure to create a component ends the
// process, so CONFIGURED is reached only with both in place.
void ControlComponent::process_startup() {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
    if (platform::SystemInfo::resident_set_limits(soft, hard)) {
        ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                     "WORKING SET SIZE min:" << soft << " max:" << hard << "\n");
    } else {
        ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, "GetProcessWorkingSetSize failed\n");
    }
    m_timer = timer_create();
    try {
        create_configuration_component();
        create_client_component();
    } catch (ONX::Exception& e) {
        // Without both components the process cannot serve: end it.
        process_unhandled_exception(e);
        exit_process();
    } catch (const std::exception& e) {
        ONX_LOG_CRI(m_log_handle, 11900, this,
                    "Components could not be created: " << e.what() << "\n");
        exit_process();
    }
    m_state = CONFIGURED;
    m_inactivity_timer = timer_create();
    request_console_settings();
}

void ControlComponent::create_configuration_component() {
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, "Created config component\n");
    // This takes m_controller as set by create_interfaces; a null controller would be passed on as
    // it is.
    m_config_component = new ConfigurationComponent(m_controller, false, false);
    const ONX::InterfaceMap interfaces = m_config_component->start(true);
    m_configurer = find_interface<Configurer>(interfaces, "ConfigurationComponentInterface");
    // The configuration file is loaded here, before the client component is created, so the
    // client's settings requests can be answered.
    m_configurer->load_config_file(m_config_file);
}

void ControlComponent::create_client_component() {
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, "Creating KPX Component\n");
    m_client = new KPXClient("KPXClient", true, m_controller);
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, "Starting KPX Component\n");
    const ONX::InterfaceMap interfaces = m_client->start(1, 1000, 100, true);
    m_client_interface = find_interface<KPXClientInterface>(interfaces, "KPXClientInterface");
    m_client_controllable =
        find_interface<Controllable>(interfaces, "KPXClientControllableInterface");
}

void ControlComponent::request_console_settings() {
    // The answer arrives later through configure, with these two names.
    std::list<std::string> names{kPortItem, kInactivityItem};
    m_configurer->request_config(get_name(), "ControlComponentConfigInterface", names,
                                 ONX::SmartPointer<ValidationRules>(new ValidationRules()));
}

void ControlComponent::configure(std::list<std::string> names,
                                 ONX::SmartPointer<ConfigItemList> items, bool all_found,
                                 bool valid) {
    // With no items the current port and timeout stay, but the console is still opened below.
    if (items) {
        // A setting that is not a number in range keeps its default.
        auto read = [&](const char* name, std::int64_t max, std::int64_t& value) {
            if (!items->check_item_presence(name)) {
                return;
            }
            try {
                const std::int64_t given = items->get_integer_value(name);
                if (given >= 0 && given <= max) {
                    value = given;
                    return;
                }
            } catch (const std::exception&) {
            }
            ONX_LOG_WRN(m_log_handle, 11205, this,
                        "Console setting " << name << " is not a number from 0 to " << max
                                           << ", default kept\n");
        };
        std::int64_t port = m_port;
        // The timeout is held in hundredths of a second but configured in seconds. 300 s becomes
        // 30000, and the limit of 20000000 s becomes 2000000000, which still fits in 32 bits.
        std::int64_t seconds = m_inactivity_timeout / 100;
        read(kPortItem, 65535, port);
        read(kInactivityItem, 20000000, seconds);
        // The range check above keeps the value within 0..65535, so this cast loses nothing.
        m_port = static_cast<std::uint16_t>(port);
        m_inactivity_timeout = static_cast<std::int32_t>(seconds * 100);
    }
    // The listener is opened only once. A later configure call, or one arriving after a shutdown
    // command set STOPPING, does not open another.
    if (m_listener == nullptr && m_state != STOPPING) {
        open_console();
    }
}

void ControlComponent::open_console() {
    m_listener = tcp_connection_create();
    m_listener->set_receive_buffer_size(640);
    m_listener->set_send_buffer_size(128);
    m_listener->listen(m_host, m_port, 6);
    // The port logged is the listener's own, not the configured value.
    ONX_LOG_INF(m_log_handle, 11001, this,
                "Control console listening on " << m_host << ":" << m_listener->get_port() << "\n");
}

void ControlComponent::state_change_notification(ONX::SmartPointer<Controllable> notifier,
                                                 std::string old_state, std::string new_state,
                                                 bool flag) {
    // Only notifications from the client component, recognised by its name, drive the steps below;
    // anything else is logged and ignored.
    if (!m_client_controllable || !notifier ||
        notifier->get_name() != m_client_controllable->get_name()) {
        ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                     "UNKNOWN State Change Notification [" << new_state << "]\n");
        return;
    }
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this,
                 "KPX State Change Notification [" << new_state << "]\n");
    // CONFIGURED leads to interface discovery and READY to going live, which gives the startup
    // sequence. FAILED ends the process, and any other state is only logged.
    if (new_state == "CONFIGURED") {
        m_client_controllable->discover_interfaces();
    } else if (new_state == "READY") {
        m_client_interface->go_live();
    } else if (new_state == "FAILED") {
        ONX_LOG_CRI(m_log_handle, 11923, this, "KPXClient state migrated to failed, exiting\n");
        exit_process();
    }
}

void ControlComponent::on_shutdown_command() {
    ONX_LOG_INF(m_log_handle, 11009, this, "Shutdown command received.\n");
    // STOPPING is set first so that a configure answer arriving during shutdown does not reopen
    // the console.
    change_state(STOPPING);
    if (m_configurer) {
        m_configurer->stop();
    }
    if (m_client_interface) {
        m_client_interface->shutdown();
    }
    if (m_controller) {
        m_controller->stop();
    }
}

void ControlComponent::change_state(ControlComponentState state) {
    // The state must be one of the 13 enumeration values, since both old and new states index the
    // name table directly.
    ONX_LOG_INFO(m_log_handle, kStateLogMask, this,
                 "Changing state from : " << m_state_names[m_state]
                                          << " to : " << m_state_names[state] << "\n");
    m_state = state;
}

void ControlComponent::exit_process() {
    ONX_LOG_CRI(m_log_handle, 11900, this, "The Control Component is about to exit\n");
    // Both logs are flushed so the critical line above reaches disk. A flush failure is swallowed
    // so the process still ends with code 1.
    if (m_log_manager != nullptr) {
        try {
            m_log_manager->disk_flush();
            m_log_manager->event_disk_flush();
        } catch (...) {
        }
    }
    platform::ServiceManager::end_process(1);
}

void ControlComponent::process_unhandled_exception(ONX::Exception& exception) {
    ONX_LOG_ERR(m_log_handle, 90501, this,
                "process_unhandled_exception called! Exception details"
                    << ", text: " << exception.get_text() << ", info: " << exception.get_info()
                    << ", file: " << exception.get_file() << ", line: " << exception.get_line()
                    << ", code: " << exception.get_code() << "\n");
}

void ControlComponent::process_shutdown() {
    // Each pointer is cleared after it is freed, so a second call frees nothing twice.
    delete m_message_producer;
    m_message_producer = nullptr;
    delete m_message_consumer;
    m_message_consumer = nullptr;
    if (m_listener != nullptr) {
        tcp_connection_delete(m_listener);
        m_listener = nullptr;
    }
    if (m_console_connection != nullptr) {
        tcp_connection_delete(m_console_connection);
        m_console_connection = nullptr;
    }
    // Both timers are handled alike: a running one is stopped before deletion, only assigned ones
    // are deleted, and each pointer is cleared either way.
    for (ONX::Timer** timer : {&m_timer, &m_inactivity_timer}) {
        if (*timer != nullptr && (*timer)->assigned()) {
            if ((*timer)->running()) {
                (*timer)->stop();
            }
            timer_delete(*timer);
        }
        *timer = nullptr;
    }
}

void ControlComponent::process_timeout(ONX::Timer* timer, std::uint32_t missed) {
    // Only the inactivity timer with an operator connected leads to a disconnect. Its value in
    // hundredths is logged as seconds, and expiries of m_timer do nothing here.
    if (timer == m_inactivity_timer && m_console_connection != nullptr) {
        ONX_LOG_INF(
            m_log_handle, 11005, this,
            "Console operator idle for " << m_inactivity_timeout / 100 << " s, disconnecting\n");
        on_client_disconnected();
    }
}

}  // namespace PLUV
