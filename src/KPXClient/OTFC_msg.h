#pragma once

#include <string>

#include "src/KPXClient/UNSOLICITED_msg.h"

namespace KPXMSG {

// A handler's report of a file-maintenance event ("OTFC"), written whole
// when built, in the same layout as the IFFM notice: host and handler names
// escaped, the details in CDATA sections that no "]]>" can end early. The
// handler is not answered and the request is not kept.
class OTFC_msg : public UNSOLICITED_msg {
public:
    // type: accepted for the callers' sake; not part of the post.
    OTFC_msg(PLUV::ClientCore& client, const std::string& type, const std::string& host_name,
             const std::string& handler_name, const std::string& details);
    ~OTFC_msg() override;

private:
    void write_body(const std::string& host_name, const std::string& handler_name,
                    const std::string& details);
};

}  // namespace KPXMSG
