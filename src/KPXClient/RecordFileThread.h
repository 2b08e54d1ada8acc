#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/LogHandle.h"
#include "src/KPXClient/GroupWorker.h"
#include "src/KPXClient/RecordFileJob.h"

namespace KPXAPI {
namespace KPXClientOut {
class Reply;
}
}  // namespace KPXAPI

namespace PLUV {

// The common shape of the record-file threads: compose one record file in
// memory, upload it by FTP to the job's host (stored under a temporary name
// and renamed when complete, so a reader never sees half a file), and, for
// the primary copy only, answer the handler with the outcome. No retry; the
// thread deletes itself at the end.
class RecordFileThread : public GroupWorker {
public:
    // The texts and names of one kind of record file.
    struct Kind {
        const char* log_class;    // class name of the log handle
        const char* name_tag;     // follows the service in the file name
        const char* extension;    // ends the file name
        const char* reply_name;   // starts the reply texts
        const char* failure_tag;  // names the upload in exception lines
    };

    // The upload result that means failure.
    static constexpr std::int32_t kUploadFailed = 1000;

    // The file's name, made now from the job (names made file-safe).
    std::string make_file_name() const;
    // The URL of the file on the job's host: each segment of the upload
    // path escaped, then the whole file name as one escaped segment.
    std::string make_url(const std::string& file_name) const;
    // The file's bytes.
    virtual std::string compose(const std::string& file_name) const = 0;

    // For a request no thread could take: the reply phase alone, reporting
    // the upload as failed (primary copy only); then the object is deleted.
    void refuse();

protected:
    RecordFileThread(const RecordFileJob& job, const Kind& kind);

    void work() override;

    // A reply of the kind's type for the job's correlation id.
    virtual std::shared_ptr<KPXAPI::KPXClientOut::Reply> make_reply() const = 0;

    const RecordFileJob& job() const { return m_job; }

private:
    std::int32_t upload();
    void reply(std::int32_t upload_result);

    ONX::LogHandle m_log;
    RecordFileJob m_job;
    const Kind& m_kind;
};

}  // namespace PLUV
