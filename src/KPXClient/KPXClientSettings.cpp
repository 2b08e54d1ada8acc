/*
 * Reads the client's configuration items, each named kPrefix plus a key, into KPXClientSettings,
 * and checks them first. Two tables drive it: kNumericItems gives each numeric key its accepted
 * range and whether validate demands it, and kItemKeys lists every name item_names returns.
 * validate and range_error walk the same range table in the same order, then check the rollover
 * time through parse_rollover_time; validate stops at the first failure, while range_error skips
 * absent items and describes the first bad one. read converts with narrowing casts, so it depends
 * on range_error having passed; absent optional items keep earlier or default values, except a few
 * that each call resets.
 */
#include "src/KPXClient/KPXClientSettings.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

#include "components/ConfigItemList.h"
#include "components/NestedList.h"

namespace PLUV {

namespace {

// The ceiling for ports and listen-retry items, which read stores in 16-bit members.
constexpr std::uint64_t kU16 = 65535;
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
// Intervals configured in seconds are kept in hundredths in 32 bits.
constexpr std::uint64_t kSecondsKeptInHundredths = kU32 / 100;
// Socket buffers are given in kilobytes and applied as a signed 32-bit
// byte count.
constexpr std::uint64_t kBufferKilobytes = std::numeric_limits<std::int32_t>::max() / 1024;

// One range rule: key is unprefixed, and min and max are inclusive bounds compared as unsigned
// 64-bit values.
struct NumericItem {
    const char* key;
    std::uint64_t min;
    std::uint64_t max;
    // Part of the rule set that must be present (else: checked when present).
    bool required;
};

// In the order the rule set checks them.
const NumericItem kNumericItems[] = {
    {"server.port", 0, kU16, true},
    {"session_inactivity_timeout", 500, kU32, true},
    {"session_start_timeout", 100, kU32, true},
    {"message_processing_timeout", 500, kU32, true},
    {"client_registration_timeout", 500, kU32, true},
    {"client_registration_timer_interval", 500, kU32, true},
    {"job_throttle_msg_sec.live", 0, kU32, true},
    {"job_throttle_msg_sec.stby", 0, kU32, true},
    {"kpxapi_server.port", 0, kU16, true},
    {"kpxapi_server.listen_retry_max", 0, kU16, true},
    {"kpxapi_server.listen_retry_sleep", 0, kU16, true},
    {"snap_timeout", 1, kU32, true},
    {"field_list_check_interval", 0, kSecondsKeptInHundredths, true},
    {"field_list_reload_interval", 0, kSecondsKeptInHundredths, true},
    {"cif_tcp_receive_buffer_size", 1, kBufferKilobytes, false},
    {"cif_tcp_send_buffer_size", 1, kBufferKilobytes, false},
    {"ws.port", 0, kU16, false},
    {"reads_per_notification", 0, kU32, false},
    {"notification_cache_duration_in_seconds", 0, kU32, false},
    {"notification_cache_clean_interval_in_seconds", 1, kU32, false},
    {"outstanding_jobs_timeout_in_seconds", 0, kU32, false},
    {"outstanding_jobs_clean_interval_in_seconds", 1, kU32, false},
    {"notification_cache_message_limit_count", 0,
     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), false},
    {"ftp_port", 1, kU16, false},
    {"kpxapi_server.send_timeout", 100,
     static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()), false},
};

// Every item name item_names returns, including strings, lists and booleans that have no range
// rule; the log rollover time is checked separately from kNumericItems.
const char* const kItemKeys[] = {
    "server.ip",
    "server.port",
    "server.name",
    "ws.pr_ip",
    "ws.dr_ip",
    "ws.port",
    "kpxapi_server.ip",
    "kpxapi_server.port",
    "kpxapi_server.listen_retry_max",
    "kpxapi_server.listen_retry_sleep",
    "session_inactivity_timeout",
    "session_start_timeout",
    "reads_per_notification",
    "message_processing_timeout",
    "job_throttle_msg_sec.live",
    "job_throttle_msg_sec.stby",
    "client_registration_timeout",
    "client_registration_timer_interval",
    "znqb_field_list",
    "private_field_list",
    "znqb_field_list_source",
    "private_field_list_source",
    "field_list_check_interval",
    "field_list_reload_interval",
    "snap_timeout",
    "enable_compression",
    "surplus_records_upload",
    "recon_results_records_upload",
    "notification_cache_duration_in_seconds",
    "notification_cache_clean_interval_in_seconds",
    "notification_cache_memory_limit_in_GB",
    "notification_cache_message_limit_count",
    "outstanding_jobs_timeout_in_seconds",
    "outstanding_jobs_clean_interval_in_seconds",
    "log_rollover_time",
    "cif_tcp_receive_buffer_size",
    "cif_tcp_send_buffer_size",
    "write_access_hosts",
    "inbound_queue_limit",
    "field_list_ftp_password",
    "ftp_port",
    "kpxapi_server.send_timeout",
    "kpxapi_server.allowed_peers",
};

