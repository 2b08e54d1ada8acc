/*
 * Maps each enumeration number to its display text through one bounds-checked table lookup per
 * type. Each table lists texts in numeric order from a stated first value. For several types one
 * named value sits outside the table and is reached only through the fallback, so it shares its
 * text with every unknown number a peer might send.
 */
#include "kpxapi/MessageTexts.h"

#include <cstddef>

namespace KPXAPI {

namespace {

// The text of `value` in a table indexed from `first`, or `fallback`.
template <size_t N>
std::string lookup(const char* const (&table)[N], long long first, long long value,
                   const char* fallback) {
    // Values arrive as 32-bit numbers widened to long long, so value - first cannot overflow. The
    // first test rejects values below first; the second keeps the offset inside the table. With
    // first 1 and N 19, values 1 to 19 map to entries 0 to 18, and 0, 20 or a negative value give
    // the fallback.
    if (value >= first && value - first < static_cast<long long>(N)) {
        return table[value - first];
    }
    return fallback;
}

}  // namespace

std::string in_msgtype_name(t_msgtype code) {
    static const char* const kNames[] = {"HEARTBEAT_REQ",
                                         "REGISTRATION_REQ",
                                         "STATE_ENQUIRY_REP",
                                         "CREATE_MODIFY_REP",
                                         "DELETE_RECORD_REP",
                                         "CHANGE_KEY_REP",
                                         "RECORD_REQUEST_REP",
                                         "CREATE_REORG_REP",
                                         "REBUILD_DB_REP",
                                         "CLOSING_RUN_REP",
                                         "RPC_REP",
                                         "IFFM_REQ",
                                         "OTFC_REQ",
                                         "SURPLUS_RECORDS_REQ",
                                         "MULTISERVICE_REGISTRATION_REQ",
                                         "RECON_RESULTS_REQ",
                                         "VEHICLE_MAINTENANCE_NOTIFICATION_REQ",
                                         "VEHICLE_MAINTENANCE_NOTIFICATION2_REQ",
                                         "REGISTRATION_INFO_REP"};
    // Incoming codes start at 1, so kNames[0] is code 1; code 19 reads REGISTRATION_INFO_REP, and
    // code 0 or 20 reads NONE.
    return lookup(kNames, 1, code, "NONE");
}

std::string out_msgtype_name(t_msgtype code) {
    static const char* const kNames[] = {"HEARTBEAT_REP",
                                         "REGISTRATION_REP",
                                         "STATE_ENQUIRY_REQ",
                                         "CREATE_MODIFY_REQ",
                                         "DELETE_RECORD_REQ",
                                         "CHANGE_KEY_REQ",
                                         "RECORD_REQUEST_REQ",
                                         "CREATE_REORG_MSG",
                                         "REBUILD_DB_REQ",
                                         "CLOSING_RUN_REQ",
                                         "RPC_REQ",
                                         "SURPLUS_RECORDS_REP",
                                         "RECON_RESULTS_REP",
                                         "VEHICLE_MAINTENANCE_NOTIFICATION_REP",
                                         "VEHICLE_MAINTENANCE_NOTIFICATION2_REP"};
    // This table has 15 entries, fewer than the incoming one, so codes 16 to 19 read NONE here
    // even where the incoming direction names them.
    return lookup(kNames, 1, code, "NONE");
}

std::string result_name(t_result result) {
    static const char* const kNames[] = {"SUCCESS", "FAILED", "RECORD_NOT_FOUND", "NEXT_INVALID",
                                         "RECORD_DELETED"};
    // Results start at 0, matching RESULT_SUCCESS; RESULT_RECORD_DELETED (4) is the last entry,
    // and 5 gives the fallback.
    return lookup(kNames, 0, result, "Unknow Result Type");
}

std::string result_text(t_result result) {
    static const char* const kTexts[] = {"None", "Failed", "RecordNotFound", "NextInvalid",
                                         "RecordDeleted"};
    // Same indices as result_name, but RESULT_SUCCESS reads None here.
    return lookup(kTexts, 0, result, "Unknown");
}

std::string t_state_to_string(t_state value) {
    static const char* const kTexts[] = {"LIVE", "STANDBY"};
    // STATE_NOT_AVAILABLE (0) is not in the table; it reads NOT_AVAILABLE only through the
    // fallback, as does any unknown number.
    return lookup(kTexts, 1, value, "NOT_AVAILABLE");
}

std::string klo_filter_to_string(t_klo_filter value) {
    static const char* const kTexts[] = {"FILTERMATCH", "FILTERBYPASS"};
    return lookup(kTexts, 1, value, "FILTERNONE");
}

std::string t_source_to_string(t_source value) {
    static const char* const kTexts[] = {"VUNO", "KPX", "KLO"};
    return lookup(kTexts, 1, value, "NOT_SET");
}

std::string t_hvn_subfield_mod_to_string(t_hvn_subfield_mod value) {
    // Only 0 reads APPLY; every other byte value, not just 1, reads UNCHANGED.
    return value == C_HVN_SUBFIELD_APPLY ? "C_HVN_SUBFIELD_APPLY" : "C_HVN_SUBFIELD_UNCHANGED";
}

std::string t_move_to_string(t_move value) {
    static const char* const kTexts[] = {"START", "COMPLETE", "FAIL"};
    return lookup(kTexts, 1, value, "NONE");
}

std::string t_category_to_string(t_category value) {
    static const char* const kTexts[] = {"PR", "DR"};
    return lookup(kTexts, 1, value, "UNKNOWN");
}

std::string t_cmdpr_to_string(t_cmdpr value) {
    static const char* const kTexts[] = {"CMDPR_VERIFY", "CMDPR_MODIFY", "CMDPR_REBUILD"};
    return lookup(kTexts, 1, value, "CMDPR_NONE");
}

std::string t_delete_action_to_string(t_delete_action value) {
    static const char* const kTexts[] = {"UNDROP", "DROP_CLOSERECOVER", "PURGE"};
    // DELETE_DROP is 0 and comes from the fallback, so an unknown action number also reads DROP.
    return lookup(kTexts, 1, value, "DROP");
}

std::string t_access_mode_to_string(t_access_mode value) {
    static const char* const kTexts[] = {"DB_HVN_ACCESS_READONLY", "DB_HVN_ACCESS_FIRST",
                                         "DB_HVN_ACCESS_NEXT"};
    // DB_HVN_ACCESS_LOOKUP (0) likewise comes from the fallback, so an out-of-range mode reads as
    // LOOKUP.
    return lookup(kTexts, 1, value, "DB_HVN_ACCESS_LOOKUP");
}

std::string t_reorg_action_to_string(t_reorg_action value) {
    static const char* const kTexts[] = {"START", "FINISH"};
    // Indexed from 0: REORG_CANCEL is 2, past the table, so it and every number outside 0 and 1
    // read CANCEL.
    return lookup(kTexts, 0, value, "CANCEL");
}

std::string t_reorg_type_to_string(t_reorg_type value) {
    static const char* const kTexts[] = {"FULL", "PARTIAL"};
    // REORG_NOT_SET (2) reaches its text the same way, through the fallback.
    return lookup(kTexts, 0, value, "NOT_SET");
}

std::string t_reorg_trigger_to_string(t_reorg_trigger value) {
    static const char* const kTexts[] = {"AUTO", "MANUAL"};
    return lookup(kTexts, 1, value, "UNKNOWN");
}

std::string t_closing_run_action_to_string(t_closing_run_action value) {
    static const char* const kTexts[] = {"INVOKE", "REINVOKE", "STOP", "VIEW", "RESUME", "SUSPEND"};
    // Indexed from 0 to match CLOSING_RUN_INVOKE through CLOSING_RUN_SUSPEND, so the table order
    // must follow those constants.
    return lookup(kTexts, 0, value, "");
}

std::string t_rebuild_speed_to_string(t_rebuild_speed value) {
    static const char* const kTexts[] = {"SLOW", "FAST"};
    return lookup(kTexts, 0, value, "");
}

std::string t_rebuild_action_to_string(t_rebuild_action value) {
    static const char* const kTexts[] = {"START", "QUERY"};
    return lookup(kTexts, 0, value, "");
}

std::string t_mode_to_string(t_mode value) {
    static const char* const kTexts[] = {"PRODUCTION", "STAGING"};
    return lookup(kTexts, 0, value, "");
}

std::string t_handler_type_to_string(t_handler_type value) {
    static const char* const kTexts[] = {"BLV", "DQO"};
    return lookup(kTexts, 0, value, "");
}

std::string t_vm_target_to_string(t_vm_target value) {
    // VM targets number from 0, so VM_TARGET_VUNO (0) reads VUNO here, while SOURCE_VUNO is 1 in
    // t_source_to_string.
    static const char* const kTexts[] = {"VUNO", "PILO", "KPX"};
    return lookup(kTexts, 0, value, "");
}

std::string t_vm_type_to_string(t_vm_type value) {
    static const char* const kTexts[] = {"VEHICLE_MAINTENANCE_NOTIFICATION",
                                         "CLOSING_RUN_NOTIFICATION"};
    return lookup(kTexts, 0, value, "");
}

}  // namespace KPXAPI
