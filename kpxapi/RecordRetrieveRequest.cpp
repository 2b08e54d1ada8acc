/*
 * Encodes and decodes a lookup of one record by key, in exactly this wire order: the key field
 * letter, key text, domain, request id and access mode, the underlying flag, an optional
 * constituent list, and from MSG_VER_0_1_0_7 a row window and the job id.
 */
#include "kpxapi/RecordRetrieveRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

RecordRetrieveRequest::RecordRetrieveRequest(int32_t correlation_id)
    : Request(correlation_id, RECORD_REQUEST_REQ, true, 0) {}

RecordRetrieveRequest::RecordRetrieveRequest(from_wire_t, const std::string& bytes)
    : Request(0, 0, true, 0) {
    read_from(bytes);
}

void RecordRetrieveRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                             const MsgVer& peer_version) {
    Request::serialise_helper(bytes, pos, write, peer_version);
    pack_value(bytes, pos, c_rrq_key_field, write);
    pack_string(bytes, pos, s_rrq_key_value, write);
    pack_value(bytes, pos, u_rrq_key_domain, write);
    pack_value(bytes, pos, u_rrq_request_id, write);
    pack_value(bytes, pos, e_rrq_accmode, write);
    pack_bool(bytes, pos, b_inc_underlying, write);
    // Always written; read only when bytes remain, so a message that ends after the flag leaves
    // the list as it was.
    if (write || bytes_remain(bytes, pos)) {
        pack_ushort_vector(bytes, pos, s_ret_constituents, write);
    }
    if (min_msg_ver(write, peer_version) >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, u_row_start, write);
        pack_value(bytes, pos, u_row_count, write);
        pack_value(bytes, pos, m_KPX_job_id, write);
    } else {
        u_row_start = 0;
        u_row_count = 0;
    }
}

std::string RecordRetrieveRequest::get_accmode_string() const {
    return t_access_mode_to_string(e_rrq_accmode);
}

void RecordRetrieveRequest::dump() {
    Request::dump();
    dump_out() << "c_rrq_key_field: " << c_rrq_key_field << '\n';
    dump_out() << "s_rrq_key_value: " << s_rrq_key_value << '\n';
    dump_out() << "u_rrq_key_domain: " << u_rrq_key_domain << '\n';
    dump_out() << "u_rrq_request_id: " << u_rrq_request_id << '\n';
    dump_out() << "e_rrq_accmode: " << get_accmode_string() << '\n';
    dump_out() << "b_inc_underlying: " << bool_text(b_inc_underlying) << '\n';
    for (size_t i = 0; i < s_ret_constituents.size(); ++i) {
        dump_out() << "\ts_ret_constituents[" << i << "]: " << s_ret_constituents[i] << '\n';
    }
    // A zero window prints as 0 and 0, which is also what an older peer's message leaves.
    dump_out() << "u_row_start: " << u_row_start << '\n';
    dump_out() << "u_row_count: " << u_row_count << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
