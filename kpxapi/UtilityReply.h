#pragma once

// Outcome of a create, modify, delete, undelete or re-key as the handler
// reports it: flags (non-zero when the event happened) and the old key texts.
// The three concrete replies add nothing; UtilityReplyOf fixes the type code.

#include <string>

#include "kpxapi/InReply.h"

namespace KPXAPI {
namespace KPXClientIn {

class UtilityReply : public Reply {
public:
    UtilityReply(int32_t correlation_id, t_msgtype type);

    void dump() override;

    int32_t s_dri_created = 0;
    int32_t s_dri_closed = 0;
    int32_t s_dri_deleted = 0;
    int32_t s_dri_dropped = 0;
    int32_t s_dri_undeleted = 0;
    int32_t s_dri_chg_pux = 0;
    int32_t s_dri_chg_sic = 0;
    std::string s_dri_old_pux;
    std::string s_dri_old_sym;
    int32_t s_dri_chg_rectype = 0;
    int32_t s_dri_old_rectype = 0;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

template <t_msgtype Code>
class UtilityReplyOf : public UtilityReply {
public:
    explicit UtilityReplyOf(int32_t correlation_id) : UtilityReply(correlation_id, Code) {}
    UtilityReplyOf(from_wire_t, const std::string& bytes) : UtilityReply(0, 0) { read_from(bytes); }
};

using CreateModifyReply = UtilityReplyOf<CREATE_MODIFY_REP>;
using DeleteReply = UtilityReplyOf<DELETE_RECORD_REP>;
using ChangeKeyReply = UtilityReplyOf<CHANGE_KEY_REP>;

}  // namespace KPXClientIn
}  // namespace KPXAPI
