#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "components/ConfigItemList.h"
#include "components/Controllable.h"
#include "components/Controller.h"
#include "components/PerformanceStatisticsProducer.h"
#include "components/ValidationRules.h"
#include "framework/CommandConsumer.h"
#include "framework/LogHandle.h"
#include "framework/Mutex.h"
#include "framework/Notifier.h"
#include "framework/SmartPointer.h"
#include "kpxapi/ServerCallBack.h"
#include "kpxapi/t_dbe_global_field.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/HeadendTable.h"
#include "src/KPXClient/InboundPump.h"
#include "src/KPXClient/JobThrottle.h"
#include "src/KPXClient/KPProcessorInterface.h"
#include "src/KPXClient/KPXClientSettings.h"
#include "src/KPXClient/OutgoingConnects.h"
#include "src/KPXClient/StatisticsReceiver.h"
#include "src/KPXClient/ThreadMonitor.h"
#include "src/KPXClient/server_session_key_t.h"

namespace KPXAPI {
class KPXAPIServer;
}

namespace ONX {
class TCPConnection;
class Timer;
}  // namespace ONX

namespace PLUV {

class FieldListUpdater;
class GenericSOAPMessage;
class HostAddresses;
class HandlerReplyChannel;
class KPXClientJob;
class ORR;
class KPXServerSession;
class KPXSession;
class QDTSOAPServiceHandler;
class RecordFileUploads;
class ServiceHandler;

// The program's main component, on a scheduler thread of its own (the
// monitored "CIF Thread"). It is configured by the configuration component,
// driven through its states by the control component (CONFIGURED ->
// discover_interfaces -> READY -> go_live -> LIVE), and owns the SOAP
// listener with every HTTP session, the job map with its waiting-job timers
// and the job-rate window, the API server, the inbound API queues, the
// client timers and the thread monitor.
//
// Everything but the interface slots, the API server's call-backs and the
// thread monitor runs on the client thread, so the maps need no lock.
//
// Interfaces (repository component "KPXClient"): "KPXClientInterface",
// "KPXClientConfigInterface", "ControlComponentInterface" (ignored
// notifications), "KPXClientControllableInterface",
// "KPXClientPerformanceStatisticsInterface", "KPProcessorInterface".
class KPXClient : public ONX::CommandConsumer, public KPXAPI::ServerCallBack, public ClientCore {
public:
    enum KPXClientState {
        NOT_STARTED = 0,
        STARTED = 1,
        CONFIGURING = 2,
        CONFIGURED = 3,
        DISCOVERING_INTERFACES = 4,
        READY = 5,
        LIVE = 6,
        STANDBY = 7,
        SHUTTING_DOWN = 8,
        FAILED = 9
    };
    static const char* const m_state_names[10];
    using SoapMessageFactory = std::function<GenericSOAPMessage*(ClientCore&, ServiceHandler*)>;
    static const char* get_state_name(KPXClientState state);

    // Mask bit 65: the client's own INFO lines.
    static constexpr ONX::logmask_t kLogMask{0, 0x1};

    // The checks sent with the configuration request (on the configuration
    // thread; reads only the item list).
    class KPXClientValidationRules : public ValidationRules {
    public:
        bool validate_config(std::list<std::string> names, const ConfigItemList* items) override;
    };

    KPXClient(std::string name, bool register_interfaces, ONX::SmartPointer<Controller> controller);

