/*
 * Writes the recon-results upload as XML: the job's fields become root attributes and each record
 * list becomes instrument lines, dropped first, then created, then inactive. The handler's reply
 * is a ReconResultsReply correlated by the job's correlation id. The strings shared by every file
 * of this kind sit in one constant handed to the base.
 */
#include "src/KPXClient/PutReconResultsRecordsThread.h"

#include "fieldtypes/XmlEscaper.h"
#include "kpxapi/OutReply.h"

namespace PLUV {

namespace {

using QOR_NAMESPACE::XmlEscaper;

// "_ReconResults" and ".xml" are the name part and extension seen in the upload's file name.
const RecordFileThread::Kind kRecon = {"PutReconResultsRecords", "_ReconResults", ".xml",
                                       "ReconResultsRecords", "ReconResults"};

// An attribute value: the five XML entities, and CR and LF as character
// references so the value cannot start a new line.
std::string attribute(const std::string& value) {
    return XmlEscaper::escaped(value, XmlEscaper::kNamedApostropheAttribute);
}

void root_attribute(std::string& text, const char* name, const std::string& value) {
    text += ' ';
    text += name;
    // Root attributes use double quotes and instrument attributes single quotes; the escaping
    // covers both.
    text += "=\"" + attribute(value) + "\"";
}

void instrument(std::string& text, const KPXAPI::PUXDomainPair& record, const char* type) {
    // The tag is left open: callers close it with " />" or first add lastactive. The domain is a
    // number and the type a literal, so only the PUX needs escaping.
    text += "<instrument pux='" + attribute(record.m_pux) + "' domain='" +
            std::to_string(record.m_domain) + "' type='" + type + "'";
}

}  // namespace

PutReconResultsRecordsThread::PutReconResultsRecordsThread(
    const RecordFileJob& job, std::vector<KPXAPI::PUXDomainPair> dropped_records,
    std::vector<KPXAPI::PUXDomainPair> created_records,
    std::vector<KPXAPI::PUXDomainLastUpdateDate> inactive_records)
    : RecordFileThread(job, kRecon),
      m_Dropped_records(std::move(dropped_records)),
      m_Created_records(std::move(created_records)),
      m_Inactive_dated_records(std::move(inactive_records)) {}

std::string PutReconResultsRecordsThread::compose(const std::string& file_name) const {
    const RecordFileJob& j = job();
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    text += "<KPXClient_ReconResultsRecords";
    root_attribute(text, "RemoteFileName", file_name);
    root_attribute(text, "Service", j.service);
    root_attribute(text, "Server", j.server_name);
    root_attribute(text, "Live", j.live ? "TRUE" : "FALSE");
    root_attribute(text, "Handler", j.handler);
    root_attribute(text, "RemoteHost", j.host);
    // Written as an unsigned 32-bit number, as in the surplus file.
    root_attribute(text, "KPX_Job_ID", std::to_string(static_cast<std::uint32_t>(j.job_id)));
    text += ">\r\n";
    for (const KPXAPI::PUXDomainPair& record : m_Dropped_records) {
        instrument(text, record, "Dropped");
        text += " />\r\n";
    }
    for (const KPXAPI::PUXDomainPair& record : m_Created_records) {
        instrument(text, record, "Created");
        text += " />\r\n";
    }
    for (const KPXAPI::PUXDomainLastUpdateDate& record : m_Inactive_dated_records) {
        instrument(text, record, "Inactive");
        // Only the inactive lines carry a date, escaped like the PUX.
        text += " lastactive='" + attribute(record.m_lastup_date_date) + "' />\r\n";
    }
    text += "</KPXClient_ReconResultsRecords>\r\n";
    return text;
}

std::shared_ptr<KPXAPI::KPXClientOut::Reply> PutReconResultsRecordsThread::make_reply() const {
    return std::make_shared<KPXAPI::KPXClientOut::ReconResultsReply>(job().correlation_id);
}

}  // namespace PLUV
