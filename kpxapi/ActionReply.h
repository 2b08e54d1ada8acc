#pragma once

// Replies to the whole-database requests (reorganisation, rebuild, closing
// run) and to remote calls; they add no fields. The first three can set a
// success result with the text of an action code.

#include <string>

#include "kpxapi/InReply.h"

namespace KPXAPI {
namespace KPXClientIn {

template <t_msgtype Code>
class ActionReply : public Reply {
public:
    explicit ActionReply(int32_t correlation_id) : Reply(correlation_id, Code) {}
    ActionReply(from_wire_t, const std::string& bytes) : Reply(0, 0) { read_from(bytes); }

    // Sets the result to SUCCESS and, for a code this reply knows, the text of
    // that code; other codes leave the text unchanged.
    void set_result(int32_t code);
};

// The text of an action code for a reply type; null when it has none.
const char* action_result_text(t_msgtype reply_type, int32_t code);

template <t_msgtype Code>
void ActionReply<Code>::set_result(int32_t code) {
    m_result = RESULT_SUCCESS;
    if (const char* text = action_result_text(Code, code)) {
        m_resultString = text;
    }
}

using CreateReorgReply = ActionReply<CREATE_REORG_REP>;
using RebuildDBReply = ActionReply<REBUILD_DB_REP>;
using ClosingRunReply = ActionReply<CLOSING_RUN_REP>;
using RPCReply = ActionReply<RPC_REP>;

}  // namespace KPXClientIn
}  // namespace KPXAPI
