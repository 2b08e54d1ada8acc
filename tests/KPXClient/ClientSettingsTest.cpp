// The client's configuration items: the rule set sent with the request, the
// values the client refuses to apply, the values it keeps, and the job-rate
// limit it derives.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/ConfigItemList.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientSettings.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::ConfigItemList;
using PLUV::KPXClientSettings;

// Every item the rule set requires, with valid values.
const std::vector<std::pair<std::string, std::string>> kRequired = {
    {"server.ip", "127.0.0.1"},
    {"server.port", "8080"},
    {"server.name", "kpx1"},
    {"ws.pr_ip", "127.0.0.1"},
    {"ws.dr_ip", "0.0.0.0"},
    {"ws.port", "8081"},
    {"kpxapi_server.ip", "127.0.0.1"},
    {"kpxapi_server.port", "8082"},
    {"kpxapi_server.listen_retry_max", "3"},
    {"kpxapi_server.listen_retry_sleep", "100"},
    {"session_inactivity_timeout", "500"},
    {"session_start_timeout", "100"},
    {"reads_per_notification", "0"},
    {"message_processing_timeout", "500"},
    {"job_throttle_msg_sec.live", "12"},
    {"job_throttle_msg_sec.stby", "4"},
    {"client_registration_timeout", "500"},
    {"client_registration_timer_interval", "500"},
    {"znqb_field_list", "a"},
    {"private_field_list", "b"},
    {"field_list_check_interval", "60"},
    {"field_list_reload_interval", "0"},
    {"snap_timeout", "900"},
};

// The fixture builds configuration lists from kRequired for the settings tests, with each key
// prefixed by "kpxclient.".
class ClientSettingsTest : public logtest::LogFixture {
protected:
    // The required items, with `changes` replacing or adding values and
    // `removed` left out.
    ONX::SmartPointer<ConfigItemList> items(
        const std::vector<std::pair<std::string, std::string>>& changes = {},
        const std::vector<std::string>& removed = {}) {
        // The list is new on each call, so cases never share items.
        ONX::SmartPointer<ConfigItemList> list(new ConfigItemList());
        // Only the first matching change is used. A later duplicate key in `changes` is ignored
        // for required items.
        auto changed = [&](const std::string& key, std::string& value) {
            for (const auto& c : changes) {
                if (c.first == key) {
                    value = c.second;
                    return true;
                }
            }
            return false;
        };
        for (const auto& item : kRequired) {
            // A removed key is left out even if `changes` names it, because the changes loop below
            // adds only keys not in kRequired.
            if (std::find(removed.begin(), removed.end(), item.first) != removed.end()) {
                continue;
            }
            std::string value = item.second;
            changed(item.first, value);
            list->add(std::string("kpxclient.") + item.first, value);
        }
        // Keys outside kRequired are appended after the 23 required items, in the order given. For
        // example, {"ftp_port", "2121"} becomes the 24th item, kpxclient.ftp_port.
        for (const auto& c : changes) {
            bool known = false;
            for (const auto& item : kRequired) {
                known = known || item.first == c.first;
            }
            if (!known) {
                list->add(std::string("kpxclient.") + c.first, c.second);
            }
        }
        return list;
    }
};

// The 38 items of the system, then the bound of the inbound API queues, the
// field-list source's FTP password, the FTP port and the API port's send
// time-out and allowed peers.
TEST_F(ClientSettingsTest, RequestsThe38ItemsInOrderThenTheInboundQueueLimitAndFtpItems) {
    // item_names() lists 43 names. Position 18 is the znqb field list, 37 closes the first 38, and
    // 38 to 42 are the five added items.
    const std::list<std::string> names = KPXClientSettings::item_names();
    ASSERT_EQ(names.size(), 43u);
    EXPECT_EQ(names.front(), "kpxclient.server.ip");
    EXPECT_EQ(*std::next(names.begin(), 18), "kpxclient.znqb_field_list");
    EXPECT_EQ(*std::next(names.begin(), 37), "kpxclient.write_access_hosts");
    EXPECT_EQ(*std::next(names.begin(), 38), "kpxclient.inbound_queue_limit");
    EXPECT_EQ(*std::next(names.begin(), 39), "kpxclient.field_list_ftp_password");
    EXPECT_EQ(*std::next(names.begin(), 40), "kpxclient.ftp_port");
    EXPECT_EQ(*std::next(names.begin(), 41), "kpxclient.kpxapi_server.send_timeout");
    EXPECT_EQ(names.back(), "kpxclient.kpxapi_server.allowed_peers");
}

// One case: an item's key without its prefix, the value to give it, and whether both checks must
// accept it.
struct Bound {
    const char* key;
    const char* value;
    bool valid;
};