    // ---- Commands (client thread).
    void go_live();
    void go_standby();
    void shutdown();
    // Controllable::stop.
    void stop() { shutdown(); }
    void discover_interfaces();
    void configure(std::list<std::string> names, ONX::SmartPointer<ConfigItemList> items,
                   bool all_found, bool valid);
    void apply_dynamic_config(std::list<std::string> names,
                              ONX::SmartPointer<ConfigItemList> items);
    void set_controller(ONX::SmartPointer<Controller> controller);
    void get_statistics(int category);
    void process_message(std::uint32_t job_id,
                         std::shared_ptr<KPXAPI::KPXClientIn::Message> message,
                         std::string handler);
    // The client's own "ControlComponentInterface": notifications it ignores.
    void state_change_notification(ONX::SmartPointer<Controllable> notifier, std::string old_state,
                                   std::string new_state, bool flag) {}
    void register_controllable(ONX::SmartPointer<Controllable> controllable, std::string state) {}
    void first_controllable_notification(ONX::SmartPointer<Controllable> controllable) {}
    void second_controllable_notification(ONX::SmartPointer<Controllable> controllable) {}

    // ---- State.
    KPXClientState get_state() const { return m_state; }
    void change_state(KPXClientState state);
    const KPXClientSettings& settings() const { return m_settings; }
    void set_statistics_receiver(ONX::SmartPointer<StatisticsReceiver> receiver) {
        m_statistics_receiver = receiver;
    }
    // The limit per job-rate window for a configured rate per second: 0 (no
    // limit) only for 0; at least 1 for any other rate.
    static std::uint32_t throttle_limit(std::uint32_t jobs_per_second);

    // Before start: serves SOAP requests of `action` with messages from
    // factory (handed to the SOAP service handler when it is made).
    void add_soap_message(const std::string& action, SoapMessageFactory factory);

    // ---- Peers and access.
    bool has_write_access(const std::string& host) const override;
    KPXServerSession* get_server_connection(server_session_key_t key) override;
    std::uint16_t get_ws_port() const override { return m_settings.ws_port; }
    std::uint32_t get_snap_timeout() const override { return m_settings.snap_timeout; }
    KPXServerSession* get_web_service_session(bool primary) override;
    void server_answered(const KPXServerSession& session) override;
    bool has_dr_web_service() const override;
    void drop_session(KPXSession* session);
    const std::string& get_server_name() const override { return m_settings.server_name; }
    const std::string& get_server_ip() const override { return m_settings.server_ip; }
    std::uint16_t get_server_port() const override { return m_settings.server_port; }
    int get_notification_cache_duration() const {
        return static_cast<int>(m_settings.notification_cache_duration_in_seconds);
    }
    // The web-service alarm: raised (ERR_90201) by every failed outgoing
    // connection, cleared (CLR_90201) only once a state enquiry of category
    // "PR" finds the primary web service reachable again.
    bool server_connection_failed() const { return m_connects.alarm(); }
    // For that enquiry: true (the alarm is cleared; the caller writes the
    // clear) when what the primary's connection shows proves it back now.
    // Otherwise the client writes the clear itself later, if at all: at the
    // primary's next answer, or at the completion of a connect this starts;
    // which of them follows how the primary failed (OutgoingConnects).
    bool primary_reachable_again();
    std::size_t session_count() const { return m_sessions.size(); }
    std::size_t job_count() const { return m_jobs.size(); }
    std::size_t waiting_job_count() const { return m_job_timers.size(); }
    KPXAPI::KPXAPIServer* get_api_server() const { return m_api_server; }
    // This system and the handlers registered since start-up.
    // Posts a call-back for the job: the client thread later calls its
    // process_reply with no message, ahead of queued commands.
    void post_callback(std::uint32_t job_id);
    ThreadMonitor& thread_monitor() { return m_thread_monitor; }

