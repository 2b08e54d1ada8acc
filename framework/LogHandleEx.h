#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "framework/LockedHashMap.h"
#include "framework/LogHandle.h"
#include "framework/Mutex.h"

namespace ONX {

// Process-wide logger of numbered events that are reported once and then only
// counted. A key is a message number and a text; the first call with a key
// logs its line like the numbered statement of that level (the record's
// object is this logger, its class name the caller's handle's); every later
// call with the key only counts. Counting is one atomic step per call, so
// concurrent calls with one key log it once and count every call.
//
// With power off every call logs and nothing is counted.
class LogHandleEx {
public:
    using Key = std::pair<int, std::string>;
    struct Entry {
        int number;
        std::string text;
        uint64_t count;  // calls with the key, the first included
    };

    // Creates the logger on the first call (power on, no entries).
    static LogHandleEx* create_instance();
    // The logger, or null before creation.
    static LogHandleEx* instance() noexcept { return m_instance.load(); }
    // Deletes the logger; for process exit, after the last log call.
    static void destroy();

    // INF_ line (log only), WRN_ (log and event file), ERR_ and CRI_ (log,
    // event file and alarm, application "ApplicationName"). `text` is the line
    // written; the key's text only tells keys apart. Logging never throws;
    // counting may (out of memory).
    void log_ev_info_x(const LogHandle& handle, const Key& key, const std::string& text);
    void log_ev_warning_x(const LogHandle& handle, const Key& key, const std::string& text);
    void log_ev_error_x(const LogHandle& handle, const Key& key, const std::string& text);
    void log_ev_critical_x(const LogHandle& handle, const Key& key, const std::string& text);

    bool exist(int number, const std::string& text) const;
    // The key's count; 0 for a key never seen.
    uint64_t count(int number, const std::string& text) const;
    // One line per entry: the number and the text each left-justified in 10
    // columns (a longer text whole), the count, a line feed.
    std::string print() const;
    // Forgets every entry.
    void reset();
    // Removes the key (number, empty text); true when there was one.
    bool remove(int number);
    void power_on() noexcept { m_power.store(true); }
    void power_off() noexcept { m_power.store(false); }

private:
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };

    LogHandleEx() = default;
    ~LogHandleEx() = default;

    bool workable() const noexcept { return m_power.load(); }
    // Counts one call with the key; true when it is the key's first.
    bool first_occurrence(const Key& key);
    void log_x(const LogHandle& handle, LogLevel level, const Key& key, const std::string& text);

    static std::atomic<LogHandleEx*> m_instance;
    static Mutex m_lock;

    LockedHashMap<Key, Entry, KeyHash> m_entries;
    std::atomic<bool> m_power{true};
};

}  // namespace ONX
