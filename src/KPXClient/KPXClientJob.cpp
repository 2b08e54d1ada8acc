/*
 * Gives each job a process-wide id and runs it under the client's throttle. Ids come from one
 * atomic counter shared by every job, and set_next_job_id can reposition it. register_job adds the
 * job to the client under its id, refuses an id that is already held, and notes the registration
 * time in seconds. start registers first unless told the job already was, then either executes at
 * once or queues the job for the throttle's delay. A reply is passed to the job's service handler,
 * if it has one.
 */
#include "src/KPXClient/KPXClientJob.h"

#include <atomic>
#include <utility>

#include "framework/TimeSource.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/JobThrottle.h"
#include "src/KPXClient/ServiceHandler.h"

namespace PLUV {

namespace {

std::atomic<std::uint32_t> g_next_job_id{1};

// DEBUG lines of the jobs: log mask bit 65.
const ONX::logmask_t kJobMask(0, 0x1);

std::uint32_t take_job_id() {
    std::uint32_t id = g_next_job_id.fetch_add(1);
    // 0 is skipped, also after the counter wraps, so no job is given id 0.
    while (id == 0) {
        id = g_next_job_id.fetch_add(1);
    }
    return id;
}

}  // namespace

std::uint32_t KPXClientJob::next_job_id() {
    const std::uint32_t id = g_next_job_id.load();
    // Reports 1 while the counter sits at 0, which is the id take_job_id would hand out next.
    return id == 0 ? 1 : id;
}

void KPXClientJob::set_next_job_id(std::uint32_t id) {
    g_next_job_id.store(id);
}

KPXClientJob::KPXClientJob(std::string log_name, ClientCore& client, ServiceHandler* handler)
    : m_client(client),
      m_log_handle(std::move(log_name)),
      m_job_id(take_job_id()),
      m_handler(handler) {
    ONX_LOG_DEBUG(m_log_handle, kJobMask, this, "Creating job id:" << m_job_id);
}

KPXClientJob::~KPXClientJob() {
    ONX_LOG_DEBUG(m_log_handle, kJobMask, this, "Destructing job id:" << m_job_id);
}

bool KPXClientJob::register_job() {
    if (m_client.find_job(m_job_id) != nullptr) {
        ONX_LOG_ERR(m_log_handle, 90506, this,
                    "JobID " << m_job_id << " already exists! Can't register job");
        return false;
    }
    m_registration_time = static_cast<std::int64_t>(ONX::TimeSource::system().wall_us() / 1000000);
    m_client.add_job(m_job_id, this);
    return true;
}

bool KPXClientJob::start(bool registered) {
    if (!registered && !register_job()) {
        ONX_LOG_ERR(m_log_handle, 90506, this, "Unable to register job id: " << m_job_id);
        return false;
    }
    const std::int64_t delay_ms = m_client.job_throttle().admit();
    if (delay_ms > 0) {
        // Whole ticks, rounded up: a job cut short would run before the
        // window it was deferred from has ended, while that window is full.
        m_client.queue_job(this, static_cast<std::uint64_t>((delay_ms + 9) / 10));
    } else {
        execute();
    }
    return true;
}

bool KPXClientJob::process_reply(bool& close_session, bool& /*restart*/,
                                 const std::shared_ptr<KPXAPI::KPXClientIn::Message>& /*reply*/,
                                 const std::string& /*handler_name*/) {
    if (m_handler == nullptr) {
        return true;
    }
    // A failed send of the response asks the caller to close the session. The job is finished
    // either way, so true is always returned.
    close_session = !m_handler->send_response(this);
    return true;
}

}  // namespace PLUV
