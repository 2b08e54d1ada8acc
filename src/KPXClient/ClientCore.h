#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/KPXClient/server_session_key_t.h"

namespace KPXAPI {
namespace KPXClientIn {
class RegistrationRequestBase;
}
namespace KPXClientOut {
class Message;
}
}  // namespace KPXAPI

namespace PLUV {

class JobThrottle;
class KPXServerSession;
class ORR;
class KPXClientJob;
class KPXSession;
class ServiceHandler;

// What the HTTP and SOAP front end asks of the client core, the component
// that owns every session and job. The client component implements it; until
// it exists, the tests drive the sessions through a small client of their
// own. Everything here is called on the client thread only.
//
// The client core, in turn, owes the sessions this (they never delete
// themselves and take no timer or connection of their own):
//  - it builds each session right after accepting or connecting its
//    connection, gives it a timer (KPXSession::set_timer) and starts it;
//  - on a read event it calls KPXSession::on_tcp_read, on a write event or a
//    completed connect KPXSession::send_pending, and, every millisecond
//    while any session holds unwritten bytes, KPXSession::send_pending on
//    every session (the batching of small writes relies on that tick);
//  - it drops a session (stops and returns its timer, returns its connection,
//    deletes it) whenever one of those calls answers false or its timer
//    expires;
//  - it keeps the job map: a job enters it through KPXClientJob::register_job
//    and leaves it only through end_job (or the core's clean-up of old jobs);
//  - when a job's API reply arrives it calls KPXClientJob::process_reply with
//    both flags cleared and, when that answers true, drops the job's session
//    if the close flag is set, then calls end_job(id, restart flag).
class ClientCore {
public:
    // Outgoing sessions send compressed frames when this is true.
    virtual bool is_compression_enabled() const = 0;

    // Handles a batch of queued inbound API messages; with flush, then sends
    // what is pending on every session. Sessions call it with false once per
    // pass of their input processing.
    virtual void process_inbound_queues(bool flush) = 0;

    // The answer of a web service to a forwarded registration: the record's
    // id, the answering service's category ("PR", "DR") and its status.
    virtual void process_ORR(std::uint64_t orr_id, const std::string& category,
                             bool execution_status) = 0;

    // The handler registered for exactly this request path, or null.
    virtual ServiceHandler* find_service_handler(const std::string& path) = 0;

    // Records the heartbeat of the monitored client thread.
    virtual void cif_heartbeat() = 0;

    // The job map: the job of that id, or null; and the entry of a new one
    // (the caller has checked that the id is free).
    virtual KPXClientJob* find_job(std::uint32_t job_id) = 0;
    virtual void add_job(std::uint32_t job_id, KPXClientJob* job) = 0;

    // Runs the job's execute after delay hundredths of a second, unless the
    // job is waiting already.
    virtual void queue_job(KPXClientJob* job, std::uint64_t delay_hundredths) = 0;

    // Ends the job of that id: removes its pending timer, then re-queues it
    // after its restart interval (restart) or removes and deletes it. An
    // unknown id changes nothing.
    virtual void end_job(std::uint32_t job_id, bool restart) = 0;

    // Takes the job of that id out of the job map (and its pending timer)
    // without deleting it: for a job whose start failed part way, which its
    // creator then deletes.
    virtual void release_job(std::uint32_t job_id) = 0;

    // Sends a job's API request to the handler. When the handler is not
    // connected or the send is refused and the message expects a reply, the
    // job later receives a made-up failed reply (type 0, result 1) through
    // the reply path, on a later command; the caller sees no result.
    virtual void sendMessage(const std::string& handler,
                             std::shared_ptr<KPXAPI::KPXClientOut::Message> message) = 0;

    // Has the client thread call the job's process_reply with no message,
    // from a later command (a job's call-back).
    virtual void call_back(std::uint32_t job_id) = 0;

    // The client's state (a KPXClient::KPXClientState value) and its name.
    virtual int get_client_state() const = 0;
    virtual std::string get_client_state_name() const = 0;
    // True when requests from this peer host may write records.
    virtual bool has_write_access(const std::string& host) const = 0;

    // The job-rate state every job start counts against.
    virtual JobThrottle& job_throttle() = 0;

    // The settings "server.name", "server.ip" and "server.port".
    virtual const std::string& get_server_name() const = 0;
    virtual const std::string& get_server_ip() const = 0;
    virtual std::uint16_t get_server_port() const = 0;

    // The outgoing session to the primary (or disaster-recovery) web
    // service, connected when needed; null when it cannot be had.
    virtual KPXServerSession* get_web_service_session(bool primary) = 0;
    // True when a disaster-recovery web service is configured.
    virtual bool has_dr_web_service() const = 0;
    // The outgoing session to any address (snap pushes), connected when
    // needed; null when it cannot be had.
    virtual KPXServerSession* get_server_connection(server_session_key_t /*key*/) {
        return nullptr;
    }
    // An answer came on an outgoing session (the web-service alarm's clear
    // may wait for one). It must not drop or create sessions.
    virtual void server_answered(const KPXServerSession& /*session*/) {}
    // The settings "ws.port" and "snap_timeout" (seconds).
    virtual std::uint16_t get_ws_port() const { return 0; }
    virtual std::uint32_t get_snap_timeout() const { return 900; }

    // Takes over a new outstanding registration record and tracks it until
    // the web services answer or it times out.
    virtual void queue_ORR(ORR* record) = 0;
    // The handler state table: handler name -> KPXAPI::t_state.
    virtual void set_handler_state(const std::string& handler, std::int32_t state) = 0;
    // Records a new registration in the head-end table that "RegistrationInfo"
    // reports.
    virtual void update_headend_table(
        const KPXAPI::KPXClientIn::RegistrationRequestBase& registration) = 0;
    // QDT's request to have a handler's cached vehicle-maintenance
    // notifications posted again: when the primary web service can be had,
    // purges the cache by age, then re-sends the handler's ones (none for a
    // handler without any). False when the web service cannot be had.
    virtual bool send_notifications(const std::string& handler) = 0;

protected:
    ClientCore() = default;
    ~ClientCore() = default;
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;
};

}  // namespace PLUV