// Builds the full item name, e.g. "server.port" becomes "kpxclient.server.port".
std::string full(const char* key) {
    return std::string(KPXClientSettings::kPrefix) + key;
}

// Reads the item as a signed 64-bit integer; this is called for required items without a presence
// test, so the getter's handling of an absent item decides the outcome.
bool in_range(const ConfigItemList& items, const NumericItem& item) {
    // Compared unsigned: a negative number is far out of range.
    const auto value = static_cast<std::uint64_t>(items.get_integer_value(full(item.key)));
    // Example: -1 becomes 18446744073709551615, which is above every max in the table, including
    // the int64 max used for the message limit count.
    return value >= item.min && value <= item.max;
}

// Truncating cast: it keeps only the low 32 bits, so the value must already be range-checked.
std::uint32_t u32(const ConfigItemList& items, const char* key) {
    return static_cast<std::uint32_t>(items.get_integer_value(full(key)));
}

// Truncating cast: 70000 would be stored as 4464, which is why range_error must run before read.
std::uint16_t u16(const ConfigItemList& items, const char* key) {
    return static_cast<std::uint16_t>(items.get_integer_value(full(key)));
}

// The values of a list item ("(a b c)"); none when the item is absent.
std::vector<std::string> values(const ConfigItemList& items, const char* key) {
    std::vector<std::string> result;
    if (!items.check_item_presence(full(key))) {
        return result;
    }
    // The list returned by get_list is owned and deleted here; elements from get_element are only
    // borrowed.
    std::unique_ptr<NestedList> list(items.get_list(full(key)));
    if (list && list->is_list()) {
        for (std::int64_t i = 0; i < list->list_size(); ++i) {
            const NestedList* value = list->get_element(static_cast<std::uint32_t>(i));
            // Nested sublists and null elements are skipped, so "(a (b c) d)" gives {"a", "d"}.
            if (value != nullptr && value->is_value()) {
                result.push_back(value->get_string_value());
            }
        }
    }
    return result;
}

}  // namespace

// Returns a fresh list on each call, in kItemKeys order, with every name prefixed.
std::list<std::string> KPXClientSettings::item_names() {
    std::list<std::string> names;
    for (const char* key : kItemKeys) {
        names.push_back(full(key));
    }
    return names;
}

bool KPXClientSettings::parse_rollover_time(const std::string& text, std::uint32_t& hour,
                                            std::uint32_t& minute, std::uint32_t& second) {
    // A one-digit hour is widened to two digits: "5:30:00" becomes "05:30:00".
    std::string padded = text.size() == 7 ? "0" + text : text;
    if (padded.size() < 8 || padded[2] != ':' || padded[5] != ':') {
        return false;
    }
    for (int i : {0, 1, 3, 4, 6, 7}) {
        if (std::isdigit(static_cast<unsigned char>(padded[i])) == 0) {
            return false;
        }
    }
    // The outputs are written before the range test, so on a false return they may hold parsed but
    // invalid fields, such as hour 24.
    hour = static_cast<std::uint32_t>((padded[0] - '0') * 10 + (padded[1] - '0'));
    minute = static_cast<std::uint32_t>((padded[3] - '0') * 10 + (padded[4] - '0'));
    second = static_cast<std::uint32_t>((padded[6] - '0') * 10 + (padded[7] - '0'));
    // "23:59:59" passes; "24:00:00" and "23:60:00" fail.
    return hour <= 23 && minute <= 59 && second <= 59;
}

