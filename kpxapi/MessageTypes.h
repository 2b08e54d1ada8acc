/*
 * Declares the numeric codes that message fields carry, one group of constants per enumeration.
 * Some groups count their named run from 1 and leave 0 for an unset or default value; others start
 * at 0. The text tables in MessageTexts.cpp use the same first values, so a new constant must go
 * at the matching place in its table.
 */
#pragma once

// Enumerations of the API messages. They travel as plain 32-bit numbers (the
// subfield flag as one byte), so each is an alias of its wire type with named
// values; a peer may send any number, and every text function has a fallback.

#include <cstdint>

namespace KPXAPI {

using t_msgtype = int32_t;
using t_result = int32_t;
using t_state = int32_t;
using t_source = int32_t;
using t_hvn_subfield_mod = uint8_t;
using t_move = int32_t;
using t_category = int32_t;
using t_klo_filter = int32_t;
using t_cmdpr = int32_t;
using t_delete_action = int32_t;
using t_access_mode = int32_t;
using t_reorg_action = int32_t;
using t_reorg_type = int32_t;
using t_reorg_trigger = int32_t;
using t_closing_run_action = int32_t;
using t_rebuild_speed = int32_t;
using t_rebuild_action = int32_t;
using t_mode = int32_t;
using t_handler_type = int32_t;
using t_vm_target = int32_t;
using t_vm_type = int32_t;

// RESULT_SUCCESS is 0, so a zero-initialised result reads as success.
constexpr t_result RESULT_SUCCESS = 0;
constexpr t_result RESULT_FAILED = 1;
constexpr t_result RESULT_RECORD_NOT_FOUND = 2;
constexpr t_result RESULT_NEXT_INVALID = 3;
constexpr t_result RESULT_RECORD_DELETED = 4;

// The named states count from 1; 0 is the not-available value, shown through the text fallback.
constexpr t_state STATE_NOT_AVAILABLE = 0;
constexpr t_state STATE_LIVE = 1;
constexpr t_state STATE_STANDBY = 2;

constexpr t_source SOURCE_NOT_SET = 0;
constexpr t_source SOURCE_VUNO = 1;
constexpr t_source SOURCE_KPX = 2;
constexpr t_source SOURCE_KLO = 3;

// One byte on the wire; 0 means apply, and any nonzero byte is shown as unchanged.
constexpr t_hvn_subfield_mod C_HVN_SUBFIELD_APPLY = 0;
constexpr t_hvn_subfield_mod C_HVN_SUBFIELD_UNCHANGED = 1;

constexpr t_move MOVE_NONE = 0;
constexpr t_move MOVE_START = 1;
constexpr t_move MOVE_COMPLETE = 2;
constexpr t_move MOVE_FAIL = 3;

constexpr t_category CATEGORY_UNKNOWN = 0;
constexpr t_category CATEGORY_PR = 1;
constexpr t_category CATEGORY_DR = 2;

constexpr t_klo_filter FILTERNONE = 0;
constexpr t_klo_filter FILTERMATCH = 1;
constexpr t_klo_filter FILTERBYPASS = 2;

constexpr t_cmdpr CMDPR_NONE = 0;
constexpr t_cmdpr CMDPR_VERIFY = 1;
constexpr t_cmdpr CMDPR_MODIFY = 2;
constexpr t_cmdpr CMDPR_REBUILD = 3;

// DELETE_DROP takes 0, so DROP is both the first action and the text shown for an unknown number.
constexpr t_delete_action DELETE_DROP = 0;
constexpr t_delete_action DELETE_UNDROP = 1;
constexpr t_delete_action DELETE_DROP_CLOSERECOVER = 2;
constexpr t_delete_action DELETE_PURGE = 3;

// DB_HVN_ACCESS_LOOKUP takes 0 in the same way and shares its text with unknown numbers.
constexpr t_access_mode DB_HVN_ACCESS_LOOKUP = 0;
constexpr t_access_mode DB_HVN_ACCESS_READONLY = 1;
constexpr t_access_mode DB_HVN_ACCESS_FIRST = 2;
constexpr t_access_mode DB_HVN_ACCESS_NEXT = 3;

// Both REORG_ action and type groups start at 0 and end with their catch-all value, CANCEL or
// NOT_SET, which is also their text fallback.
constexpr t_reorg_action REORG_START = 0;
constexpr t_reorg_action REORG_FINISH = 1;
constexpr t_reorg_action REORG_CANCEL = 2;

constexpr t_reorg_type REORG_FULL = 0;
constexpr t_reorg_type REORG_PARTIAL = 1;
constexpr t_reorg_type REORG_NOT_SET = 2;

constexpr t_reorg_trigger REORG_TRIGGER_UNKNOWN = 0;
constexpr t_reorg_trigger REORG_TRIGGER_AUTO = 1;
constexpr t_reorg_trigger REORG_TRIGGER_MANUAL = 2;

constexpr t_closing_run_action CLOSING_RUN_INVOKE = 0;
constexpr t_closing_run_action CLOSING_RUN_REINVOKE = 1;
constexpr t_closing_run_action CLOSING_RUN_STOP = 2;
constexpr t_closing_run_action CLOSING_RUN_VIEW = 3;
constexpr t_closing_run_action CLOSING_RUN_RESUME = 4;
constexpr t_closing_run_action CLOSING_RUN_SUSPEND = 5;

constexpr t_rebuild_speed REBUILD_SLOW = 0;
constexpr t_rebuild_speed REBUILD_FAST = 1;

constexpr t_rebuild_action REBUILD_START = 0;
constexpr t_rebuild_action REBUILD_QUERY = 1;

constexpr t_mode MODE_PRODUCTION = 0;
constexpr t_mode MODE_STAGING = 1;

constexpr t_handler_type HANDLER_BLV = 0;
constexpr t_handler_type HANDLER_DQO = 1;

// Counted from 0, unlike the SOURCE_ constants above, so the same name has a different number here
// than in t_source.
constexpr t_vm_target VM_TARGET_VUNO = 0;
constexpr t_vm_target VM_TARGET_PILO = 1;
constexpr t_vm_target VM_TARGET_KPX = 2;

constexpr t_vm_type VM_TYPE_VEHICLE_MAINTENANCE_NOTIFICATION = 0;
constexpr t_vm_type VM_TYPE_CLOSING_RUN_NOTIFICATION = 1;

}  // namespace KPXAPI
