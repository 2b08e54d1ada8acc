/*
 * Turns each surplus-records or recon-results request into upload threads that are handed to a
 * bounded worker group. make_job takes a snapshot of the current settings, the request's fields
 * and the shared reply channel. dr_job copies that job for the DR host with primary off, so only
 * one answer reaches the handler. launch gives each thread either to the group or, when the group
 * refuses it, to the thread's own refuse path. shutdown detaches the reply channel before it stops
 * the group.
 */
#include "src/KPXClient/RecordFileUploads.h"

#include "kpxapi/ReconResultsRequest.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "src/KPXClient/HandlerReplyChannel.h"
#include "src/KPXClient/PutReconResultsRecordsThread.h"
#include "src/KPXClient/PutSurplusRecordsThread.h"
#include "src/KPXClient/WorkerThreadGroup.h"

namespace PLUV {

RecordFileUploads::RecordFileUploads(const RecordUploadSettings& settings,
                                     std::shared_ptr<HandlerReplyChannel> replies,
                                     std::size_t max_running, std::size_t max_waiting)
    : m_settings(settings),
      m_replies(std::move(replies)),
      m_workers(WorkerThreadGroup::create(max_running, max_waiting)) {}

RecordFileUploads::~RecordFileUploads() = default;

RecordFileJob RecordFileUploads::make_job(const KPXAPI::KPXClientIn::RecordListRequest& request,
                                          const std::string& handler, bool live,
                                          const std::string& upload_path,
                                          std::uint32_t count) const {
    // Settings are copied into the job here, so a later set_settings does not change uploads that
    // were already launched.
    RecordFileJob job;
    job.upload_path = upload_path;
    job.server_name = m_settings.server_name;
    job.handler = handler;
    job.host = m_settings.pr_host;
    job.port = m_settings.ftp_port;
    job.request_count = count;
    job.live = live;
    job.service = request.m_service;
    // Every job shares this one channel, which is how detaching it in shutdown silences threads
    // that are still running.
    job.replies = m_replies;
    job.correlation_id = request.m_correlation_id;
    job.msg_version = request.get_version();
    job.failure = request.m_failure;
    job.job_id = request.m_KPX_job_id;
    job.primary = true;
    return job;
}

RecordFileJob RecordFileUploads::dr_job(const RecordFileJob& primary) const {
    // The copy keeps the count, job id, service and upload path, so both hosts get the same name
    // parts. The timestamp is made in each thread and can still differ.
    RecordFileJob job = primary;
    job.host = m_settings.dr_host;
    job.primary = false;
    return job;
}

void RecordFileUploads::handle_surplus_records_request(
    const KPXAPI::KPXClientIn::SurplusRecordsRequest& request, const std::string& handler,
    bool live) {
    // The counter is raised before use, so the first request is numbered 1; after 4294967295 it
    // wraps to 0.
    ++m_surplus_request_count;
    const RecordFileJob job = make_job(request, handler, live, m_settings.surplus_records_upload,
                                       m_surplus_request_count);
    launch(std::make_unique<PutSurplusRecordsThread>(job, request.m_surplus_records));
    if (m_settings.has_dr_host()) {
        launch(std::make_unique<PutSurplusRecordsThread>(dr_job(job), request.m_surplus_records));
    }
}

void RecordFileUploads::handle_recon_results_request(
    const KPXAPI::KPXClientIn::ReconResultsRequest& request, const std::string& handler,
    bool live) {
    ++m_recon_request_count;
    const RecordFileJob job = make_job(
        request, handler, live, m_settings.recon_results_records_upload, m_recon_request_count);
    // Both copies are built from the same three record lists of this request, and each thread
    // keeps the lists it is given.
    auto make = [&](const RecordFileJob& j) {
        return std::make_unique<PutReconResultsRecordsThread>(j, request.m_Dropped_records,
                                                              request.m_Created_records,
                                                              request.m_Inactive_dated_records);
    };
    launch(make(job));
    if (m_settings.has_dr_host()) {
        launch(make(dr_job(job)));
    }
}

void RecordFileUploads::launch(std::unique_ptr<RecordFileThread> thread) {
    std::unique_ptr<GroupWorker> worker(thread.release());
    // When the group declines, worker still owns the thread. Releasing it hands it to refuse,
    // which replies and deletes it. The cast back is valid because the object came in as a
    // RecordFileThread.
    if (!m_workers->launch(worker)) {
        // Not taken: the handler is answered at once.
        static_cast<RecordFileThread*>(worker.release())->refuse();
    }
}

bool RecordFileUploads::wait_idle(int timeout_ms) {
    return m_workers->wait_idle(timeout_ms);
}

bool RecordFileUploads::shutdown(int timeout_ms) {
    if (m_replies) {
        // The channel is detached first, so uploads that finish during the wait below send no
        // answer.
        m_replies->detach();
    }
    return m_workers->shutdown(timeout_ms);
}

}  // namespace PLUV