    // ---- ClientCore.
    bool is_compression_enabled() const override { return m_settings.enable_compression; }
    void process_inbound_queues(bool flush) override;
    void process_ORR(std::uint64_t orr_id, const std::string& category,
                     bool execution_status) override;
    ServiceHandler* find_service_handler(const std::string& path) override;
    void cif_heartbeat() override;
    KPXClientJob* find_job(std::uint32_t job_id) override;
    void add_job(std::uint32_t job_id, KPXClientJob* job) override;
    void queue_job(KPXClientJob* job, std::uint64_t delay_hundredths) override;
    void end_job(std::uint32_t job_id, bool restart) override;
    void release_job(std::uint32_t job_id) override;
    void call_back(std::uint32_t job_id) override;
    JobThrottle& job_throttle() override { return m_job_throttle; }
    void sendMessage(const std::string& handler,
                     std::shared_ptr<KPXAPI::KPXClientOut::Message> message) override;
    int get_client_state() const override { return static_cast<int>(m_state); }
    std::string get_client_state_name() const override { return get_state_name(m_state); }
    void queue_ORR(ORR* record) override;
    // Re-sends (first time-out) or gives up on (second) the records older
    // than the registration time-out; stops the ORR timer once none is left.
    void timeout_ORRs();
    // Deletes every record, without replies (shutdown).
    void clear_ORR();
    std::size_t orr_count() const { return m_orrs.size(); }
    bool send_notifications(const std::string& handler) override;
    void set_handler_state(const std::string& handler, std::int32_t state) override {
        m_handler_states[handler] = state;
    }
    void update_headend_table(
        const KPXAPI::KPXClientIn::RegistrationRequestBase& registration) override;

    // ---- Field values as XML (any thread; each thread converts into
    // buffers of its own).
    // "<INSTRUMENT>", each field's element in order, "</INSTRUMENT>".
    static std::string instrument_to_xml(const std::vector<KPXAPI::t_dbe_global_field>& fields);
    // One field as "<NAME>value</NAME>" ("#BLANK#" for a blank field but a
    // real, empty for an empty buffer); "" (after a warning) when it cannot
    // be converted. A field type's std::exception other than an overflow is
    // thrown on as std::logic_error, anything else as std::runtime_error.
    static std::string field_to_xml(const KPXAPI::t_dbe_global_field& field);
    // The field's acronym, or "FID_" and its number.
    static std::string make_field_name(const KPXAPI::t_dbe_global_field& field);
    // Type 0; a buffer of length 0; other types whose value bytes are 0.
    static bool value_is_empty(const unsigned char* value, std::uint32_t size, std::int32_t type);

    // ---- Inbound API messages.
    // Queues a handler's message for the client thread (any thread; never
    // waits): OTFC and vehicle-maintenance notifications on the second
    // queue, everything else on the first. A notification that finds the
    // second queue full is refused: it goes on the first queue, to be cached
    // and answered "failed" (vehicle maintenance) or logged as not posted
    // (OTFC) without a post. The message that finds its queue empty wakes the
    // pump (one command for a batch); the others only queue.
    void enqueue_api_message(const std::string& handler,
                             std::shared_ptr<KPXAPI::KPXClientIn::Message> message);
    // Entries waiting in queue 0 or 1.
    std::size_t inbound_queue_depth(int queue) { return m_pump.depth(queue); }
    static constexpr std::size_t kDefaultInboundLimit = InboundPump::kDefaultLimit;
    void set_inbound_limit(std::size_t limit) { m_pump.set_limit(limit); }
    static constexpr std::uint64_t kConnectRetryMs = OutgoingConnects::kRetryMs;
    // An outgoing connect (QDT's web service, a snap receiver) still under
    // way after this many hundredths of a second counts as failed, like a
    // refused one. A host that drops packets (dead behind a router, a
    // firewall) neither accepts nor refuses for minutes: without a bound the
    // only end was the session's inactivity time-out (30 s shipped), with no
    // alarm, and the notifications written into the session waited that long
    // for their "failed" answer. 3 s lets a SYN lost once through (it is
    // sent again after 1 s), and a service that is up accepts far sooner.
    // It never exceeds the inactivity time-out (connect_bound), which was
    // the bound before.
    static constexpr std::uint32_t kConnectBound = 300;
    // At a stop that ends the process at once (the service's stop): how long
    // the process waits for the client to answer and log the notifications
    // it drops before it ends. Short against the service manager's own stop
    // time-out (systemd: 90 s), and the stop stays prompt.
    static constexpr int kStopGraceMs = 2000;
    static constexpr std::size_t kPumpBatch = InboundPump::kBatch;
    // Deletes jobs older than the configured age; a job whose session still
    // waits for it answers that session with a time-out fault first.
    void clean_outstanding_jobs();