// Each case changes one item. validate() and range_error() must agree on it, and the range error
// text is printed on mismatch.
TEST_F(ClientSettingsTest, RuleSetAndAppliedRangesAtTheirBounds) {
    // field_list_check_interval is stored times 100 (60 becomes 6000 in ValuesAreKeptAsGiven). So
    // 42949672 gives 4294967200, within 32 bits, while 42949673 gives 4294967300, past 4294967295.
    // The log rollover hour may have one digit, as "1:00:00" shows.
    const Bound cases[] = {
        {"server.port", "65535", true},
        {"server.port", "65536", false},
        {"server.port", "70000", false},
        {"ws.port", "65536", false},
        {"kpxapi_server.port", "65535", true},
        {"kpxapi_server.port", "65536", false},
        {"kpxapi_server.listen_retry_max", "65536", false},
        {"kpxapi_server.listen_retry_sleep", "65536", false},
        {"session_inactivity_timeout", "499", false},
        {"session_inactivity_timeout", "4294967295", true},
        {"session_inactivity_timeout", "4294967296", false},
        {"session_start_timeout", "99", false},
        {"session_start_timeout", "100", true},
        {"message_processing_timeout", "499", false},
        {"client_registration_timeout", "499", false},
        {"client_registration_timer_interval", "499", false},
        {"snap_timeout", "0", false},
        {"snap_timeout", "1", true},
        {"field_list_check_interval", "42949672", true},
        {"field_list_check_interval", "42949673", false},
        {"cif_tcp_receive_buffer_size", "0", false},
        {"cif_tcp_receive_buffer_size", "1", true},
        {"cif_tcp_receive_buffer_size", "2097151", true},
        {"cif_tcp_receive_buffer_size", "2097152", false},
        {"cif_tcp_send_buffer_size", "0", false},
        {"notification_cache_clean_interval_in_seconds", "0", false},
        {"notification_cache_clean_interval_in_seconds", "1", true},
        {"outstanding_jobs_clean_interval_in_seconds", "0", false},
        {"log_rollover_time", "00:00:00", true},
        {"log_rollover_time", "1:00:00", true},
        {"log_rollover_time", "23:59:59", true},
        {"log_rollover_time", "24:00:00", false},
        {"log_rollover_time", "23:99:99", false},
        {"log_rollover_time", "23:60:00", false},
        {"log_rollover_time", "23:00:60", false},
        {"log_rollover_time", "12-00-00", false},
        {"log_rollover_time", "12:00", false},
        {"log_rollover_time", "", false},
        {"log_rollover_time", "ab:cd:ef", false},
        {"ftp_port", "0", false},
        {"ftp_port", "1", true},
        {"ftp_port", "65535", true},
        {"ftp_port", "65536", false},
        {"kpxapi_server.send_timeout", "99", false},
        {"kpxapi_server.send_timeout", "100", true},
        {"kpxapi_server.send_timeout", "2147483647", true},
        {"kpxapi_server.send_timeout", "2147483648", false},
    };
    for (const Bound& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        auto list = items({{c.key, c.value}});
        EXPECT_EQ(KPXClientSettings::validate(*list), c.valid);
        EXPECT_EQ(KPXClientSettings::range_error(*list).empty(), c.valid)
            << KPXClientSettings::range_error(*list);
    }
}

// validate() throws on any missing required item. range_error() checks only the items present, so
// it returns an empty string.
TEST_F(ClientSettingsTest, MissingItemsFailTheRulesButNotTheApplying) {
    for (const char* key : {"snap_timeout", "field_list_check_interval",
                            "field_list_reload_interval", "server.port"}) {
        SCOPED_TRACE(key);
        auto list = items({}, {key});
        EXPECT_THROW(KPXClientSettings::validate(*list), ONX::Exception);
        EXPECT_EQ(KPXClientSettings::range_error(*list), "");
    }
    // The optional ones keep their defaults.
    auto list =
        items({}, {"snap_timeout", "field_list_check_interval", "field_list_reload_interval"});
    // read() fills defaults for the optional items that are absent, such as snap_timeout 900 and
    // send timeout 30000.
    KPXClientSettings settings;
    settings.read(*list);
    EXPECT_EQ(settings.snap_timeout, 900u);
    EXPECT_EQ(settings.field_list_check_interval, 0u);
    EXPECT_EQ(settings.field_list_reload_interval, 0u);
    EXPECT_EQ(settings.cif_tcp_receive_buffer_size, 640u);
    EXPECT_EQ(settings.cif_tcp_send_buffer_size, 128u);
    EXPECT_EQ(settings.log_rollover_time, "00:00:00");
    EXPECT_FALSE(settings.enable_compression);
    EXPECT_TRUE(settings.write_access_hosts.empty());
    EXPECT_EQ(settings.ftp_port, 21);
    EXPECT_EQ(settings.field_list_ftp_password, "");
    EXPECT_EQ(settings.kpxapi_server_send_timeout, 30000u);
    EXPECT_TRUE(settings.kpxapi_server_allowed_peers.empty());
}

