#pragma once

#include <vector>

#include "kpxapi/PUXDomainLastUpdateDate.h"
#include "kpxapi/PUXDomainPair.h"
#include "src/KPXClient/RecordFileThread.h"

namespace PLUV {

// Uploads a handler's recon results as an XML file
// "<service>_ReconResults_<server>_<live|standby>_<handler>_<UTC time>_<count>_<job>.xml"
// and, for the primary copy, answers with a ReconResultsReply.
//
// File (lines ending in CR LF): the XML declaration; the root start tag
// "<KPXClient_ReconResultsRecords" with RemoteFileName, Service, Server,
// Live, Handler, RemoteHost and KPX_Job_ID in double quotes; one
// "<instrument pux='..' domain='..' type='Dropped|Created' />" line per
// dropped, then created record, and one with type='Inactive' and
// lastactive='..' per inactive record; the end tag. Every attribute value is
// XML-escaped (CR and LF as character references), so any PUX keeps the
// file well-formed and on its lines.
class PutReconResultsRecordsThread : public RecordFileThread {
public:
    PutReconResultsRecordsThread(const RecordFileJob& job,
                                 std::vector<KPXAPI::PUXDomainPair> dropped_records,
                                 std::vector<KPXAPI::PUXDomainPair> created_records,
                                 std::vector<KPXAPI::PUXDomainLastUpdateDate> inactive_records);

    std::string compose(const std::string& file_name) const override;

protected:
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> make_reply() const override;

private:
    std::vector<KPXAPI::PUXDomainPair> m_Dropped_records;
    std::vector<KPXAPI::PUXDomainPair> m_Created_records;
    std::vector<KPXAPI::PUXDomainLastUpdateDate> m_Inactive_dated_records;
};

}  // namespace PLUV