    // ---- KPXAPI::ServerCallBack (API server threads).
    void message_received(const std::string& handler,
                          std::shared_ptr<KPXAPI::KPXClientIn::Message> message) override;
    void log(const std::string& text, int level) override;
    void receiving_thread_alive() override;
    void sending_thread_alive() override;
    // Queues the end of the handler's connection on the first queue, behind
    // what it sent before; its dispatch answers, as a send to a handler that
    // is not connected, every job whose request went to it before now.
    void handler_disconnected(const std::string& handler) override;

protected:
    ~KPXClient() override;

    void process_startup() override;
    void process_shutdown() override;
    void process_timeout(ONX::Timer* timer, std::uint32_t missed) override;
    void process_tcp_read(ONX::TCPConnection* connection) override;
    void process_tcp_write(ONX::TCPConnection* connection) override;
    void process_tcp_connected(ONX::TCPConnection* connection, bool ok) override;
    void process_tcp_accepted(ONX::TCPConnection* listener,
                              ONX::TCPConnection* connection) override;
    ONX::InterfaceMap create_interfaces() override;
    void process_unhandled_exception(ONX::Exception& exception) override;
    // The API requests of the pass wake the API event thread once.
    void process_pass_end() override;
    // The resolver has answered: the connects that waited for it go on.
    void process_notification(ONX::WaitHandle handle) override;

private:
    using SessionMap = std::map<ONX::TCPConnection*, KPXSession*>;
    using InMessagePtr = std::shared_ptr<KPXAPI::KPXClientIn::Message>;

