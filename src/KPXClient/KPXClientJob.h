#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/LogHandle.h"

namespace KPXAPI {
namespace KPXClientIn {
class Message;
}
}  // namespace KPXAPI

namespace PLUV {

class ClientCore;
class KPXClientSession;
class ServiceHandler;

// One unit of work run for a SOAP request (or a notification to the web
// service): a process-wide job id, entered in the client core's job map so
// that the handler's API reply finds it, started at once or deferred by the
// job-rate throttle, and answered through the service handler that created
// it, on the session the request came in on.
//
// Lifetime: the job map owns a registered job until ClientCore::end_job; a
// job that never registered is deleted by its creator. A session that goes
// away while it owes a reply ends its job, so a job never reaches a freed
// session. Client thread only.
class KPXClientJob {
public:
    // handler may be null (notifications to the web service answer nobody).
    KPXClientJob(std::string log_name, ClientCore& client, ServiceHandler* handler);
    virtual ~KPXClientJob();
    KPXClientJob(const KPXClientJob&) = delete;
    KPXClientJob& operator=(const KPXClientJob&) = delete;

    // Parses and starts the request; true when the reply is complete now.
    virtual bool process_message(const char* body, std::uint32_t length) = 0;
    // The job's work (normally: build and send its API request).
    virtual void execute() = 0;
    // Takes an API reply. True when the job is done with it; then
    // close_session asks the client core to drop the session and restart to
    // run the job again after its restart interval. The default writes the
    // job's reply through its handler and sets close_session when the
    // session is not to stay open; with no handler it does nothing.
    virtual bool process_reply(bool& close_session, bool& restart,
                               const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                               const std::string& handler_name);

    // The handler the job's API request went to, whose reply alone it takes;
    // null when any sender may answer (the default).
    virtual const std::string* addressed_handler() const { return nullptr; }

    // True while the job ends by a limit of its own (a running snap), so the
    // clean-up of outstanding jobs leaves it alone.
    virtual bool ends_by_itself() const { return false; }

    // Enters the job in the client core's job map; false (ERR 90506) when the
    // id is taken.
    bool register_job();
    // Registers (unless registered) and runs the job now, or queues it to
    // the end of the job-rate window. False when it could not register.
    bool start(bool registered);

    std::uint32_t get_job_id() const { return m_job_id; }
    void set_session(KPXClientSession* session) { m_session = session; }
    KPXClientSession* get_session() const { return m_session; }
    ServiceHandler* get_handler() const { return m_handler; }
    std::uint32_t get_restart_interval() const { return m_restart_interval; }
    void set_restart_interval(std::uint32_t hundredths) { m_restart_interval = hundredths; }
    std::int64_t get_registration_time() const { return m_registration_time; }
    // When the job's last API request went to its handler (monotonic
    // microseconds); 0 while it waits on no handler. Kept by the client core.
    std::uint64_t get_request_sent() const { return m_request_sent_us; }
    void set_request_sent(std::uint64_t monotonic_us) { m_request_sent_us = monotonic_us; }

    // The id the next job takes (ids never take 0, also when the 32-bit
    // counter wraps).
    static std::uint32_t next_job_id();
    static void set_next_job_id(std::uint32_t id);

protected:
    ClientCore& m_client;
    ONX::LogHandle m_log_handle;

private:
    std::uint32_t m_job_id;
    ServiceHandler* m_handler;
    KPXClientSession* m_session = nullptr;
    std::uint32_t m_restart_interval = 0;
    std::int64_t m_registration_time = 0;
    std::uint64_t m_request_sent_us = 0;
};

}  // namespace PLUV