TEST_F(ClientSettingsTest, ValuesAreKeptAsGiven) {
    // Lists are written in parentheses with blank-separated entries. write_access_hosts becomes a
    // set, and allowed_peers a vector that keeps the given order.
    auto list = items({{"log_rollover_time", "1:00:00"},
                       {"field_list_check_interval", "60"},
                       {"enable_compression", "true"},
                       {"write_access_hosts", "(qdt1 10.0.0.7)"},
                       {"ftp_port", "2121"},
                       {"field_list_ftp_password", "pw 1"},
                       {"kpxapi_server.send_timeout", "2500"},
                       {"kpxapi_server.allowed_peers", "(10.0.0.8 127.0.0.1)"}});
    ASSERT_EQ(KPXClientSettings::range_error(*list), "");
    KPXClientSettings settings;
    settings.read(*list);
    EXPECT_EQ(settings.server_port, 8080);
    EXPECT_EQ(settings.log_rollover_time, "1:00:00");
    // Read as 60, stored as 6000: the factor of 100 is what bounds the value in the range test.
    EXPECT_EQ(settings.field_list_check_interval, 6000u);
    EXPECT_TRUE(settings.enable_compression);
    EXPECT_EQ(settings.write_access_hosts, (std::set<std::string>{"qdt1", "10.0.0.7"}));
    EXPECT_EQ(settings.kpxapi_server_send_timeout, 2500u);
    EXPECT_EQ(settings.kpxapi_server_allowed_peers,
              (std::vector<std::string>{"10.0.0.8", "127.0.0.1"}));
    EXPECT_EQ(settings.ftp_port, 2121);
    EXPECT_EQ(settings.field_list_ftp_password, "pw 1");
}

// A value that is not a number makes both checks throw rather than return false. read() throws on
// a flag that is neither true nor false.
TEST_F(ClientSettingsTest, ValueThatIsNotANumberThrows) {
    auto list = items({{"cif_tcp_send_buffer_size", "12k"}});
    EXPECT_THROW(KPXClientSettings::validate(*list), ONX::Exception);
    EXPECT_THROW(KPXClientSettings::range_error(*list), ONX::Exception);
    auto flag = items({{"enable_compression", "maybe"}});
    KPXClientSettings settings;
    EXPECT_THROW(settings.read(*flag), ONX::Exception);
}

TEST_F(ClientSettingsTest, NotificationCacheLimitTakesTheSmaller) {
    struct Limit {
        const char* gigabytes;  // null: absent
        const char* count;
        std::uint64_t limit;
    };
    // The cases fit min(gigabytes × 300000, count), with no gigabytes acting as 1. So 0.5 GB gives
    // 150000, and 1 GB with a count of 1000 gives 1000.
    const Limit cases[] = {
        {nullptr, nullptr, 300000}, {"2", nullptr, 600000},  {"0.5", nullptr, 150000},
        {nullptr, "1000", 1000},    {"1", "500000", 300000}, {"1", "1000", 1000},
    };
    for (const Limit& c : cases) {
        std::vector<std::pair<std::string, std::string>> changes;
        if (c.gigabytes != nullptr) {
            changes.push_back({"notification_cache_memory_limit_in_GB", c.gigabytes});
        }
        if (c.count != nullptr) {
            changes.push_back({"notification_cache_message_limit_count", c.count});
        }
        KPXClientSettings settings;
        settings.read(*items(changes));
        EXPECT_EQ(settings.notification_cache_limit, c.limit)
            << (c.gigabytes ? c.gigabytes : "-") << " GB, " << (c.count ? c.count : "-");
    }
}

// The cases fit rate / 5 rounded down, but at least 1 for any rate above 0. So 4 gives 1, 10 gives
// 2, 1000 gives 200, and 0 gives 0.
TEST(ClientThrottleTest, EveryRateAboveZeroLimits) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 1},  {4, 1},  {5, 1},
                                                             {9, 1}, {10, 2}, {12, 2}, {1000, 200}};
    for (const auto& c : cases) {
        EXPECT_EQ(PLUV::KPXClient::throttle_limit(c.first), c.second) << c.first;
    }
}

}  // namespace
