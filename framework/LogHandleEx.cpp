/*
 * Logs a numbered event the first time a (number, text) key is seen and only counts later calls
 * with the same key, in one process-wide instance. The instance is created under a static mutex
 * and reached through an atomic pointer. Each level method forwards to log_x, which consults the
 * power flag and the entry map before handing the line to the caller's LogHandle. The map also
 * serves the count queries, the dump, reset and removal.
 */
#include "framework/LogHandleEx.h"

#include <iomanip>
#include <sstream>

#include "framework/MutexGuard.h"

namespace ONX {

std::atomic<LogHandleEx*> LogHandleEx::m_instance{nullptr};
Mutex LogHandleEx::m_lock;

// Shifted copies of the number's hash are mixed in before the xor, so a key whose two part hashes
// are equal does not collapse to zero as a plain xor would.
size_t LogHandleEx::KeyHash::operator()(const Key& key) const noexcept {
    size_t h = std::hash<int>()(key.first);
    return h ^ (std::hash<std::string>()(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

LogHandleEx* LogHandleEx::create_instance() {
    // The lock makes check-and-create one step, so two first callers cannot both allocate;
    // instance() reads the pointer without it.
    MutexGuard guard(m_lock);
    if (m_instance.load() == nullptr) {
        m_instance.store(new LogHandleEx());
    }
    return m_instance.load();
}

void LogHandleEx::destroy() {
    // The exchange clears the pointer before the delete, so instance() returns null from then on;
    // with no instance this deletes null, which does nothing.
    delete m_instance.exchange(nullptr);
}

bool LogHandleEx::first_occurrence(const Key& key) {
    // A new key is stored with count 1 and reports true; an existing key only runs the increment
    // and reports false.
    return m_entries.insert_or_update(key, Entry{key.first, key.second, 1},
                                      [](Entry& e) { ++e.count; });
}

void LogHandleEx::log_x(const LogHandle& handle, LogLevel level, const Key& key,
                        const std::string& text) {
    // With power off the short-circuit skips counting, so every call logs; with power on only the
    // key's first call gets past here.
    if (workable() && !first_occurrence(key)) {
        return;
    }
    // `text`, not the key's text, is the line written; the key's number becomes the message number
    // and this logger the record's object.
    handle.write(level, key.first, this, nullptr, [&text](std::ostream& os) { os << text; });
}

void LogHandleEx::log_ev_info_x(const LogHandle& handle, const Key& key, const std::string& text) {
    log_x(handle, LogLevel::Inf, key, text);
}

void LogHandleEx::log_ev_warning_x(const LogHandle& handle, const Key& key,
                                   const std::string& text) {
    log_x(handle, LogLevel::Wrn, key, text);
}

void LogHandleEx::log_ev_error_x(const LogHandle& handle, const Key& key, const std::string& text) {
    log_x(handle, LogLevel::Err, key, text);
}

void LogHandleEx::log_ev_critical_x(const LogHandle& handle, const Key& key,
                                    const std::string& text) {
    log_x(handle, LogLevel::Cri, key, text);
}

bool LogHandleEx::exist(int number, const std::string& text) const {
    return m_entries.contains(Key(number, text));
}

uint64_t LogHandleEx::count(int number, const std::string& text) const {
    std::optional<Entry> e = m_entries.get(Key(number, text));
    // A key never seen gives 0, not an error.
    return e ? e->count : 0;
}

std::string LogHandleEx::print() const {
    std::ostringstream os;
    os << std::left;
    // An entry (5, "abc", 3) prints as "5" plus 9 blanks, "abc" plus 7 blanks, then "3" and a line
    // feed.
    for (const Entry& e : m_entries.values()) {
        os << std::setw(10) << e.number << std::setw(10) << e.text << e.count << '\n';
    }
    return os.str();
}

void LogHandleEx::reset() {
    m_entries.clear();
}

bool LogHandleEx::remove(int number) {
    // Only the entry with an empty text goes; keys with this number and any other text stay.
    return m_entries.erase(Key(number, std::string()));
}

}  // namespace ONX
