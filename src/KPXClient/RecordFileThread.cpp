/*
 * Runs one record-file upload on a worker. It builds the name and URL from its own copy of the
 * job, has the subclass compose the bytes, and sends them by FTP. For the primary copy it then
 * answers the handler through the shared reply channel. work is the normal path. refuse serves a
 * request the worker group would not take: it does only the reply and then deletes the object.
 * Exceptions from the upload and from the reply are caught and logged, so neither leaves the
 * thread.
 */
#include "src/KPXClient/RecordFileThread.h"

#include <exception>

#include "framework/urllib/urllib.h"
#include "kpxapi/OutReply.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/HandlerReplyChannel.h"
#include "src/KPXClient/RecordFileName.h"

namespace PLUV {

RecordFileThread::RecordFileThread(const RecordFileJob& job, const Kind& kind)
    : m_job(job), m_kind(kind) {
    // The log handle takes the kind's class name, so each kind of record file logs under its own
    // name.
    m_log.initialise(kind.log_class);
}

std::string RecordFileThread::make_file_name() const {
    // The service, server and handler texts are cleaned before they are joined. The kind's tag
    // follows the cleaned service, and the counter and job id are taken from the job as they are.
    return make_record_file_name(file_name_part(m_job.service) + m_kind.name_tag,
                                 file_name_part(m_job.server_name), m_job.live,
                                 file_name_part(m_job.handler), m_job.request_count, m_job.job_id,
                                 m_kind.extension);
}

std::string RecordFileThread::make_url(const std::string& file_name) const {
    // The default port stays out of the URL.
    const std::uint16_t port = m_job.port == 21 ? 0 : m_job.port;
    std::string url = URLLIB::urllib_build_url("ftp", m_job.host, m_job.upload_path.c_str(), port);
    // This puts a "/" between the path and the file name when the built URL does not end in one;
    // an empty URL becomes just "/".
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url + URLLIB::urllib_escape(file_name);
}

void RecordFileThread::work() {
    // The result starts as failure, so an exception thrown by upload is reported to the handler as
    // a failed upload.
    std::int32_t result = kUploadFailed;
    try {
        result = upload();
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log, 90220, this,
                    "Failed to upload " << m_kind.failure_tag << ", exception type: "
                                        << exception_type(e) << ", error: " << e.what());
    } catch (...) {
        ONX_LOG_CRI(m_log, 90220, this,
                    "Failed to upload " << m_kind.failure_tag
                                        << ", unknown exception caught. KPXClient might "
                                           "terminate...");
    }
    // Only the primary copy answers; the DR copy's outcome shows only in its log lines.
    if (m_job.primary) {
        reply(result);
    }
}

void RecordFileThread::refuse() {
    ONX_LOG_WRN(m_log, 90220, this,
                "Too many record-file uploads waiting, "
                    << m_kind.failure_tag << " file not uploaded. Handler:" << m_job.handler
                    << " Service:" << m_job.service);
    if (m_job.primary) {
        reply(kUploadFailed);
    }
    // The object must be on the heap and owned by nothing else, and nothing may use it after this
    // line.
    delete this;
}

std::int32_t RecordFileThread::upload() {
    const std::string file_name = make_file_name();
    const std::string url = make_url(file_name);
    const std::string content = compose(file_name);
    const std::string temporary = file_name + ".tmp";
    // The final URL and the temporary name are passed together. Only kUploadFailed is logged here;
    // any other value is returned unchanged and counts as success in reply.
    const std::int32_t result = URLLIB::urllib_ftp_put_buffer(url, content.data(), content.size(),
                                                              true, nullptr, temporary.c_str());
    if (result == kUploadFailed) {
        ONX_LOG_WRN(m_log, 90220, this, "Failed to upload to " << url);
    }
    return result;
}

void RecordFileThread::reply(std::int32_t upload_result) {
    // Catching here keeps a failed reply from leaving work or refuse, so refuse still reaches its
    // delete.
    try {
        std::shared_ptr<KPXAPI::KPXClientOut::Reply> answer = make_reply();
        answer->m_reply_expected = false;
        const std::string tail = " Handler:" + m_job.handler + " Service:" + m_job.service;
        // The failure flag is checked first. A record list that was not read whole is reported as
        // failed even when the upload itself succeeded.
        if (m_job.failure) {
            answer->m_result = KPXAPI::RESULT_FAILED;
            answer->m_resultString =
                std::string(m_kind.reply_name) + " request processing failed." + tail;
        } else if (upload_result == kUploadFailed) {
            answer->m_result = KPXAPI::RESULT_FAILED;
            answer->m_resultString = std::string(m_kind.reply_name) + " file upload failed." + tail;
        } else {
            answer->m_result = KPXAPI::RESULT_SUCCESS;
            answer->m_resultString =
                std::string(m_kind.reply_name) + " file uploaded successfully" + tail;
        }
        // A job without a channel counts as not connected and is logged the same way as a handler
        // that has gone.
        const HandlerReplyChannel::SendResult sent =
            m_job.replies ? m_job.replies->send(m_job.handler, answer)
                          : HandlerReplyChannel::NOT_CONNECTED;
        // The correlation id is logged as unsigned, so -1 appears as 4294967295.
        const std::uint32_t jobid = static_cast<std::uint32_t>(m_job.correlation_id);
        if (sent == HandlerReplyChannel::SEND_FAILED) {
            ONX_LOG_WRN(m_log, 90218, this, "sendMessage failed for jobid:" << jobid);
        } else if (sent == HandlerReplyChannel::NOT_CONNECTED) {
            ONX_LOG_WRN(m_log, 90223, this, "Handler not connected for jobid:" << jobid);
        }
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log, 90220, this,
                    "Failed to reply " << m_kind.failure_tag << ", exception type: "
                                       << exception_type(e) << ", error: " << e.what());
    } catch (...) {
        ONX_LOG_CRI(m_log, 90220, this,
                    "Failed to reply " << m_kind.failure_tag
                                       << ", unknown exception caught. KPXClient might "
                                          "terminate...");
    }
}

}  // namespace PLUV
