#pragma once

// Drops, undrops or purges one record.

#include "kpxapi/UtilityRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class DeleteRequest : public UtilityRequest {
public:
    explicit DeleteRequest(int32_t correlation_id);
    DeleteRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_action_string() const;

    // The builder sets the action and both flags; they start at DROP and false.
    t_delete_action m_action = DELETE_DROP;
    bool m_apply_db = false;
    bool m_apply_ds = false;
    t_move m_move = MOVE_NONE;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
