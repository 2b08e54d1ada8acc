#pragma once

#include <vector>

#include "kpxapi/PUXDomainPair.h"
#include "src/KPXClient/RecordFileThread.h"

namespace PLUV {

// Uploads a handler's surplus records as a text file
// "<service>_DEL_<server>_<live|standby>_<handler>_<UTC time>_<count>_<job>.del"
// and, for the primary copy, answers with a SurplusRecordsReply.
//
// File: lines ending in CR LF; seven header lines ("! KPXClient
// SurplusRecords <file name>", "! Service:", "! Server:", "! Live:",
// "! Handler:", "! RemoteHost:", "! KPX job:"), then "<PUX> <domain>" per
// record in request order. Values are written as received, except that a
// CR or LF inside one becomes "_" so no value can add a line.
class PutSurplusRecordsThread : public RecordFileThread {
public:
    PutSurplusRecordsThread(const RecordFileJob& job,
                            std::vector<KPXAPI::PUXDomainPair> surplus_records);

    std::string compose(const std::string& file_name) const override;

protected:
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> make_reply() const override;

private:
    std::vector<KPXAPI::PUXDomainPair> m_surplus_records;
};

}  // namespace PLUV
