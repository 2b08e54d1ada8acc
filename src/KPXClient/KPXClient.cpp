/*
 * Runs the client component's life on its command thread. process_startup finds the controller and
 * the configurer and asks for configuration. configure applies the settings and loads the field
 * dictionary. discover_interfaces starts the API server, the workers, the stop hook, the SOAP
 * listener and the timers, then makes the client READY. go_live and go_standby switch the
 * job-throttle limit. process_timeout sends each timer to its task, and the pump timer drives the
 * inbound queues. process_shutdown tears down in order: timers, jobs, accounting for unsent
 * messages, workers, resolver, handlers, then the stop hook; meanwhile stop_at_once waits up to a
 * grace on another thread for that accounting.
 */
#include "src/KPXClient/KPXClient.h"

#include <atomic>
#include <exception>
#include <sstream>
#include <typeinfo>

#include "components/Configurable_T.h"
#include "components/Configurer.h"
#include "components/Controllable_T.h"
#include "components/Controller_T.h"
#include "components/PerformanceStatisticsProducer_T.h"
#include "components/StatisticArray.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "framework/CommandScheduler.h"
#include "framework/LogManager.h"
#include "framework/MutexGuard.h"
#include "framework/Process.h"
#include "framework/Repository.h"
#include "framework/TCPConnection.h"
#include "framework/TCPConnectionExceptions.h"
#include "framework/Timer.h"
#include "kpxapi/KPXAPIServer.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/FieldListSettings.h"
#include "src/KPXClient/FieldListUpdater.h"
#include "src/KPXClient/HandlerReplyChannel.h"
#include "src/KPXClient/HeadendTable.h"
#include "src/KPXClient/HostAddresses.h"
#include "src/KPXClient/KPProcessorInterface_T.h"
#include "src/KPXClient/KPXClientInterface_T.h"
#include "src/KPXClient/KPXClientJob.h"
#include "src/KPXClient/LogDumpWindow.h"
#include "src/KPXClient/ORR.h"
#include "src/KPXClient/QDTSOAPServiceHandler.h"
#include "src/KPXClient/RecordFileUploads.h"
#include "src/KPXClient/RecordUploadSettings.h"
#include "src/KPXClient/VMN_Cache.h"

