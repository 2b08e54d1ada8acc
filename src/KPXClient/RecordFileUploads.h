#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/KPXClient/RecordFileJob.h"
#include "src/KPXClient/RecordUploadSettings.h"

namespace KPXAPI {
namespace KPXClientIn {
class RecordListRequest;
class ReconResultsRequest;
class SurplusRecordsRequest;
}  // namespace KPXClientIn
}  // namespace KPXAPI

namespace PLUV {

class HandlerReplyChannel;
class RecordFileThread;
class WorkerThreadGroup;

// The client's side of the record-file uploads: for each surplus-records or
// recon-results request it counts the request and starts one upload thread
// for the primary host and, when a DR host is set, one for the DR host. Only
// the primary copy answers the handler.
//
// Used on the client thread only (the counters are not guarded); the threads
// it starts share nothing with it but the reply channel and the worker
// group. At most kMaxRunning upload threads run at once and kMaxWaiting more
// wait; a request beyond that is answered at once as failed.
//
// Plugging in (client thread):
//   RecordFileUploads uploads(settings, channel);   // when the API server exists
//   uploads.set_settings(settings);                  // on a configuration change
//   uploads.handle_surplus_records_request(*msg, handler, live);   // type 14
//   uploads.handle_recon_results_request(*msg, handler, live);     // type 16
//   uploads.shutdown(timeout_ms);   // before the API server is deleted
class RecordFileUploads {
public:
    static constexpr std::size_t kMaxRunning = 16;
    static constexpr std::size_t kMaxWaiting = 1000;

    RecordFileUploads(const RecordUploadSettings& settings,
                      std::shared_ptr<HandlerReplyChannel> replies,
                      std::size_t max_running = kMaxRunning, std::size_t max_waiting = kMaxWaiting);
    ~RecordFileUploads();
    RecordFileUploads(const RecordFileUploads&) = delete;
    RecordFileUploads& operator=(const RecordFileUploads&) = delete;

    void set_settings(const RecordUploadSettings& settings) { m_settings = settings; }

    // `live`: the handler's recorded mode is LIVE (no record counts as not
    // live). A thread that cannot be created throws what
    // ONX::ActiveObject::start throws (the DR copy is then not made).
    void handle_surplus_records_request(const KPXAPI::KPXClientIn::SurplusRecordsRequest& request,
                                        const std::string& handler, bool live);
    void handle_recon_results_request(const KPXAPI::KPXClientIn::ReconResultsRequest& request,
                                      const std::string& handler, bool live);

    std::uint32_t surplus_request_count() const { return m_surplus_request_count; }
    std::uint32_t recon_request_count() const { return m_recon_request_count; }

    // Waits at most timeout_ms until no upload runs or waits; true then.
    bool wait_idle(int timeout_ms);

    // Detaches the reply channel, so no late thread answers any more, drops
    // the waiting uploads and waits at most timeout_ms for the running ones;
    // true when none runs any more.
    bool shutdown(int timeout_ms);

private:
    // The primary host's job for a request.
    RecordFileJob make_job(const KPXAPI::KPXClientIn::RecordListRequest& request,
                           const std::string& handler, bool live, const std::string& upload_path,
                           std::uint32_t count) const;
    // The DR host's copy of a primary job.
    RecordFileJob dr_job(const RecordFileJob& primary) const;
    void launch(std::unique_ptr<RecordFileThread> thread);

    RecordUploadSettings m_settings;
    std::shared_ptr<HandlerReplyChannel> m_replies;
    std::shared_ptr<WorkerThreadGroup> m_workers;
    std::uint32_t m_surplus_request_count = 0;
    std::uint32_t m_recon_request_count = 0;
};

}  // namespace PLUV