    // The pump's hooks: a pump command; an entry of the queues dispatched;
    // whether the primary web service takes a notification now.
    InboundPump::Hooks pump_hooks();
    void dispatch(InboundPump::Entry& entry, const char* refusal);
    InboundPump::Outlet notification_outlet();
    // process_message with refusal: why a notification is not posted (null:
    // post it).
    void dispatch_message(std::uint32_t job_id, const InMessagePtr& message,
                          const std::string& handler, const char* refusal);
    // The made-up reply of a request that could not be sent (logged:
    // WRN_90218 when the handler is connected, else WRN_90223).
    std::shared_ptr<KPXAPI::KPXClientIn::Message> failed_reply(std::int32_t job_id, bool connected);
    // Answers, as a send to a handler that is not connected, each job whose
    // request went to the handler up to that instant.
    void fail_jobs_of(const std::string& handler, std::uint64_t disconnected_us);
    // At stop: every inbound entry not yet dispatched is let go, accounted
    // for with one warning per handler and kind ("N OTFC notifications of
    // handler H not posted: the server is stopping"); a vehicle-maintenance
    // notification is answered "failed" when its handler asked.
    void account_for_unsent();
    // Drops every session (their notifications not yet accepted answered
    // "failed" and logged), then disconnects the handlers and deletes the
    // API server, which sends every answer queued before.
    void release_handlers();
    // The process's stop hook (the thread that took the stop): has the
    // client thread account for what it drops and waits for it, at most
    // kStopGraceMs (a shutdown under way accounts by itself once its
    // workers have stopped). When the grace runs out, the handlers' messages
    // still in the pump are counted in one warning ("N messages of handlers
    // not accounted for: the server is stopping and its grace of 2000 ms ran
    // out").
    void stop_at_once();
    // The client has accounted for what it drops: a stop hook waiting on it
    // returns.
    void mark_accounted();
    // Every session sends what it holds; parks the pump when nothing is
    // left to do.
    void flush_sessions();
    void arm_pump() { m_pump.arm(); }
    // The primary web-service session for queue-1 entries: null while it
    // cannot be had, and for a second after a failed connect to it.
    KPXServerSession* notification_session();
    server_session_key_t primary_key() const;
    // The address an outgoing session was made for.
    static server_session_key_t key_of(const KPXSession& session);
    // kConnectBound, or the inactivity time-out when that is shorter.
    std::uint32_t connect_bound() const;
    // Starts the connect of an outgoing session to its host's address;
    // false when it failed at once (logged through connection_failed). A
    // name not resolved yet leaves the session waiting (true): its connect
    // starts when the answer arrives (connect_resolved), and the session's
    // connect bound runs meanwhile. The client thread never resolves a name
    // itself: a connect is only ever given a dotted address.
    bool start_connect(KPXServerSession& session);
    // The sessions waiting for host's address connect now, or fail.
    void connect_resolved(const std::string& host);
    // The host-address cache, made on first use (client thread).
    HostAddresses& addresses();
    // An outgoing session's connect did not complete within the bound: a
    // failed connect, and the session is dropped.
    void connect_timed_out(SessionMap::iterator position);
    // An outgoing session that failed (why and how, as for
    // connection_failed): the failed connection, then the session dropped,
    // its requests told.
    void session_failed(SessionMap::iterator position, const std::string& why,
                        OutgoingConnects::Failure how = OutgoingConnects::Failure::CONNECT);
    // A failed outgoing connection: ERR_90201 "Server connection failed"
    // (with why: ": host:port, " and why), the alarm raised, and no new
    // connect to that address from the notifications for a second; how it
    // failed decides what proves the primary back (OutgoingConnects).
    void connection_failed(const server_session_key_t& key, const std::string& why,
                           OutgoingConnects::Failure how = OutgoingConnects::Failure::CONNECT);
    void connection_made(const server_session_key_t& key);
    // The reply path: the job of that id takes the message (from the handler
    // it addressed only) and is ended when done.
    void deliver_reply(std::uint32_t job_id,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& message,
                       const std::string& handler);
    static void append_dump(std::ostringstream& line, KPXAPI::KPXClientIn::Message* message,
                            const char* separator);
    // Handlers of the notices and requests handlers send (job id, message,
    // handler name): IFFM and OTFC notices are posted to the primary web
    // service; vehicle-maintenance notifications are posted, answered when
    // asked and cached; surplus-record and recon-result lists go to the
    // record-file uploads. not_served logs a record list that arrives once
    // the uploads have stopped. refusal (notifications): why it is not
    // posted, null to post it.
    void handle_iffm_request(const InMessagePtr& message, const std::string& handler);
    void handle_otfc_request(const InMessagePtr& message, const std::string& handler,
                             const char* refusal);
    void handle_vmn_request(const InMessagePtr& message, const std::string& handler,
                            const char* refusal);
    void handle_vmn2_request(const InMessagePtr& message, const std::string& handler,
                             const char* refusal);
    void handle_surplus_records_request(std::uint32_t job_id, const InMessagePtr& message,
                                        const std::string& handler);
    void handle_recon_results_request(std::uint32_t job_id, const InMessagePtr& message,
                                      const std::string& handler);
    // A registration only under the connection's own name: another name is
    // logged and refused (answered with result 1 when a reply is wanted).
    bool registration_allowed(const KPXAPI::KPXClientIn::RegistrationRequestBase& registration,
                              const std::string& handler);
    void start_orr_timer();
    void stop_orr_timer();
    void not_served(std::uint32_t job_id, const KPXAPI::KPXClientIn::Message& message,
                    const std::string& handler);

    // The upload and field-list workers: made with the API server, given
    // the settings, and stopped (bounded) before the server or the
    // dictionary goes.
    void start_workers();
    void stop_workers();
    bool handler_is_live(const std::string& handler) const;
    // The field-list timers' work: start a check of the FTP host's lists;
    // reload the dictionary when a check replaced one.
    void check_field_list();
    void reload_field_list();