namespace PLUV {

namespace {

// Written by set_log_manager and read at each rollover on the client thread. It is atomic, so the
// setter's thread and the reader need no shared lock.
std::atomic<ONX::LogManager*> s_rollover_log_manager{nullptr};

// The dump bits of the client's timers.
constexpr int kCacheSizeBit = 73;
constexpr int kOutstandingJobsBit = 74;

// How long shutdown waits for running uploads and a running field-list check.
constexpr int kWorkerShutdownMs = 10000;

// A missing name gives an empty pointer, and so does an entry that is not a T (the dynamic_cast
// yields null).
template <class T>
ONX::SmartPointer<T> find_interface(const ONX::InterfaceMap& interfaces, const char* name) {
    auto entry = interfaces.find(name);
    if (entry == interfaces.end()) {
        return ONX::SmartPointer<T>();
    }
    return ONX::SmartPointer<T>(dynamic_cast<T*>(entry->second.get()));
}

}  // namespace

void set_log_manager(ONX::LogManager* log_manager) {
    s_rollover_log_manager.store(log_manager);
}

ONX::LogManager* get_rollover_log_manager() {
    return s_rollover_log_manager.load();
}

// Indexed by the KPXClientState value, so the order must follow the enum; get_state_name checks
// the index range.
const char* const KPXClient::m_state_names[10] = {
    "NOT_STARTED", "STARTED", "CONFIGURING", "CONFIGURED",    "DISCOVERING_INTERFACES",
    "READY",       "LIVE",    "STANDBY",     "SHUTTING_DOWN", "FAILED"};

const char* KPXClient::get_state_name(KPXClientState state) {
    const auto index = static_cast<int>(state);
    // Any value outside 0..9 reads as UNKNOWN instead of indexing past the array.
    return index >= 0 && index < 10 ? m_state_names[index] : "UNKNOWN";
}

// Examples: 12 jobs/s gives 12/5 = 2 per window; 3 jobs/s gives 0, which is raised to 1 so that a
// nonzero rate below 5 still sets a limit; 0 stays 0, meaning no limit.
std::uint32_t KPXClient::throttle_limit(std::uint32_t jobs_per_second) {
    const std::uint32_t limit = JobThrottle::limit_for_rate(jobs_per_second);
    return jobs_per_second != 0 && limit == 0 ? 1 : limit;
}

// A null list or a failed rule check gives false. ONX and standard exceptions are logged and count
// as invalid, while any other exception is logged and thrown on.
bool KPXClient::KPXClientValidationRules::validate_config(std::list<std::string> names,
                                                          const ConfigItemList* items) {
    ONX::LogHandle log("KPXClient");
    try {
        return items != nullptr && KPXClientSettings::validate(*items);
    } catch (const ONX::Exception& e) {
        ONX_LOG_ERR(log, 90502, this, "Config validation failure " << e);
    } catch (const std::exception& e) {
        ONX_LOG_ERR(log, 90502, this, "Config validation failure " << e.what());
    } catch (...) {
        ONX_LOG_ERR(log, 90502, this, "Config validation failure : unknown exception");
        throw;
    }
    return false;
}

KPXClient::KPXClient(std::string name, bool register_interfaces,
                     ONX::SmartPointer<Controller> controller)
    : ONX::CommandConsumer(std::move(name), register_interfaces, 10),
      m_controller(controller),
      m_pump(pump_hooks()),
      m_log_handle("KPXClient") {
    ONX_LOG_INFO(m_log_handle, ONX::logmask_t(), this, "KPXClient constructing");
}

KPXClient::~KPXClient() {
    // Normally process_shutdown has run; a client deleted without it still
    // never leaves the monitor thread, a worker or its stop hook behind.
    ONX::Process::set_stop_hook(nullptr);
    m_thread_monitor.stop();
    // stop_workers checks each worker pointer, so after process_shutdown has reset them this does
    // nothing more.
    stop_workers();
    ONX_LOG_DEBUG(m_log_handle, ONX::logmask_t(), this, "KPXClient destructed");
}

// The controllable, statistics and processor interfaces are also kept as members, because
// change_state, set_controller and post_callback use the first and last of them after this map has
// been handed out.
ONX::InterfaceMap KPXClient::create_interfaces() {
    ONX::InterfaceMap interfaces;
    interfaces["KPXClientInterface"] =
        new KPXClientInterface_T<KPXClient>(this, "KPXClientInterface");
    interfaces["KPXClientConfigInterface"] =
        new Configurable_T<KPXClient>(this, "KPXClientConfigInterface");
    interfaces["ControlComponentInterface"] =
        new Controller_T<KPXClient>(this, "ControlComponentInterface");
    m_controllable_interface =
        new Controllable_T<KPXClient>(this, "KPXClientControllableInterface");
    interfaces["KPXClientControllableInterface"] =
        ONX::SmartPointer<ONX::Interface>(m_controllable_interface.get());
    m_statistics_interface = new PerformanceStatisticsProducer_T<KPXClient>(
        this, "KPXClientPerformanceStatisticsInterface");
    interfaces["KPXClientPerformanceStatisticsInterface"] =
        ONX::SmartPointer<ONX::Interface>(m_statistics_interface.get());
    m_processor_interface = new KPProcessorInterface_T<KPXClient>(this, "KPXProcessorInterface");
    interfaces["KPProcessorInterface"] =
        ONX::SmartPointer<ONX::Interface>(m_processor_interface.get());
    return interfaces;
}

// Setting the current state again is ignored, so the controller hears only of real changes. The
// old state is saved before m_state is overwritten so that both names can be reported.
void KPXClient::change_state(KPXClientState state) {
    if (state == m_state) {
        return;
    }
    ONX_LOG_INFO(
        m_log_handle, kLogMask, this,
        "Changing state from " << get_state_name(m_state) << " to " << get_state_name(state));
    const KPXClientState old = m_state;
    m_state = state;
    if (m_controller) {
        m_controller->state_change_notification(m_controllable_interface, get_state_name(old),
                                                get_state_name(state), true);
    }
}

void KPXClient::go_live() {
    // Allowed only from READY or STANDBY. The live limit is set before the state changes, so jobs
    // admitted after LIVE is reported already run under it.
    if (m_state != READY && m_state != STANDBY) {
        return;
    }
    m_job_throttle.set_limit(throttle_limit(m_settings.job_throttle_msg_sec_live));
    change_state(LIVE);
}

void KPXClient::go_standby() {
    // Allowed only from READY or LIVE, and it sets the standby rate limit before announcing
    // STANDBY.
    if (m_state != READY && m_state != LIVE) {
        return;
    }
    m_job_throttle.set_limit(throttle_limit(m_settings.job_throttle_msg_sec_stby));
    change_state(STANDBY);
}

void KPXClient::shutdown() {
    ONX::CommandConsumer::stop();
}

// Registers the client's controllable interface with the given controller under the current
// state's name. m_controller is left as it was, and a null controller does nothing.
void KPXClient::set_controller(ONX::SmartPointer<Controller> controller) {
    if (controller) {
        controller->register_controllable(m_controllable_interface, get_state_name(m_state));
    }
}

// Builds four counters: the job rate measured over the last window, the jobs outstanding, and the
// depths of inbound queues 0 and 1. They go to the receiver along with the scheduler's queue and
// tick figures.
void KPXClient::get_statistics(int category) {
    if (!m_statistics_receiver) {
        // Nobody collects: nothing to build.
        ONX_LOG_DEBUG(m_log_handle, kLogMask, this,
                      "Statistics of category " << category << " requested without a receiver");
        return;
    }
    ONX::SmartPointer<StatisticArray> statistics(new StatisticArray(category, "KPXClient", 50));
    statistics->add_integer_statistic("JOB_RATE_NOW", 1, m_job_throttle.get_rate_now());
    statistics->add_integer_statistic("OUTSTANDING_JOBS", 1,
                                      static_cast<std::int64_t>(m_jobs.size()));
    statistics->add_integer_statistic("INBOUND_QUEUE_DEPTH", 1,
                                      static_cast<std::int64_t>(inbound_queue_depth(0)));
    statistics->add_integer_statistic("INBOUND_NOTIFICATION_QUEUE_DEPTH", 1,
                                      static_cast<std::int64_t>(inbound_queue_depth(1)));
    m_statistics_receiver->receive(
        statistics, get_queue_now(), get_queue_max(), get_dequeued_last(), get_dequeued_max(),
        inhibit_commands(), get_scheduler_high_commands_count(), get_scheduler_low_commands_count(),
        get_scheduler_timestamp(), get_scheduler_poll_count(), get_scheduler_tick_count(),
        get_scheduler_missed_tick_count());
}

void KPXClient::apply_dynamic_config(std::list<std::string> names,
                                     ONX::SmartPointer<ConfigItemList> items) {}

bool KPXClient::has_write_access(const std::string& host) const {
    // An exact string match against the configured set; no name look-up or case folding is done.
    return m_settings.write_access_hosts.count(host) != 0;
}

void KPXClient::update_headend_table(
    const KPXAPI::KPXClientIn::RegistrationRequestBase& registration) {
    HeadendTable::instance().update(registration, m_settings.server_name, m_settings.server_ip,
                                    m_settings.server_port);
}

void KPXClient::post_callback(std::uint32_t job_id) {
    // Does nothing until create_interfaces has made the processor interface. The call-back is sent
    // as a priority command, so it runs ahead of normal commands.
    if (m_processor_interface) {
        m_processor_interface->process_message(job_id, nullptr, "", true);
    }
}

bool KPXClient::has_dr_web_service() const {
    // A DR web service counts as configured only when its address is neither empty nor 0.0.0.0.
    return !m_settings.ws_dr_ip.empty() && m_settings.ws_dr_ip != "0.0.0.0";
}

// ---- Start-up, configuration, discovery and shutdown.

void KPXClient::process_startup() {
    ONX_LOG_DEBUG(m_log_handle, ONX::logmask_t(), this, "KPXClient process_startup()");
    // Runs once: any state other than NOT_STARTED returns at once.
    if (m_state != NOT_STARTED) {
        return;
    }
    change_state(STARTED);
    register_service_handlers();
    try {
        ONX::Repository* repository = ONX::Repository::instance();
        ONX::SmartPointer<ONX::Interface> found;
        // Both components are required. A missing one, or one of the wrong type, fails the client
        // before any configuration is asked for.
        if (!repository->get_interface("ControlComponent", "ControlComponentInterface", found) ||
            dynamic_cast<Controller*>(found.get()) == nullptr) {
            ONX_LOG_ERR(m_log_handle, 90503, this, "Failed to find ControlComponentInterface");
            change_state(FAILED);
            return;
        }
        m_controller = ONX::SmartPointer<Controller>(dynamic_cast<Controller*>(found.get()));
        ONX::SmartPointer<ONX::Interface> configuration;
        if (!repository->get_interface("ConfigurationComponent", "ConfigurationComponentInterface",
                                       configuration) ||
            dynamic_cast<Configurer*>(configuration.get()) == nullptr) {
            ONX_LOG_ERR(m_log_handle, 90503, this, "Failed to find ConfigComponentInterface");
            change_state(FAILED);
            return;
        }
        auto* configurer = dynamic_cast<Configurer*>(configuration.get());
        ONX::SmartPointer<ValidationRules> rules(new KPXClientValidationRules());
        configurer->request_config("KPXClient", "KPXClientConfigInterface",
                                   KPXClientSettings::item_names(), rules);
    } catch (...) {
        change_state(FAILED);
        return;
    }
    // The guard: if configure has not arrived when it fires, process_timeout fails the client.
    m_configuring_timer = timer_create();
    m_configuring_timer->start(1000, true);
    change_state(CONFIGURING);
}

void KPXClient::configure(std::list<std::string> names, ONX::SmartPointer<ConfigItemList> items,
                          bool all_found, bool valid) {
    // Allowed only in CONFIGURING, so an answer that comes after the guard has failed the client,
    // or a second answer after success, is ignored.
    if (m_state != CONFIGURING) {
        return;
    }
    // The answer has arrived, so the guard goes before any check that can fail.
    delete_timer(m_configuring_timer);
    if (!items) {
        ONX_LOG_ERR(m_log_handle, 90502, this, "Config validation failure : no configuration");
        change_state(FAILED);
        return;
    }
    // A value that does not fit its member is never applied.
    const std::string wrong = KPXClientSettings::range_error(*items);
    if (!wrong.empty()) {
        ONX_LOG_ERR(m_log_handle, 90502, this, "Config validation failure " << wrong);
        change_state(FAILED);
        return;
    }
    // Read into a local copy and assigned whole, so a read that throws leaves m_settings as it
    // was.
    KPXClientSettings settings;
    settings.read(*items);
    m_settings = settings;
    // The cache and inbound limits are set before the dictionary loads. A load that throws leaves
    // configure without reaching CONFIGURED.
    KPXMSG::VMN_Cache::set_message_limit(m_settings.notification_cache_limit);
    set_inbound_limit(m_settings.inbound_queue_limit);
    load_dictionary();
    change_state(CONFIGURED);
}

void KPXClient::load_dictionary() {
    const std::string& field_list = m_settings.znqb_field_list;
    const std::string& private_field_list = m_settings.private_field_list;
    // Both paths must be set before the pool manager is touched.
    if (field_list.empty() || private_field_list.empty()) {
        throw ONX::Exception("DictionaryException: a field-list path is empty", __FILE__, __LINE__);
    }
    try {
        QOR_NAMESPACE::FieldTypePoolManager::init(field_list, private_field_list);
    } catch (...) {
        // A half-made manager would hide the failure from a later load.
        QOR_NAMESPACE::FieldTypePoolManager::clean_up();
        throw;
    }
    // An init that returns without building an instance also counts as a failed load.
    if (QOR_NAMESPACE::FieldTypePoolManager::instance() == nullptr) {
        throw ONX::Exception("DictionaryException: the field dictionary was not loaded", __FILE__,
                             __LINE__);
    }
}

// Copies the settings each worker needs into its own struct. The reply channel wraps m_api_server,
// so this must run after discovery has created the server, and the uploads are given the channel
// to answer through.
void KPXClient::start_workers() {
    RecordUploadSettings uploads;
    uploads.server_name = m_settings.server_name;
    uploads.pr_host = m_settings.ws_pr_ip;
    uploads.dr_host = m_settings.ws_dr_ip;
    uploads.ftp_port = m_settings.ftp_port;
    uploads.surplus_records_upload = m_settings.surplus_records_upload;
    uploads.recon_results_records_upload = m_settings.recon_results_records_upload;
    FieldListSettings field_lists;
    field_lists.znqb_field_list_source = m_settings.znqb_field_list_source;
    field_lists.private_field_list_source = m_settings.private_field_list_source;
    field_lists.znqb_field_list = m_settings.znqb_field_list;
    field_lists.private_field_list = m_settings.private_field_list;
    field_lists.pr_host = m_settings.ws_pr_ip;
    field_lists.dr_host = m_settings.ws_dr_ip;
    field_lists.ftp_port = m_settings.ftp_port;
    field_lists.ftp_password = m_settings.field_list_ftp_password;
    m_replies = std::make_shared<HandlerReplyChannel>(m_api_server);
    m_uploads.reset(new RecordFileUploads(uploads, m_replies));
    m_field_lists.reset(new FieldListUpdater(field_lists));
}

// Waits up to kWorkerShutdownMs (10 s) for each worker, logs one that is still busy and drops it
// anyway. The reply channel is detached only after the uploads that use it have been stopped. Each
// step checks its pointer, so a second call does nothing.
void KPXClient::stop_workers() {
    if (m_uploads) {
        if (!m_uploads->shutdown(kWorkerShutdownMs)) {
            ONX_LOG_WRN(m_log_handle, 0, this, "Record-file uploads still running at shutdown");
        }
        m_uploads.reset();
    }
    if (m_replies) {
        m_replies->detach();
        m_replies.reset();
    }
    if (m_field_lists) {
        if (!m_field_lists->shutdown(kWorkerShutdownMs)) {
            ONX_LOG_WRN(m_log_handle, 0, this, "Field-list check still running at shutdown");
        }
        m_field_lists.reset();
    }
}

bool KPXClient::handler_is_live(const std::string& handler) const {
    // A handler with no recorded state counts as not live.
    const auto entry = m_handler_states.find(handler);
    return entry != m_handler_states.end() && entry->second == KPXAPI::STATE_LIVE;
}

void KPXClient::check_field_list() {
    if (m_field_lists) {
        m_field_lists->check_field_list();
    }
}

void KPXClient::reload_field_list() {
    if (m_field_lists) {
        m_field_lists->reload_field_list();
    }
}

void KPXClient::discover_interfaces() {
    if (m_state != CONFIGURED) {
        return;
    }
    // The order matters. The server exists before start_workers builds the reply channel around
    // it. The notifiers and the stop hook are in place before any traffic. The timers run before
    // listen.
    change_state(DISCOVERING_INTERFACES);
    KPXAPI::KPXAPIServer::Settings api_settings;
    // The rule set keeps the time-out within an int.
    api_settings.send_timeout_ms = static_cast<int>(m_settings.kpxapi_server_send_timeout);
    api_settings.allowed_peers = m_settings.kpxapi_server_allowed_peers;
    m_api_server = new KPXAPI::KPXAPIServer(
        this, m_settings.kpxapi_server_port, m_settings.kpxapi_server_listen_retry_max,
        m_settings.kpxapi_server_listen_retry_sleep, m_settings.kpxapi_server_ip, api_settings);
    // Jobs send on this thread; the pass's requests go out together at its end.
    m_api_server->defer_send_wakeups();
    start_workers();
    register_notifier(m_resolved);
    register_notifier(m_stopping);
    // The hook runs on the process's stopping thread. It posts m_stopping and waits in
    // stop_at_once for this thread's accounting.
    ONX::Process::set_stop_hook([this] { stop_at_once(); });
    open_soap_port();
    start_timers();
    // A failed API listen, or a FAILED set earlier by open_soap_port, keeps the client from
    // reaching READY.
    if (!m_api_server->listen()) {
        change_state(FAILED);
    }
    if (m_state != FAILED) {
        change_state(READY);
    }
}

void KPXClient::open_soap_port() {
    m_soap_listener = tcp_connection_create();
    // Buffer sizes are set before listen so that they apply to the listening socket and the
    // connections taken from it.
    m_soap_listener->set_receive_buffer_size(
        static_cast<int>(m_settings.cif_tcp_receive_buffer_size));
    m_soap_listener->set_send_buffer_size(static_cast<int>(m_settings.cif_tcp_send_buffer_size));
    try {
        // A backlog as deep as the connection pool: a burst of connects from
        // QDT up to the number of sessions the client can hold is never
        // dropped by the listener's queue (a dropped connect waits seconds
        // for its retransmission).
        m_soap_listener->listen(m_settings.server_ip, m_settings.server_port,
                                get_scheduler()->connection_capacity());
        ONX_LOG_INF(m_log_handle, 90507, this,
                    "SOAP server listening on " << m_settings.server_ip << ":"
                                                << m_soap_listener->get_port());
    } catch (const ONX::BadStateException& e) {
        ONX_LOG_ERR(m_log_handle, 90504, this,
                    "Bad state exception when binding to server port: " << e);
        change_state(FAILED);
    } catch (const ONX::BindSocketException& e) {
        ONX_LOG_ERR(m_log_handle, 90504, this, "Unable to bind to server port: " << e);
        change_state(FAILED);
    } catch (const ONX::ListenSocketException& e) {
        ONX_LOG_ERR(m_log_handle, 90504, this, "Unable to listen on server port: " << e);
        change_state(FAILED);
    } catch (const std::exception& e) {
        ONX_LOG_ERR(m_log_handle, 90504, this,
                    "Exception caught in KPXClient::discover_interfaces()"
                        << ", exception type: " << exception_type(e)
                        << ", details: " << exception_details(e) << "\n");
        change_state(FAILED);
    } catch (...) {
        ONX_LOG_ERR(m_log_handle, 90504, this,
                    "Exception caught in KPXClient::discover_interfaces() throw ()"
                        << ", unexpected exception, might need to restart the application to "
                           "avoid unexpected behaviour!!!\n");
        change_state(FAILED);
        throw;
    }
}

ONX::Timer* KPXClient::start_timer(std::uint64_t hundredths) {
    ONX::Timer* timer = timer_create();
    // A zero interval leaves the timer made but never started. For example,
    // field_list_check_interval 0 means the check never runs, while process_timeout can still
    // match the pointer.
    if (hundredths != 0) {
        timer->start(hundredths, true);
    }
    return timer;
}

void KPXClient::start_timers() {
    // Intervals given in seconds are multiplied by 100 to fit start_timer. For example, a 60 s
    // cache-clean interval becomes 6000, and the job-rate timer gets kWindowMs / 10 = 20 to match
    // the 200 ms window.
    m_field_list_check_timer = start_timer(m_settings.field_list_check_interval);
    m_field_list_reload_timer = start_timer(m_settings.field_list_reload_interval);
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    // Validated at configuration; a text that got past (it cannot) rolls over
    // at midnight rather than failing here.
    if (!KPXClientSettings::parse_rollover_time(m_settings.log_rollover_time, hour, minute,
                                                second)) {
        hour = minute = second = 0;
    }
    m_log_rollover_timer = timer_create();
    m_log_rollover_timer->start(hour, minute, second, true);
    m_notification_cache_timer =
        start_timer(std::uint64_t{m_settings.notification_cache_clean_interval_in_seconds} * 100);
    m_cif_heartbeat_timer = start_timer(500);
    m_thread_monitor.start();
    m_outstanding_jobs_timer =
        start_timer(std::uint64_t{m_settings.outstanding_jobs_clean_interval_in_seconds} * 100);
    m_job_rate_timer = start_timer(JobThrottle::kWindowMs / 10);
    m_orr_timer = start_timer(m_settings.client_registration_timer_interval);
    // Started at 1 ms and lent to the pump, which parks it when idle and re-arms it on new work.
    m_pump_timer = timer_create();
    m_pump_timer->start_ms(1, true);
    m_pump.set_timer(m_pump_timer);
}

void KPXClient::delete_timer(ONX::Timer*& timer) {
    // The pointer is taken by reference and always set to null. A second call then finds null and
    // does nothing, and process_timeout can no longer match a deleted timer.
    if (timer != nullptr && timer->assigned()) {
        if (timer->running()) {
            timer->stop();
        }
        timer_delete(timer);
    }
    timer = nullptr;
}

void KPXClient::process_shutdown() {
    ONX_LOG_DEBUG(m_log_handle, ONX::logmask_t(), this, "KPXClient process_shutdown()");
    delete_timer(m_field_list_check_timer);
    delete_timer(m_field_list_reload_timer);
    delete_timer(m_log_rollover_timer);
    delete_timer(m_notification_cache_timer);
    delete_timer(m_cif_heartbeat_timer);
    m_thread_monitor.stop();
    delete_timer(m_outstanding_jobs_timer);
    delete_timer(m_job_rate_timer);
    // The pump lets go of the timer before it is deleted, so a later arm or park_when_idle finds
    // null instead of a deleted timer.
    m_pump.set_timer(nullptr);
    delete_timer(m_pump_timer);
    delete_timer(m_orr_timer);
    // Jobs first: a job may still point at a session.
    for (auto& entry : m_job_timers) {
        // Job timers go before the jobs they fire for, so none can fire for a deleted job.
        if (entry.second != nullptr && entry.second->assigned()) {
            timer_delete(entry.second);
        }
    }
    m_job_timers.clear();
    for (auto& entry : m_jobs) {
        delete entry.second;
    }
    m_jobs.clear();
    clear_ORR();
    // While the handlers are still connected: what they sent and the client
    // never posted is answered or logged now, the rest when the sessions go.
    account_for_unsent();
    // What the handlers send from here on waits for the release of the
    // handlers, or is counted by a stop whose grace runs out.
    ONX_LOG_DEBUG(m_log_handle, kLogMask, this,
                  "KPXClient process_shutdown(): inbound messages accounted for, stopping the "
                  "workers");
    // The same purge the cache timer makes with the configured duration, here called with 0.
    KPXMSG::VMN_Cache::purge(0);
    // Before the API server and the dictionary go: no upload answers a
    // deleted server, no check or reload outlives the dictionary. This may
    // take long (an upload to a host that never answers), and a stop that
    // ends the process at once meanwhile leaves only its grace for it.
    stop_workers();
    // Registered with the server's creation at discovery.
    const bool discovered = m_api_server != nullptr;
    // The resolver stops before the handlers are released; by its own rule, look-ups still pending
    // end FAILED.
    if (m_addresses) {
        m_addresses->stop();
    }
    release_handlers();
    // A stop hook under way waits for this, not for its request, which this
    // thread serves no more: removing the hook waits for it to return, so
    // it must not wait out its grace first.
    mark_accounted();
    // Only a discovered client set the hook and registered the notifiers, so only it removes them.
    if (discovered) {
        ONX::Process::set_stop_hook(nullptr);
        deregister_notifier(m_stopping);
        deregister_notifier(m_resolved);
    }
    QOR_NAMESPACE::FieldTypePoolManager::clean_up();
}

void KPXClient::release_handlers() {
    // Always drops the first session; drop_session must remove that entry, or this loop never
    // ends.
    while (!m_sessions.empty()) {
        drop_session(m_sessions.begin());
    }
    // The API receiving thread may wait for room in a queue: release it, or
    // the server's threads could not end.
    m_pump.close();
    if (m_api_server != nullptr) {
        // The answers queued so far are ahead of this order on the event
        // thread's queue, so they are sent before the handlers go.
        m_api_server->disconnect_all();
        m_api_server->release_send_wakeups();
        // The server is deleted only after process_shutdown's stop_workers, so no worker still
        // holds it through the reply channel.
        delete m_api_server;
        m_api_server = nullptr;
    }
    // What came in meanwhile (the handlers are gone: logged, not answered).
    account_for_unsent();
}

void KPXClient::mark_accounted() {
    {
        // The flag is set under the mutex that stop_at_once waits on, so its predicate cannot miss
        // the change. The notify comes after the unlock.
        std::lock_guard<std::mutex> lock(m_stopping_mutex);
        m_accounted = true;
    }
    m_stopped.notify_all();
}

void KPXClient::stop_at_once() {
    // The lock is taken before the post, so a mark_accounted on the client thread cannot slip in
    // between the post and the wait and be missed. If the post throws, the hook returns at once
    // without waiting.
    std::unique_lock<std::mutex> lock(m_stopping_mutex);
    try {
        m_stopping.post();
    } catch (...) {
        return;
    }
    if (m_stopped.wait_for(lock, std::chrono::milliseconds(kStopGraceMs),
                           [this] { return m_accounted; })) {
        return;
    }
    // The client thread is busy elsewhere (stopping its workers): what the
    // handlers sent since its last accounting goes now, counted at least
    // (the ends of their connections are no messages).
    const std::size_t left = m_pump.messages();
    // Past the grace, only the count of undispatched handler messages is logged. A count of 0 logs
    // nothing.
    if (left != 0) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    left << " messages of handlers not accounted for: the server is stopping "
                            "and its grace of "
                         << kStopGraceMs << " ms ran out");
    }
}