bool KPXClientSettings::validate(const ConfigItemList& items) {
    for (const NumericItem& item : kNumericItems) {
        // Optional items are checked only when present; required items are always range-checked.
        if (!item.required && !items.check_item_presence(full(item.key))) {
            continue;
        }
        if (!in_range(items, item)) {
            return false;
        }
    }
    // The rollover time has no numeric rule; it must parse as a time of day only when present.
    const std::string rollover = full("log_rollover_time");
    if (items.check_item_presence(rollover)) {
        std::uint32_t hour = 0;
        std::uint32_t minute = 0;
        std::uint32_t second = 0;
        if (!parse_rollover_time(items.get_string_value(rollover), hour, minute, second)) {
            return false;
        }
    }
    return true;
}

std::string KPXClientSettings::range_error(const ConfigItemList& items) {
    for (const NumericItem& item : kNumericItems) {
        const std::string name = full(item.key);
        // Unlike validate, this skips absent required items too, so it reports only bad values,
        // never missing ones.
        if (!items.check_item_presence(name)) {
            continue;
        }
        // Kept signed for the message, so -1 prints as -1 even though in_range sees it as a huge
        // unsigned value.
        const std::int64_t value = items.get_integer_value(name);
        // Table order decides which error is reported first when several values are bad.
        if (!in_range(items, item)) {
            std::ostringstream text;
            text << name << " value " << value << " is out of range (" << item.min << " to "
                 << item.max << ")";
            return text.str();
        }
    }
    const std::string rollover = full("log_rollover_time");
    if (items.check_item_presence(rollover)) {
        std::uint32_t hour = 0;
        std::uint32_t minute = 0;
        std::uint32_t second = 0;
        const std::string text = items.get_string_value(rollover);
        if (!parse_rollover_time(text, hour, minute, second)) {
            return rollover + " value " + text + " is not a time of day (hh:mm:ss)";
        }
    }
    // An empty string means every present value fits.
    return std::string();
}

