#pragma once

#include <string>

#include "src/KPXClient/UNSOLICITED_msg.h"

namespace KPXMSG {

// The file-maintenance notice ("IFFM") of a handler, written whole when
// built: the envelope head, then
// <ProcessFileMaintenance><FileMaintenance><HostName/><HandlerName/>
// <Details><![CDATA[...]]></Details></FileMaintenance></ProcessFileMaintenance>
// and the envelope tail, without line breaks. Host and handler names are
// escaped; the details travel in CDATA sections that no "]]>" can end
// early.
class IFFM_msg : public UNSOLICITED_msg {
public:
    IFFM_msg(PLUV::ClientCore& client, const std::string& host_name,
             const std::string& handler_name, const std::string& details);
    ~IFFM_msg() override;

private:
    void write_body(const std::string& host_name, const std::string& handler_name,
                    const std::string& details);
};

}  // namespace KPXMSG