    void register_service_handlers();
    void answer_timed_out_job(KPXClientJob* job);
    void load_dictionary();
    void open_soap_port();
    void start_timers();
    ONX::Timer* start_timer(std::uint64_t hundredths);
    void delete_timer(ONX::Timer*& timer);
    void drop_session(SessionMap::iterator position);
    std::map<KPXClientJob*, ONX::Timer*>::iterator remove_job_timer(KPXClientJob* job);
    bool session_timed_out(ONX::Timer* timer);
    bool waiting_jobs_due(ONX::Timer* timer);
    void roll_over_logs();
    void close_job_rate_window();

    // Own interfaces and controller.
    ONX::SmartPointer<PerformanceStatisticsProducer> m_statistics_interface;
    ONX::SmartPointer<Controllable> m_controllable_interface;
    ONX::SmartPointer<StatisticsReceiver> m_statistics_receiver;
    ONX::SmartPointer<Controller> m_controller;
    ONX::SmartPointer<KPProcessorInterface> m_processor_interface;

    // The inbound API queues and their pump (its timer: m_pump_timer).
    InboundPump m_pump;
    // Retry times per address and the web-service alarm.
    OutgoingConnects m_connects;
    // Posted on the resolver's thread for each answer; registered with the
    // scheduler from discovery to shutdown. The cache's resolver is stopped
    // at shutdown (and by its destructor), before the notifier goes.
    ONX::Notifier m_resolved;
    std::unique_ptr<HostAddresses> m_addresses;
    // The stop hook's request to the client thread, and its answer.
    ONX::Notifier m_stopping;
    std::mutex m_stopping_mutex;
    std::condition_variable m_stopped;
    bool m_accounted = false;
    // Registrations forwarded and not yet answered, by record id.
    std::map<std::uint64_t, std::unique_ptr<ORR>> m_orrs;

    ONX::LogHandle m_log_handle;
    KPXClientState m_state = NOT_STARTED;
    KPXAPI::KPXAPIServer* m_api_server = nullptr;
    // Record-file uploads answer handlers through this channel; it is
    // detached (by the uploads' shutdown) before the API server is deleted.
    std::shared_ptr<HandlerReplyChannel> m_replies;
    std::unique_ptr<RecordFileUploads> m_uploads;
    // Made after the first dictionary load; shut down before it is unloaded.
    std::unique_ptr<FieldListUpdater> m_field_lists;
    ONX::TCPConnection* m_soap_listener = nullptr;

    SessionMap m_sessions;
    std::map<server_session_key_t, KPXServerSession*> m_server_sessions;
    std::map<std::uint32_t, KPXClientJob*> m_jobs;
    std::map<KPXClientJob*, ONX::Timer*> m_job_timers;
    std::map<std::string, ServiceHandler*> m_service_handlers;
    std::unique_ptr<QDTSOAPServiceHandler> m_soap_handler;
    std::vector<std::pair<std::string, SoapMessageFactory>> m_soap_messages;

    KPXClientSettings m_settings;

    ONX::Timer* m_configuring_timer = nullptr;
    ONX::Timer* m_field_list_check_timer = nullptr;
    ONX::Timer* m_field_list_reload_timer = nullptr;
    ONX::Timer* m_log_rollover_timer = nullptr;
    ONX::Timer* m_notification_cache_timer = nullptr;
    ONX::Timer* m_cif_heartbeat_timer = nullptr;
    ONX::Timer* m_outstanding_jobs_timer = nullptr;
    ONX::Timer* m_job_rate_timer = nullptr;
    ONX::Timer* m_orr_timer = nullptr;
    ONX::Timer* m_pump_timer = nullptr;

    ThreadMonitor m_thread_monitor;
    std::map<std::string, std::int32_t> m_handler_states;
    JobThrottle m_job_throttle;
};

// Stores the log manager through which the daily rollover renews the log
// files (once, at start-up, before the client starts).
void set_log_manager(ONX::LogManager* log_manager);
ONX::LogManager* get_rollover_log_manager();

}  // namespace PLUV
