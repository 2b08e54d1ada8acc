/*
 * Packs and prints the outcome fields that the create-modify, delete and change-key replies share:
 * the Reply header, seven 32-bit flags, the two old key texts, then the two record-type numbers.
 */
#include "kpxapi/UtilityReply.h"

namespace KPXAPI {
namespace KPXClientIn {

UtilityReply::UtilityReply(int32_t correlation_id, t_msgtype type) : Reply(correlation_id, type) {}

void UtilityReply::serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                                    const MsgVer& peer_version) {
    Reply::serialise_helper(bytes, pos, write, peer_version);
    // The flags go out and come in in this fixed order, which is the wire order, so reordering the
    // list changes the format.
    for (int32_t* flag : {&s_dri_created, &s_dri_closed, &s_dri_deleted, &s_dri_dropped,
                          &s_dri_undeleted, &s_dri_chg_pux, &s_dri_chg_sic}) {
        pack_value(bytes, pos, *flag, write);
    }
    pack_string(bytes, pos, s_dri_old_pux, write);
    pack_string(bytes, pos, s_dri_old_sym, write);
    pack_value(bytes, pos, s_dri_chg_rectype, write);
    pack_value(bytes, pos, s_dri_old_rectype, write);
}

void UtilityReply::dump() {
    Reply::dump();
    // The labels follow the same order as the wire list and are used only for printing.
    const struct {
        const char* label;
        int32_t value;
    } flags[] = {{"s_dri_created", s_dri_created},     {"s_dri_closed", s_dri_closed},
                 {"s_dri_deleted", s_dri_deleted},     {"s_dri_dropped", s_dri_dropped},
                 {"s_dri_undeleted", s_dri_undeleted}, {"s_dri_chg_pux", s_dri_chg_pux},
                 {"s_dri_chg_sic", s_dri_chg_sic}};
    for (const auto& f : flags) {
        // The cast prints negative flags as unsigned: -1 shows as 4294967295.
        dump_out() << f.label << ": " << static_cast<uint32_t>(f.value) << '\n';
    }
    dump_out() << "s_dri_old_pux: " << s_dri_old_pux << '\n';
    dump_out() << "s_dri_old_sym: " << s_dri_old_sym << '\n';
    dump_out() << "s_dri_chg_rectype: " << static_cast<uint32_t>(s_dri_chg_rectype) << '\n';
    dump_out() << "s_dri_old_rectype: " << static_cast<uint32_t>(s_dri_old_rectype) << '\n';
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
