#pragma once

// A recon-results request whose PUXs hold "'", "&" and CR LF, and the exact
// file it makes (service "SVC", handler "H1", KPX job 17).

#include <cstdint>
#include <string>

#include "kpxapi/ReconResultsRequest.h"

namespace uploadtest {

inline KPXAPI::KPXClientIn::ReconResultsRequest recon_sample(std::int32_t correlation) {
    KPXAPI::PUXDomainLastUpdateDate inactive;
    inactive.m_pux = "OLD&1";
    inactive.m_domain = 9;
    inactive.m_lastup_date_date = "2020-01-31";
    return KPXAPI::KPXClientIn::ReconResultsRequest(correlation, {{"O'NE", 1}}, {{"L1\r\nL2", 2}},
                                                    {inactive}, "SVC", 17);
}

// `live` is "TRUE" or "FALSE"; `host` the host the copy went to.
inline std::string recon_sample_file(const std::string& name, const std::string& server,
                                     const std::string& live, const std::string& host) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<KPXClient_ReconResultsRecords RemoteFileName=\"" +
           name + "\" Service=\"SVC\" Server=\"" + server + "\" Live=\"" + live +
           "\" Handler=\"H1\" RemoteHost=\"" + host +
           "\" KPX_Job_ID=\"17\">\r\n"
           "<instrument pux='O&apos;NE' domain='1' type='Dropped' />\r\n"
           "<instrument pux='L1&#13;&#10;L2' domain='2' type='Created' />\r\n"
           "<instrument pux='OLD&amp;1' domain='9' type='Inactive' "
           "lastactive='2020-01-31' />\r\n"
           "</KPXClient_ReconResultsRecords>\r\n";
}

}  // namespace uploadtest