// Overwrites the members from items. Required keys are read unconditionally; optional ones change
// a member only when present.
void KPXClientSettings::read(const ConfigItemList& items) {
    auto present = [&](const char* key) { return items.check_item_presence(full(key)); };
    auto text = [&](const char* key) { return items.get_string_value(full(key)); };

    server_ip = text("server.ip");
    server_port = u16(items, "server.port");
    server_name = text("server.name");
    session_inactivity_timeout = u32(items, "session_inactivity_timeout");
    session_start_timeout = u32(items, "session_start_timeout");
    message_processing_timeout = u32(items, "message_processing_timeout");
    reads_per_notification = u32(items, "reads_per_notification");
    job_throttle_msg_sec_live = u32(items, "job_throttle_msg_sec.live");
    job_throttle_msg_sec_stby = u32(items, "job_throttle_msg_sec.stby");
    ws_pr_ip = text("ws.pr_ip");
    ws_dr_ip = text("ws.dr_ip");
    ws_port = u16(items, "ws.port");
    client_registration_timeout = u32(items, "client_registration_timeout");
    client_registration_timer_interval = u32(items, "client_registration_timer_interval");
    // Stored in hundredths: 60 seconds becomes 6000. The range cap of kU32 / 100 keeps the product
    // within 32 bits. When the item is absent, the previous value stays.
    if (present("field_list_check_interval")) {
        field_list_check_interval = u32(items, "field_list_check_interval") * 100;
    }
    if (present("field_list_reload_interval")) {
        field_list_reload_interval = u32(items, "field_list_reload_interval") * 100;
    }
    if (present("cif_tcp_receive_buffer_size")) {
        cif_tcp_receive_buffer_size = u32(items, "cif_tcp_receive_buffer_size");
    }
    if (present("cif_tcp_send_buffer_size")) {
        cif_tcp_send_buffer_size = u32(items, "cif_tcp_send_buffer_size");
    }
    if (present("log_rollover_time")) {
        log_rollover_time = text("log_rollover_time");
    }
    if (present("enable_compression")) {
        enable_compression = items.get_bool_value(full("enable_compression"));
    }
    kpxapi_server_ip = text("kpxapi_server.ip");
    kpxapi_server_port = u16(items, "kpxapi_server.port");
    kpxapi_server_listen_retry_max = u16(items, "kpxapi_server.listen_retry_max");
    kpxapi_server_listen_retry_sleep = u16(items, "kpxapi_server.listen_retry_sleep");
    // Reset before the presence test, so an absent item restores the default instead of keeping a
    // value from an earlier read.
    snap_timeout = 900;
    if (present("snap_timeout")) {
        snap_timeout = u32(items, "snap_timeout");
    }
    if (present("surplus_records_upload")) {
        surplus_records_upload = text("surplus_records_upload");
    }
    if (present("recon_results_records_upload")) {
        recon_results_records_upload = text("recon_results_records_upload");
    }
    if (present("notification_cache_duration_in_seconds")) {
        notification_cache_duration_in_seconds =
            u32(items, "notification_cache_duration_in_seconds");
    }
    if (present("notification_cache_clean_interval_in_seconds")) {
        notification_cache_clean_interval_in_seconds =
            u32(items, "notification_cache_clean_interval_in_seconds");
    }
    if (present("outstanding_jobs_timeout_in_seconds")) {
        outstanding_jobs_timeout_in_seconds = u32(items, "outstanding_jobs_timeout_in_seconds");
    }
    if (present("outstanding_jobs_clean_interval_in_seconds")) {
        outstanding_jobs_clean_interval_in_seconds =
            u32(items, "outstanding_jobs_clean_interval_in_seconds");
    }
    // With both limits the smaller wins.
    const bool by_size = present("notification_cache_memory_limit_in_GB");
    // Each gigabyte counts as 300000 cache entries: 2.5 GB gives 750000.
    if (by_size) {
        // Clamped, so no value converts outside the range of the limit.
        const double entries =
            items.get_double_value(full("notification_cache_memory_limit_in_GB")) * 300000.0;
        // Zero, negative or NaN gives 0. Results at or above 1e19, still below the uint64 maximum,
        // saturate, so the cast never overflows.
        notification_cache_limit = !(entries > 0.0)  ? 0
                                   : entries >= 1e19 ? std::numeric_limits<std::uint64_t>::max()
                                                     : static_cast<std::uint64_t>(entries);
    }
    if (present("notification_cache_message_limit_count")) {
        const auto count = static_cast<std::uint64_t>(
            items.get_integer_value(full("notification_cache_message_limit_count")));
        // Without a memory limit, the count alone sets the limit. With both, the smaller wins: 2
        // GB (600000) and a count of 400000 give 400000. With neither, the previous value stays.
        if (!by_size || notification_cache_limit > count) {
            notification_cache_limit = count;
        }
    }
    if (present("znqb_field_list_source")) {
        znqb_field_list_source = text("znqb_field_list_source");
    }
    if (present("private_field_list_source")) {
        private_field_list_source = text("private_field_list_source");
    }
    znqb_field_list = text("znqb_field_list");
    private_field_list = text("private_field_list");
    if (present("inbound_queue_limit")) {
        const std::uint32_t limit = u32(items, "inbound_queue_limit");
        // A configured 0 is raised to 1, so the queue always admits at least one message.
        inbound_queue_limit = limit == 0 ? 1 : limit;
    }
    // Cleared first, so a password removed from the configuration does not linger from an earlier
    // read.
    field_list_ftp_password.clear();
    if (present("field_list_ftp_password")) {
        field_list_ftp_password = text("field_list_ftp_password");
    }
    // Reset to 21 on each call; ftp_port's range rule needs at least 1 when it is present.
    ftp_port = 21;
    if (present("ftp_port")) {
        ftp_port = u16(items, "ftp_port");
    }
    // Rebuilt on every read; storing into a set collapses duplicate hosts.
    write_access_hosts.clear();
    for (const std::string& host : values(items, "write_access_hosts")) {
        write_access_hosts.insert(host);
    }
    kpxapi_server_send_timeout = 30000;
    if (present("kpxapi_server.send_timeout")) {
        kpxapi_server_send_timeout = u32(items, "kpxapi_server.send_timeout");
    }
    // Replaced on every read; an absent item gives an empty list.
    kpxapi_server_allowed_peers = values(items, "kpxapi_server.allowed_peers");
}

}  // namespace PLUV
