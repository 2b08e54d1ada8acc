#pragma once

// Names of the message type codes and texts of the enumerations, as message
// dumps, SOAP replies and the registration forwarding show them. None fails:
// a number outside a table gives that table's fallback text.

#include <string>

#include "kpxapi/MessageTypes.h"

namespace KPXAPI {

// Type names of each direction; the numberings are independent.
std::string in_msgtype_name(t_msgtype code);   // handler to process
std::string out_msgtype_name(t_msgtype code);  // process to handler

std::string result_name(t_result result);  // dump form: "SUCCESS", ...
std::string result_text(t_result result);  // SOAP form: "None", "Failed", ...

std::string t_state_to_string(t_state value);
std::string klo_filter_to_string(t_klo_filter value);
std::string t_source_to_string(t_source value);
std::string t_hvn_subfield_mod_to_string(t_hvn_subfield_mod value);
std::string t_move_to_string(t_move value);
std::string t_category_to_string(t_category value);
std::string t_cmdpr_to_string(t_cmdpr value);
std::string t_delete_action_to_string(t_delete_action value);
std::string t_access_mode_to_string(t_access_mode value);
std::string t_reorg_action_to_string(t_reorg_action value);
std::string t_reorg_type_to_string(t_reorg_type value);
std::string t_reorg_trigger_to_string(t_reorg_trigger value);
std::string t_closing_run_action_to_string(t_closing_run_action value);
std::string t_rebuild_speed_to_string(t_rebuild_speed value);
std::string t_rebuild_action_to_string(t_rebuild_action value);
std::string t_mode_to_string(t_mode value);
std::string t_handler_type_to_string(t_handler_type value);
std::string t_vm_target_to_string(t_vm_target value);
std::string t_vm_type_to_string(t_vm_type value);

}  // namespace KPXAPI
