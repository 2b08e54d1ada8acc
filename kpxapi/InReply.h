#pragma once

// Base of a handler's replies: the result and its free text. The process
// also builds a bare Reply (type 0, the job id as correlation) to answer a
// job of its own accord.

#include <string>

#include "kpxapi/InMessage.h"

namespace KPXAPI {
namespace KPXClientIn {

class Reply : public Message {
public:
    Reply(int32_t correlation_id, t_msgtype type);

    void dump() override;
    // The result as SOAP replies show it ("None", "Failed", ...).
    std::string get_result_text() const;
    // The result as dumps show it ("SUCCESS", "FAILED", ...).
    std::string get_result_name() const;

    t_result m_result = RESULT_SUCCESS;
    std::string m_resultString;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientIn
}  // namespace KPXAPI
