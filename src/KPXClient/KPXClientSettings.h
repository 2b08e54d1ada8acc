#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace PLUV {

class ConfigItemList;

// The client's configuration values ("kpxclient." + key), with the values
// the client keeps while an optional item is absent.
//
// Two checks guard them:
//  - validate() is the rule set handed to the configuration component: the
//    first item that is missing (where required), not a number or out of
//    range makes it false;
//  - range_error() is what the client itself refuses to apply: a present
//    value outside the range its member can hold (a port of 70000, a
//    rollover time of 23:99:99). Missing optional items keep their defaults.
struct KPXClientSettings {
    static constexpr const char* kPrefix = "kpxclient.";

    std::string server_ip;
    std::uint16_t server_port = 0;
    std::string server_name;
    std::string ws_pr_ip;
    std::string ws_dr_ip;
    std::uint16_t ws_port = 0;
    std::string kpxapi_server_ip;
    std::uint16_t kpxapi_server_port = 0;
    std::uint16_t kpxapi_server_listen_retry_max = 0;
    std::uint16_t kpxapi_server_listen_retry_sleep = 0;
    std::uint32_t session_inactivity_timeout = 0;  // hundredths of a second
    std::uint32_t session_start_timeout = 0;       // hundredths of a second
    std::uint32_t reads_per_notification = 0;
    std::uint32_t message_processing_timeout = 0;  // hundredths of a second
    std::uint32_t job_throttle_msg_sec_live = 0;
    std::uint32_t job_throttle_msg_sec_stby = 0;
    std::uint32_t client_registration_timeout = 0;         // milliseconds
    std::uint32_t client_registration_timer_interval = 0;  // hundredths
    std::string znqb_field_list;
    std::string private_field_list;
    std::string znqb_field_list_source;
    std::string private_field_list_source;
    std::uint32_t field_list_check_interval = 0;   // hundredths (seconds * 100)
    std::uint32_t field_list_reload_interval = 0;  // hundredths (seconds * 100)
    std::uint32_t snap_timeout = 900;              // seconds
    bool enable_compression = false;
    std::string surplus_records_upload;
    std::string recon_results_records_upload;
    std::uint32_t notification_cache_duration_in_seconds = 300;
    std::uint32_t notification_cache_clean_interval_in_seconds = 5;
    std::uint64_t notification_cache_limit = 300000;  // entries per handler
    std::uint32_t outstanding_jobs_timeout_in_seconds = 300;
    std::uint32_t outstanding_jobs_clean_interval_in_seconds = 5;
    std::string log_rollover_time = "00:00:00";
    std::uint32_t cif_tcp_receive_buffer_size = 640;  // kilobytes
    std::uint32_t cif_tcp_send_buffer_size = 128;     // kilobytes
    std::set<std::string> write_access_hosts;
    // Inbound API messages a queue holds before the API server stops reading
    // from handlers.
    std::uint32_t inbound_queue_limit = 10000;
    // The field-list source's FTP login password: a secret, no built-in
    // value (absent means empty).
    std::string field_list_ftp_password;
    // The FTP port of the upload hosts and of the field-list host.
    std::uint16_t ftp_port = 21;
    // A write to a handler that takes nothing for this long fails and ends
    // that handler's connection.
    std::uint32_t kpxapi_server_send_timeout = 30000;  // milliseconds
    // Addresses handlers may connect from; empty allows every address.
    std::vector<std::string> kpxapi_server_allowed_peers;

    // The item names, prefixed, in the order they are requested.
    static std::list<std::string> item_names();

    // The rule set; throws what the item list's getters throw.
    static bool validate(const ConfigItemList& items);
    // Empty when every present value fits, else what is wrong.
    static std::string range_error(const ConfigItemList& items);
    // Reads every item into this object (required items throw when absent
    // or not convertible). Call range_error first.
    void read(const ConfigItemList& items);

    // "hh:mm:ss" (a one-digit hour allowed) as a time of day; false for any
    // other text or a value past 23:59:59.
    static bool parse_rollover_time(const std::string& text, std::uint32_t& hour,
                                    std::uint32_t& minute, std::uint32_t& second);
};

}  // namespace PLUV
