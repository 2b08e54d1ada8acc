/*
 * Writes the surplus-records upload as a CR LF text file: seven header lines from the job, then
 * one "<PUX> <domain>" line per record. The handler's reply is a SurplusRecordsReply correlated by
 * the job's correlation id.
 */
#include "src/KPXClient/PutSurplusRecordsThread.h"

#include "kpxapi/OutReply.h"
#include "src/KPXClient/RecordFileName.h"

namespace PLUV {

namespace {

const RecordFileThread::Kind kSurplus = {"PutSurplusRecords", "_DEL", ".del", "SurplusRecords",
                                         "Surplus"};

}  // namespace

PutSurplusRecordsThread::PutSurplusRecordsThread(const RecordFileJob& job,
                                                 std::vector<KPXAPI::PUXDomainPair> surplus_records)
    : RecordFileThread(job, kSurplus), m_surplus_records(std::move(surplus_records)) {}

std::string PutSurplusRecordsThread::compose(const std::string& file_name) const {
    const RecordFileJob& j = job();
    std::string text;
    // This is only a capacity guess, 256 bytes of header and 24 per record; longer values just
    // make the string grow.
    text.reserve(256 + m_surplus_records.size() * 24);
    text += "! KPXClient SurplusRecords " + file_name + "\r\n";
    text += "! Service:" + single_line(j.service) + "\r\n";
    text += "! Server:" + single_line(j.server_name) + "\r\n";
    // Live is a flag, written as a literal.
    text += j.live ? "! Live:TRUE\r\n" : "! Live:FALSE\r\n";
    text += "! Handler:" + single_line(j.handler) + "\r\n";
    text += "! RemoteHost:" + single_line(j.host) + "\r\n";
    text += "! KPX job:" + std::to_string(static_cast<std::uint32_t>(j.job_id)) + "\r\n";
    for (const KPXAPI::PUXDomainPair& record : m_surplus_records) {
        // The PUX is passed through single_line; the domain is a number and needs no such care.
        text += single_line(record.m_pux);
        text += ' ';
        text += std::to_string(record.m_domain);
        text += "\r\n";
    }
    return text;
}

std::shared_ptr<KPXAPI::KPXClientOut::Reply> PutSurplusRecordsThread::make_reply() const {
    return std::make_shared<KPXAPI::KPXClientOut::SurplusRecordsReply>(job().correlation_id);
}

}  // namespace PLUV