void KPXClient::process_unhandled_exception(ONX::Exception& exception) {
    ONX_LOG_ERR(m_log_handle, 90501, this,
                "process_unhandled_exception called! Exception details"
                    << ", text: " << exception.get_text() << ", info: " << exception.get_info()
                    << ", file: " << exception.get_file() << ", line: " << exception.get_line()
                    << ", code: " << exception.get_code() << ", exception type: "
                    << exception_type(exception) << ", what: " << exception.what() << "\n");
    // Any exception that reaches here fails the client; it does not retry.
    change_state(FAILED);
}

void KPXClient::process_pass_end() {
    // The other half of defer_send_wakeups: at each pass end, the sends held during the pass are
    // woken. Before discovery and after the server is deleted it does nothing.
    if (m_api_server != nullptr) {
        m_api_server->release_send_wakeups();
    }
}

// ---- Timers.

void KPXClient::process_timeout(ONX::Timer* timer, std::uint32_t missed) {
    if (timer == nullptr) {
        return;
    }
    // The pump timer fires every millisecond, so it is tested first and returns before any other
    // dispatch.
    if (timer == m_pump_timer) {
        process_inbound_queues(true);
        return;
    }
    // Job-rate and heartbeat ticks leave nothing to write, so they do not wake a parked pump.
    if (timer != m_job_rate_timer && timer != m_cif_heartbeat_timer) {
        // Time-outs answer requests, re-post registrations, run jobs: their
        // bytes are written by the pump.
        arm_pump();
    }
    if (timer == m_configuring_timer) {
        ONX_LOG_ERR(m_log_handle, 90505, this, "Configuring timer expired");
        change_state(FAILED);
        delete_timer(m_configuring_timer);
    } else if (timer == m_job_rate_timer) {
        // Closes the 200 ms window, which measures the rate and carries deferred jobs into the
        // next window.
        m_job_throttle.new_window();
    } else if (timer == m_orr_timer) {
        timeout_ORRs();
    } else if (timer == m_field_list_check_timer) {
        check_field_list();
    } else if (timer == m_field_list_reload_timer) {
        reload_field_list();
    } else if (timer == m_log_rollover_timer) {
        roll_over_logs();
    } else if (timer == m_notification_cache_timer) {
        if (log_dump_enabled(m_log_handle.manager(), single_bit_mask(kCacheSizeBit))) {
            ONX_LOG_INF(m_log_handle, 0, this,
                        "Notification Cache Map Size/Count: " << KPXMSG::VMN_Cache::size());
        }
        KPXMSG::VMN_Cache::purge(m_settings.notification_cache_duration_in_seconds);
    } else if (timer == m_cif_heartbeat_timer) {
        cif_heartbeat();
    } else if (timer == m_outstanding_jobs_timer) {
        // When a clean removes any job, the cleaned count is logged and the count dump is skipped
        // for this tick. Otherwise the count is dumped when its dump bit is on.
        const std::size_t before = m_jobs.size();
        if (before != 0) {
            clean_outstanding_jobs();
            const std::size_t after = m_jobs.size();
            if (after < before) {
                ONX_LOG_INF(
                    m_log_handle, 0, this,
                    "Cleaned up outstanding KPXClient jobs from " << before << " to " << after);
                return;
            }
        }
        if (log_dump_enabled(m_log_handle.manager(), single_bit_mask(kOutstandingJobsBit))) {
            ONX_LOG_INF(m_log_handle, 0, this,
                        "Outstanding KPXClient jobs count: " << m_jobs.size());
        }
    } else if (!session_timed_out(timer)) {
        waiting_jobs_due(timer);
    }
}

void KPXClient::roll_over_logs() {
    // Without a manager given to set_log_manager it only warns. Otherwise it starts a new file,
    // noting the rollover first when logging is on.
    ONX::LogManager* log_manager = get_rollover_log_manager();
    if (log_manager == nullptr) {
        ONX_LOG_WRN(m_log_handle, 90221, this, "Failed to archive the logfile at rollover");
        return;
    }
    if (log_manager->log_enabled()) {
        ONX_LOG_INF(m_log_handle, 0, this, "Archiving the logfile at rollover");
    }
    log_manager->new_file();
}

void KPXClient::cif_heartbeat() {
    // Called from the client thread's own 500 timer, so a client thread stuck on other work stops
    // beating. The API threads beat through the two methods below.
    m_thread_monitor.heartbeat(ThreadMonitor::CIF_THREAD);
}

void KPXClient::receiving_thread_alive() {
    m_thread_monitor.heartbeat(ThreadMonitor::API_RECEIVING_THREAD);
}

void KPXClient::sending_thread_alive() {
    m_thread_monitor.heartbeat(ThreadMonitor::API_SENDING_THREAD);
}

}  // namespace PLUV
