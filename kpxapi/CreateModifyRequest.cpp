/*
 * Writes and reads the create-or-modify message: utility header, s_iss, thirteen settings packed
 * through one int32_t pointer list, the service, the field vector, then trailing parts that an
 * older body may leave out and parts gated by the peer's message version. serialise_helper drives
 * both directions, and dump prints every member as a labelled line using the DumpFormat helpers.
 */
#include "kpxapi/CreateModifyRequest.h"

#include "kpxapi/DumpFormat.h"
#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

CreateModifyRequest::CreateModifyRequest(int32_t correlation_id)
    : UtilityRequest(correlation_id, CREATE_MODIFY_REQ) {}

CreateModifyRequest::CreateModifyRequest(from_wire_t, const std::string& bytes)
    : UtilityRequest(0, 0) {
    read_from(bytes);
}

void CreateModifyRequest::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                           const MsgVer& peer_version) {
    UtilityRequest::serialise_helper(bytes, pos, write, peer_version);
    pack_string(bytes, pos, s_iss, write);
    // The list order is the wire order. Adding, removing or reordering a member changes the layout
    // for every peer, and reading goes through this same loop, so both sides change together.
    for (int32_t* member : {&s_mktrl_img, &s_create, &s_create_rule, &s_change_pux, &s_change_sic,
                            &s_change_rectype, &s_close, &s_close_rule, &s_closing_day,
                            &s_other_rule, &s_rebuild, &s_close_start, &s_instrument_type}) {
        pack_value(bytes, pos, *member, write);
    }
    pack_string(bytes, pos, s_service, write);
    const MsgVer gate = min_msg_ver(write, peer_version);
    // The field vector receives the same gate, which passes the version decision down to the field
    // encoding.
    pack_field_vector(s_fields, bytes, pos, write, gate);
    // On read, these three trailing parts are taken only while bytes remain, so a body that ends
    // after the fields keeps the defaults: empty constituents, timestamp -1 and s_apply_ds 1.
    // Writing always emits them.
    if (write || bytes_remain(bytes, pos)) {
        pack_ushort_vector(bytes, pos, s_reb_constituents, write);
    }
    if (write || bytes_remain(bytes, pos)) {
        pack_value(bytes, pos, s_timestamp, write);
    }
    if (write || bytes_remain(bytes, pos)) {
        pack_value(bytes, pos, s_apply_ds, write);
    }
    if (gate >= MSG_VER_0_1_0_7) {
        pack_value(bytes, pos, m_KPX_job_id, write);
    }
    if (gate >= MSG_VER_1_7_0_0) {
        pack_value(bytes, pos, m_move, write);
    }
}

std::string CreateModifyRequest::get_rebuild_string() const {
    return t_cmdpr_to_string(s_rebuild);
}

void CreateModifyRequest::dump() {
    UtilityRequest::dump();
    dump_out() << "s_iss: " << s_iss << '\n';
    // Signed values print through uint32_t, so -1 shows as 4294967295, following the unsigned dump
    // convention.
    dump_out() << "s_mktrl_img: " << static_cast<uint32_t>(s_mktrl_img) << '\n';
    dump_out() << "s_create: " << static_cast<uint32_t>(s_create) << '\n';
    dump_out() << "s_create_rule: " << static_cast<uint32_t>(s_create_rule) << '\n';
    dump_out() << "s_change_pux: " << static_cast<uint32_t>(s_change_pux) << '\n';
    dump_out() << "s_change_sic: " << static_cast<uint32_t>(s_change_sic) << '\n';
    dump_out() << "s_change_rectype: " << static_cast<uint32_t>(s_change_rectype) << '\n';
    dump_out() << "s_close: " << static_cast<uint32_t>(s_close) << '\n';
    dump_out() << "s_close_rule: " << static_cast<uint32_t>(s_close_rule) << '\n';
    dump_out() << "s_closing_day: " << static_cast<uint32_t>(s_closing_day) << '\n';
    dump_out() << "s_other_rule: " << static_cast<uint32_t>(s_other_rule) << '\n';
    dump_out() << "s_rebuild: " << get_rebuild_string() << '\n';
    dump_out() << "s_close_start: " << static_cast<uint32_t>(s_close_start) << '\n';
    dump_out() << "s_instrument_type: " << static_cast<uint32_t>(s_instrument_type) << '\n';
    dump_out() << "s_service: " << s_service << '\n';
    dump_field_vector(dump_out(), s_fields);
    for (size_t i = 0; i < s_reb_constituents.size(); ++i) {
        dump_out() << "s_reb_constituents[" << i << "]:" << s_reb_constituents[i] << '\n';
    }
    // A timestamp of -1, the default, prints as an invalid time.
    dump_time(dump_out(), "s_timestamp", s_timestamp);
    dump_out() << "s_apply_ds: " << static_cast<uint32_t>(s_apply_ds) << '\n';
    dump_out() << "m_move: " << t_move_to_string(m_move) << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
