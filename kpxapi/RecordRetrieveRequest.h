#pragma once

// Reads one record by key, optionally a window of its rows.

#include <string>
#include <vector>

#include "kpxapi/OutRequest.h"

namespace KPXAPI {
namespace KPXClientOut {

class RecordRetrieveRequest : public Request {
public:
    explicit RecordRetrieveRequest(int32_t correlation_id);
    RecordRetrieveRequest(from_wire_t, const std::string& bytes);

    void dump() override;
    std::string get_accmode_string() const;

    char c_rrq_key_field = 'R';
    std::string s_rrq_key_value;
    uint16_t u_rrq_key_domain = 0;
    uint32_t u_rrq_request_id = 0;
    t_access_mode e_rrq_accmode = DB_HVN_ACCESS_LOOKUP;
    bool b_inc_underlying = false;
    std::vector<uint16_t> s_ret_constituents;
    // Row window; a peer below MSG_VER_0_1_0_7 has none and both are set to 0.
    uint32_t u_row_start = 0;
    uint32_t u_row_count = 0;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override;
};

}  // namespace KPXClientOut
}  // namespace KPXAPI
