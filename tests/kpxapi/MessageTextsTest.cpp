/*
 * Checks the tables that turn wire codes into text: message type names for each direction, results
 * in two spellings, and the enumeration converters. Each table is also checked for what it returns
 * when a code falls outside it.
 */
#include "kpxapi/MessageTexts.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KPXAPI;

namespace {

// The same code names a different message in each direction. The in table runs to 19 and the out
// table to 15, so codes past either end, and negative codes, must read NONE. Code 0 reads NONE in
// both directions.
TEST(MessageTexts, TypeNamesOfBothDirections) {
    const struct {
        int32_t code;
        const char* in;
        const char* out;
    } cases[] = {
        {0, "NONE", "NONE"},
        {1, "HEARTBEAT_REQ", "HEARTBEAT_REP"},
        {3, "STATE_ENQUIRY_REP", "STATE_ENQUIRY_REQ"},
        {8, "CREATE_REORG_REP", "CREATE_REORG_MSG"},
        {15, "MULTISERVICE_REGISTRATION_REQ", "VEHICLE_MAINTENANCE_NOTIFICATION2_REP"},
        {16, "RECON_RESULTS_REQ", "NONE"},
        {18, "VEHICLE_MAINTENANCE_NOTIFICATION2_REQ", "NONE"},
        {19, "REGISTRATION_INFO_REP", "NONE"},
        {20, "NONE", "NONE"},
        {-1, "NONE", "NONE"},
    };
    for (const auto& c : cases) {
        // The code is streamed into the failure message so a mismatch shows which row failed.
        EXPECT_EQ(in_msgtype_name(c.code), c.in) << c.code;
        EXPECT_EQ(out_msgtype_name(c.code), c.out) << c.code;
    }
}

// result_name gives the dump spelling and result_text the SOAP spelling. Both have a single
// fallback, used here for 5 and -1. The fallback spelling "Unknow Result Type" is matched exactly
// as written.
TEST(MessageTexts, ResultsHaveADumpNameAndASoapText) {
    const struct {
        int32_t result;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "SUCCESS", "None"},
        {1, "FAILED", "Failed"},
        {2, "RECORD_NOT_FOUND", "RecordNotFound"},
        {3, "NEXT_INVALID", "NextInvalid"},
        {4, "RECORD_DELETED", "RecordDeleted"},
        {5, "Unknow Result Type", "Unknown"},
        {-1, "Unknow Result Type", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(result_name(c.result), c.name);
        EXPECT_EQ(result_text(c.result), c.text);
    }
}

// Converters fall back in one of two ways for an unlisted value. Some return a named default:
// state 0 gives NOT_AVAILABLE, source 4 gives NOT_SET, and delete 7 gives DROP just as 0 does.
// Others return an empty string, as closing 6, speed 2 and mode 2 show.
TEST(MessageTexts, EnumerationTextsWithTheirFallbacks) {
    using Fn = std::function<std::string(int32_t)>;
    const struct {
        const char* name;
        // Wrapping the free functions in std::function lets every converter with the
        // int32_t-to-string shape share one table.
        Fn fn;
        int32_t value;
        const char* text;
    } cases[] = {
        {"state", t_state_to_string, 1, "LIVE"},
        {"state", t_state_to_string, 2, "STANDBY"},
        {"state", t_state_to_string, 0, "NOT_AVAILABLE"},
        {"source", t_source_to_string, 1, "VUNO"},
        {"source", t_source_to_string, 3, "KLO"},
        {"source", t_source_to_string, 4, "NOT_SET"},
        {"move", t_move_to_string, 3, "FAIL"},
        {"move", t_move_to_string, 0, "NONE"},
        {"category", t_category_to_string, 2, "DR"},
        {"category", t_category_to_string, 3, "UNKNOWN"},
        {"klo", klo_filter_to_string, 2, "FILTERBYPASS"},
        {"klo", klo_filter_to_string, 9, "FILTERNONE"},
        {"cmdpr", t_cmdpr_to_string, 2, "CMDPR_MODIFY"},
        {"cmdpr", t_cmdpr_to_string, 0, "CMDPR_NONE"},
        {"delete", t_delete_action_to_string, 0, "DROP"},
        {"delete", t_delete_action_to_string, 2, "DROP_CLOSERECOVER"},
        {"delete", t_delete_action_to_string, 7, "DROP"},
        {"access", t_access_mode_to_string, 1, "DB_HVN_ACCESS_READONLY"},
        {"access", t_access_mode_to_string, 4, "DB_HVN_ACCESS_LOOKUP"},
        {"reorg action", t_reorg_action_to_string, 1, "FINISH"},
        {"reorg action", t_reorg_action_to_string, 5, "CANCEL"},
        {"reorg type", t_reorg_type_to_string, 1, "PARTIAL"},
        {"reorg type", t_reorg_type_to_string, -1, "NOT_SET"},
        {"trigger", t_reorg_trigger_to_string, 2, "MANUAL"},
        {"trigger", t_reorg_trigger_to_string, 0, "UNKNOWN"},
        {"closing", t_closing_run_action_to_string, 5, "SUSPEND"},
        {"closing", t_closing_run_action_to_string, 6, ""},
        {"speed", t_rebuild_speed_to_string, 1, "FAST"},
        {"speed", t_rebuild_speed_to_string, 2, ""},
        {"rebuild", t_rebuild_action_to_string, 1, "QUERY"},
        {"rebuild", t_rebuild_action_to_string, -1, ""},
        {"mode", t_mode_to_string, 1, "STAGING"},
        {"mode", t_mode_to_string, 2, ""},
        {"handler", t_handler_type_to_string, 1, "DQO"},
        {"handler", t_handler_type_to_string, 2, ""},
        {"target", t_vm_target_to_string, 0, "VUNO"},
        {"target", t_vm_target_to_string, 2, "KPX"},
        {"target", t_vm_target_to_string, 3, ""},
        {"vm type", t_vm_type_to_string, 1, "CLOSING_RUN_NOTIFICATION"},
        {"vm type", t_vm_type_to_string, 2, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fn(c.value), c.text) << c.name << " " << c.value;
    }
    // The subfield converter is checked outside the table; its rows show that 1 and 2 both give
    // C_HVN_SUBFIELD_UNCHANGED.
    EXPECT_EQ(t_hvn_subfield_mod_to_string(0), "C_HVN_SUBFIELD_APPLY");
    EXPECT_EQ(t_hvn_subfield_mod_to_string(1), "C_HVN_SUBFIELD_UNCHANGED");
    EXPECT_EQ(t_hvn_subfield_mod_to_string(2), "C_HVN_SUBFIELD_UNCHANGED");
}

}  // namespace
