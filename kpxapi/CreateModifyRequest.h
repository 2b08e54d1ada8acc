/*
 * Declares the create-or-modify request, whose public members are declared in the order they are
 * sent, with the inherited job id going between s_apply_ds and m_move.
 */
#pragma once

// Creates or modifies one record: its rules and flags, the field values and
// the constituents to rebuild.

#include <string>
#include <vector>

#include "kpxapi/UtilityRequest.h"
#include "kpxapi/t_dbe_global_field.h"

namespace KPXAPI {
namespace KPXClientOut {

class CreateModifyRequest : public UtilityRequest {
public:
    explicit CreateModifyRequest(int32_t correlation_id);
    CreateModifyRequest(from_wire_t, const std::string& bytes);

    void dump() override;

    std::string s_iss;
    int32_t s_mktrl_img = 0;
    int32_t s_create = 0;
    int32_t s_create_rule = 0;
    int32_t s_change_pux = 0;
    int32_t s_change_sic = 0;
    int32_t s_change_rectype = 0;
    int32_t s_close = 0;
    int32_t s_close_rule = 0;
    int32_t s_closing_day = 0;
    int32_t s_other_rule = 0;
    t_cmdpr s_rebuild = CMDPR_NONE;
    int32_t s_close_start = 0;
    int32_t s_instrument_type = 0;
    std::string s_service;
    t_dbe_global_field_vector s_fields;
    std::vector<uint16_t> s_reb_constituents;
    // -1 is kept when a received body ends before the timestamp, and it dumps as an invalid time.
    int64_t s_timestamp = -1;
    int32_t s_apply_ds = 1;
    // Sent and read only when the gate reaches MSG_VER_1_7_0_0; otherwise a received message keeps
    // MOVE_NONE.
    t_move m_move = MOVE_NONE;

    std::string get_rebuild_string() const;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
