/*
 * Implements the single log manager: a statement's text is formatted into a per-thread buffer
 * without the lock, then under the recursive m_lock a header, the text and a line feed are
 * appended to the log record buffer, and flush stamps the record in a space reserved at its start
 * and writes it out. Numbered levels also build an event record the same way and go to the alarm
 * sink. Each buffer always ends with an empty stamp area for the next record, which the reset and
 * flush steps recreate. The mask words are atomics read lock-free by filter and changed under the
 * lock.
 */
#include "framework/LogManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <locale>

#include "framework/LineBuffer.h"
#include "framework/LogExceptions.h"
#include "framework/MutexGuard.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/SystemInfo.h"

namespace ONX {

Mutex LogManager::m_lock;
std::atomic<LogManager*> LogManager::m_instance{nullptr};

namespace {

// Shorter class names are padded to this width; longer ones are written whole.
constexpr size_t kClassNameWidth = 26;
constexpr size_t kPidWidth = 5;
// Room past the buffer for the next record's stamp area.
constexpr size_t kReserve = 64;

// Indexed by the LogLevel value, so the order must match Debug, Info, Inf, Wrn, Err, Cri, Clr; the
// numbered levels are followed by the message number.
const char* const kLevelText[] = {"DEBUG   ", "INFO    ", "INF_", "WRN_", "ERR_", "CRI_", "CLR_"};
// Same index; null for Debug, Info and Inf, which write_line never turns into event records.
const char* const kEventWord[] = {nullptr,     nullptr,     nullptr,    "WARNING  ",
                                  "ERROR    ", "CRITICAL ", "CLEAR    "};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int64_t system_clock() {
    return platform::Clock::wall_us();
}

// Writes `value` as `digits` decimal digits with leading zeros.
void put_digits(char* at, int64_t value, int digits) {
    // Fills right to left, so digits past `digits` are dropped; put_digits(at, 7, 3) writes "007".
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Rounds toward minus infinity: floor_div(-1500000, 1000000) gives -2, not -1, so the
    // milliseconds derived from it, (-1500000 + 2000000) / 1000 = 500, stay non-negative before
    // 1970.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// True for a whole write; otherwise says on standard error why `target`
// ("Log File", "event File") could not be written.
bool write_succeeded(platform::File::WriteStatus status, const char* target) {
    if (status == platform::File::WriteStatus::Ok) {
        return true;
    }
    std::string text =
        std::string("Unable to write to ") + target +
        (status == platform::File::WriteStatus::Interrupted ? " - retry failed\n"
                                                            : " - invalid return code\n");
    platform::Console::print_err(text.c_str());
    return false;
}

// The text buffer of the calling thread. A statement made while another is
// formatting its text on the same thread (an insertion that logs) gets a
// buffer of its own.
struct ThreadLine {
    LineBuffer buffer;
    // Set while the thread's buffer holds a statement's text, so a nested statement does not
    // overwrite it.
    bool busy = false;
};
thread_local ThreadLine t_line;

class LineLease {
public:
    LineLease() {
        // A statement logged from inside another's text insertion finds busy set and formats into
        // a heap buffer of its own.
        if (!t_line.busy) {
            t_line.busy = true;
            m_line = &t_line.buffer;
        } else {
            m_nested.reset(new LineBuffer());
            m_line = m_nested.get();
        }
    }
    ~LineLease() {
        // Only the lease that took the thread buffer releases it; a nested lease's buffer is freed
        // by its unique_ptr.
        if (!m_nested) {
            t_line.buffer.trim();
            t_line.busy = false;
        }
    }
    LineLease(const LineLease&) = delete;
    LineLease& operator=(const LineLease&) = delete;
    LineBuffer* operator->() const { return m_line; }

private:
    LineBuffer* m_line;
    std::unique_ptr<LineBuffer> m_nested;
};

// The part of a record header that only the process and the thread decide:
// ": " pid left-justified in 5 "." tid " ". Made once per thread (again if
// the process id it was made with changes).
struct ThreadHeader {
    // -1 never equals a process id, so the first call on each thread formats the text.
    int64_t pid = -1;
    size_t size = 0;
    char text[64];
};

const ThreadHeader& thread_header(int64_t pid) {
    // Plain data, so a statement made while the thread's objects are being
    // destroyed still finds it.
    thread_local ThreadHeader header;
    if (header.pid != pid) {
        // With pid 42 and thread id 7 the text is ": 42   .7 ", the pid left-justified in 5
        // columns.
        const int n =
            std::snprintf(header.text, sizeof header.text, ": %-*lld.%lld ",
                          static_cast<int>(kPidWidth), static_cast<long long>(pid),
                          static_cast<long long>(platform::SystemInfo::current_thread_id()));
        // snprintf returns the length it wanted, so the size is cut to what fits and a negative
        // result counts as 0.
        header.size = std::min(static_cast<size_t>(n > 0 ? n : 0), sizeof header.text - 1);
        header.pid = pid;
    }
    return header;
}

void append_number(RecordBuffer& buffer, int64_t value) {
    char digits[24];
    // 24 characters hold any int64_t, sign included, so to_chars cannot run out of room.
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    buffer.append(digits, static_cast<size_t>(result.ptr - digits));
}

}  // namespace

// ---------------------------------------------------------------- creation

LogManager* LogManager::first_instance(std::string file_stem, std::string identifier) {
    MutexGuard guard(m_lock);
    if (m_instance.load() == nullptr) {
        try {
            // The constructor opens the files; if it throws, m_instance stays null and the next
            // call tries again.
            m_instance.store(new LogManager(std::move(file_stem), std::move(identifier)));
        } catch (const Exception& e) {
            throw Exception(e);
        } catch (...) {
            throw LogManagerException("LogManager", 66);
        }
    }
    return m_instance.load();
}

LogManager* LogManager::instance() {
    // Acquire ordering makes the fully constructed manager visible to threads that never took
    // m_lock.
    LogManager* manager = m_instance.load(std::memory_order_acquire);
    if (manager == nullptr) {
        throw NoLogManagerException("LogManager", 80);
    }
    return manager;
}

LogManager::LogManager(std::string file_stem, std::string identifier)
    : m_mask{{0}, {0}, {0}},
      m_file_stem(std::move(file_stem)),
      m_identifier(std::move(identifier)),
      m_pid(platform::SystemInfo::process_id()),
      m_clock(&system_clock),
      m_log_buffer(kBufferSize, kReserve),
      m_event_buffer(kBufferSize, kReserve),
      m_log_stream(&m_log_buffer),
      m_event_stream(&m_event_buffer) {
    // The classic locale keeps numbers inserted into records free of grouping separators whatever
    // the global locale is.
    m_log_stream.imbue(std::locale::classic());
    m_event_stream.imbue(std::locale::classic());
    m_alarm_text.reserve(256);
    // Each buffer starts with an empty stamp area that the first record's flush fills.
    reset_log_buffer();
    reset_event_buffer();
    open_file();
}

LogManager::~LogManager() {
    // The lock keeps statements from writing while the buffers are flushed and the files closed.
    try {
        MutexGuard guard(m_lock);
        disk_flush();
        event_disk_flush_p();
        m_log_file.close();
        m_evt_file.close();
        m_alarm_sink.reset();
        m_instance.store(nullptr);
    } catch (...) {
        // The pointer is cleared even when flushing or closing throws, so instance() throws
        // afterwards.
        m_instance.store(nullptr);
    }
}

// ---------------------------------------------------------------- files

int LogManager::open_files(int* failed_line) {
    // The log file is opened before the event file; `failed_line` records which open failed for
    // the exception.
    int err = m_log_file.open_append((m_file_stem + ".log").c_str());
    if (err != 0) {
        *failed_line = 630;
        return err;
    }
    err = m_evt_file.open_append((m_file_stem + ".evt").c_str());
    if (err != 0) {
        *failed_line = 633;
        return err;
    }
    return 0;
}

void LogManager::open_file() {
    int line = 0;
    int err = open_files(&line);
    if (err != 0) {
        // The log file may already be open when the event file failed, so it is closed before the
        // throw.
        m_log_file.close();
        throw LogManagerOpenException("LogManager", line, err);
    }
}

void LogManager::rename_file() {
    int64_t now = m_clock();
    int64_t seconds = floor_div(now, 1000000);
    int64_t millis = (now - seconds * 1000000) / 1000;
    platform::CalendarTime t = platform::Clock::utc(seconds);
    // "_YYYYMMDD_HHMMSS_mmm"
    char stamp[21];
    stamp[0] = '_';
    // The modulo keeps the year to four digits.
    put_digits(stamp + 1, t.year % 10000, 4);
    put_digits(stamp + 5, t.month, 2);
    put_digits(stamp + 7, t.day, 2);
    stamp[9] = '_';
    put_digits(stamp + 10, t.hour, 2);
    put_digits(stamp + 12, t.minute, 2);
    put_digits(stamp + 14, t.second, 2);
    stamp[16] = '_';
    put_digits(stamp + 17, millis, 3);
    stamp[20] = '\0';
    std::string archive = m_file_stem + stamp;
    // A failed rename leaves the file under its name; the reopened file then
    // appends to it.
    platform::File::rename((m_file_stem + ".log").c_str(), (archive + ".log.archive").c_str());
    platform::File::rename((m_file_stem + ".evt").c_str(), (archive + ".evt.archive").c_str());
}

void LogManager::new_file() {
    MutexGuard guard(m_lock);
    // The close results are kept so that the files are reopened first and the close errors thrown
    // only afterwards.
    int log_close = m_log_file.close();
    int evt_close = m_evt_file.close();
    rename_file();
    int line = 0;
    int open_err = open_files(&line);
    if (open_err != 0) {
        throw LogManagerOpenException("LogManager", line, open_err);
    }
    if (log_close != 0) {
        throw LogManagerCloseException("LogManager", 644, log_close);
    }
    if (evt_close != 0) {
        throw LogManagerCloseException("LogManager", 646, evt_close);
    }
}

// ---------------------------------------------------------------- records

void LogManager::reset_log_buffer() noexcept {
    m_log_record_start = 0;
    // The buffer is emptied down to the stamp area of the next record, not to zero.
    m_log_buffer.set_size(m_time_offset);
    if (!m_log_stream.good()) {
        // A failed insertion leaves the stream in a failed state; clearing it lets the next record
        // be written.
        m_log_stream.clear();
    }
}

void LogManager::reset_event_buffer() noexcept {
    m_event_record_start = 0;
    m_event_buffer.set_size(m_event_time_offset);
    if (!m_event_stream.good()) {
        m_event_stream.clear();
    }
}

void LogManager::write_log_stamp(char* at, int64_t now_us) {
    int64_t seconds = floor_div(now_us, 1000000);
    int64_t millis = (now_us - seconds * 1000000) / 1000;
    // The calendar conversion runs only when the second changes; records within one second copy
    // the cached 15 characters.
    if (seconds != m_log_stamp_second) {
        platform::CalendarTime t = platform::Clock::utc(seconds);
        // "YYYYMMDD HHMMSS"
        put_digits(m_log_stamp_text, t.year % 10000, 4);
        put_digits(m_log_stamp_text + 4, t.month, 2);
        put_digits(m_log_stamp_text + 6, t.day, 2);
        m_log_stamp_text[8] = ' ';
        put_digits(m_log_stamp_text + 9, t.hour, 2);
        put_digits(m_log_stamp_text + 11, t.minute, 2);
        put_digits(m_log_stamp_text + 13, t.second, 2);
        m_log_stamp_second = seconds;
    }
    std::memcpy(at, m_log_stamp_text, 15);
    at[15] = ' ';
    // The 20-character stamp is date and time, a blank, milliseconds at m_milli_offset, and a
    // blank at 19.
    put_digits(at + m_milli_offset, millis, 3);
    at[19] = ' ';
}

void LogManager::write_event_stamp(char* at, int64_t now_us) {
    int64_t seconds = floor_div(now_us, 1000000);
    if (seconds != m_event_stamp_second) {
        platform::CalendarTime t = platform::Clock::utc(seconds);
        // "Mon DD HH:MM:SS"
        std::memcpy(m_event_stamp_text, kMonths[(t.month - 1) % 12], 3);
        m_event_stamp_text[3] = ' ';
        put_digits(m_event_stamp_text + 4, t.day, 2);
        m_event_stamp_text[6] = ' ';
        put_digits(m_event_stamp_text + 7, t.hour, 2);
        m_event_stamp_text[9] = ':';
        put_digits(m_event_stamp_text + 10, t.minute, 2);
        m_event_stamp_text[12] = ':';
        put_digits(m_event_stamp_text + 13, t.second, 2);
        m_event_stamp_second = seconds;
    }
    std::memcpy(at, m_event_stamp_text, 15);
    at[15] = ' ';
    // The state right-justified in 7 characters, cut to 7.
    size_t len = std::min<size_t>(m_system_state.size(), 7);
    std::memset(at + 16, ' ', 7 - len);
    std::memcpy(at + 16 + (7 - len), m_system_state.data(), len);
    at[23] = ' ';
}

void LogManager::log_header(const char* class_name, const char* level, const void* object,
                            int number) {
    // The header follows the stamp area already reserved at the record's start.
    RecordBuffer& b = m_log_buffer;
    b.append(m_identifier.data(), m_identifier.size());
    b.append(" ", 1);
    size_t name_len = std::strlen(class_name);
    b.append(class_name, name_len);
    if (name_len < kClassNameWidth) {
        b.append_fill(' ', kClassNameWidth - name_len);
    }
    const ThreadHeader& ids = thread_header(m_pid);
    b.append(ids.text, ids.size);
    if (object != nullptr) {
        static const char kHex[] = "0123456789ABCDEF";
        char text[19];
        uintptr_t v = reinterpret_cast<uintptr_t>(object);
        // 16 upper-case hex digits, most significant first and zero-padded, then three blanks;
        // without an object 17 blanks stand in their place.
        for (int i = 15; i >= 0; --i) {
            text[i] = kHex[v & 0xF];
            v >>= 4;
        }
        text[16] = ' ';
        text[17] = ' ';
        text[18] = ' ';
        b.append(text, sizeof text);
    } else {
        b.append_fill(' ', 17);
    }
    b.append(level, std::strlen(level));
    // A negative number leaves the level text with no number after it.
    if (number >= 0) {
        append_number(b, number);
    }
    b.append("      : ", 8);
    // Resets format state, so manipulators left by an earlier statement's text do not carry over.
    m_log_stream.flags(std::ios_base::left | std::ios_base::dec);
    m_log_stream.width(0);
    m_log_stream.precision(6);
    m_log_stream.fill(' ');
}

void LogManager::flush() {
    // The stamp is the time of the flush, not of the statement.
    int64_t now = m_clock();
    size_t start = m_log_record_start;
    if (m_log_buffer.was_cut()) {
        // A record longer than the buffer is cut, but still ends its line.
        m_log_buffer.end_line();
    }
    // Only the text after the stamp area is converted, so the stamp written next is not shifted.
    m_log_buffer.expand_line_ends(start + m_time_offset);
    write_log_stamp(m_log_buffer.data() + start, now);
    size_t n = m_log_buffer.size();
    // The next record begins at the current end, and set_size reserves its stamp area there.
    m_log_record_start = n;
    m_log_buffer.set_size(n + m_time_offset);
    if (!m_log_stream.good()) {
        m_log_stream.clear();
    }
    // Once set, write_line drops statements until disk_flush_p writes the buffer out and clears
    // the flag.
    if (n > kFullThreshold) {
        m_buffer_full.store(true, std::memory_order_relaxed);
    }
    if (!m_buffering.load(std::memory_order_relaxed)) {
        // The caller holds m_lock, as disk_flush would take it.
        disk_flush_p();
    }
}

void LogManager::event_flush() {
    int64_t now = m_clock();
    size_t start = m_event_record_start;
    if (m_event_buffer.was_cut()) {
        m_event_buffer.end_line();
    }
    m_event_buffer.expand_line_ends(start + m_event_time_offset);
    write_event_stamp(m_event_buffer.data() + start, now);
    size_t n = m_event_buffer.size();
    m_event_record_start = n;
    m_event_buffer.set_size(n + m_event_time_offset);
    if (!m_event_stream.good()) {
        m_event_stream.clear();
    }
    // The event buffer is written when it passes the threshold or when buffering is off, and
    // emptied only after a successful write.
    if (n > kFullThreshold || !m_buffering.load(std::memory_order_relaxed)) {
        if (write_to_evt_file(n)) {
            reset_event_buffer();
        }
    }
}

void LogManager::disk_flush() {
    MutexGuard guard(m_lock);
    disk_flush_p();
}

void LogManager::disk_flush_p() {
    size_t n = m_log_buffer.size();
    // The size includes the empty stamp area of the next record, which is not written: one
    // 100-byte record leaves size 120, and 100 bytes go out.
    if (n > m_time_offset) {
        const char* data = m_log_buffer.data();
        write_to_log_file(data, n - m_time_offset);
        if (m_console.load(std::memory_order_relaxed)) {
            write_to_console(data, n - m_time_offset);
        }
    }
    // The buffer is emptied even when the write failed; the pending records are dropped.
    reset_log_buffer();
    if (m_buffer_full.load(std::memory_order_relaxed)) {
        // The flag is cleared before the report is written, because the report's flush, with
        // buffering off, calls back into disk_flush_p and would otherwise report again.
        m_buffer_full.store(false, std::memory_order_relaxed);
        std::string text = "LOG buffer has exceeded the specified maximum [" +
                           std::to_string(kBufferSize) +
                           "].  Some logging information has been LOST";
        write_manager_record("CRI_", "CRITICAL", 10700, text);
    }
}

void LogManager::event_disk_flush() {
    MutexGuard guard(m_lock);
    event_disk_flush_p();
}

void LogManager::event_disk_flush_p() {
    size_t n = m_event_buffer.size();
    // A failed write keeps the records in the buffer.
    if (n > m_event_time_offset && write_to_evt_file(n - m_event_time_offset)) {
        reset_event_buffer();
    }
}

bool LogManager::write_to_log_file(const char* data, size_t length) {
    int err = 0;
    if (write_succeeded(m_log_file.write(data, length, &err), "Log File")) {
        return true;
    }
    // From here on write_line skips Debug, Info and Inf statements and the log part of numbered
    // ones; event records and alarms go on.
    m_log_enabled.store(false, std::memory_order_relaxed);
    return false;
}

bool LogManager::write_to_console(const char* data, size_t length) {
    int err = 0;
    if (write_succeeded(platform::Console::write_out(data, length, &err), "Log File")) {
        return true;
    }
    // Only the copy is lost; the file log goes on.
    m_console.store(false, std::memory_order_relaxed);
    return false;
}

bool LogManager::write_to_evt_file(size_t length) {
    int err = 0;
    if (write_succeeded(m_evt_file.write(m_event_buffer.data(), length, &err), "event File")) {
        return true;
    }
    // From here on write_line no longer builds event records; the log file and alarms are
    // unaffected.
    m_evt_enabled.store(false, std::memory_order_relaxed);
    return false;
}

void LogManager::put_event_prefix(const char* event_word, int number) {
    RecordBuffer& b = m_event_buffer;
    // The level word, such as "WARNING  ", comes first, then "App: ", the identifier, the pid and
    // the number.
    b.append(event_word, std::strlen(event_word));
    b.append("App: ", 5);
    b.append(m_identifier.data(), m_identifier.size());
    b.append(" ", 1);
    append_number(b, m_pid);
    b.append(" ", 1);
    append_number(b, number);
    b.append(" ", 1);
}

void LogManager::write_manager_record(const char* level, const char* event_word, int number,
                                      const std::string& text) {
    // m_lock is recursive; this is reached from disk_flush_p while a statement or disk_flush
    // already holds it.
    MutexGuard guard(m_lock);
    log_header("LogManager", level, this, number);
    m_log_buffer.append(text.data(), text.size());
    m_log_buffer.append("\n", 1);
    flush();
    RecordBuffer& b = m_event_buffer;
    // The word and a blank come before the prefix, which gets an empty word, giving "CRITICAL App:
    // <identifier> <pid> 10700 <text>".
    b.append(event_word, std::strlen(event_word));
    b.append(" ", 1);
    put_event_prefix("", number);
    b.append(text.data(), text.size());
    b.append("\n", 1);
    // The record is written whatever the enabled and buffer-full flags say.
    event_flush();
}

// ---------------------------------------------------------------- statement

void LogManager::write_line(const char* class_name, LogLevel level, int number, const void* object,
                            const char* application, LogText text) noexcept {
    try {
        const int index = static_cast<int>(level);
        // Only Debug, Info and Inf are dropped up front when the log is off; numbered levels still
        // reach the event file and the alarm sink.
        const bool numbered_event =
            level != LogLevel::Debug && level != LogLevel::Info && level != LogLevel::Inf;
        if (!numbered_event && !log_enabled()) {
            return;
        }
        // The text is formatted before the lock is taken: the lock then covers
        // only the copy into the record and the write.
        LineLease line;
        // Formatting outside the lock keeps a slow insertion from holding up other threads'
        // statements.
        text.write(line->start(), text.context);
        const char* text_data = line->data();
        const size_t text_size = line->size();

        MutexGuard guard(m_lock);
        // While the buffer is full every statement is dropped, numbered ones included.
        if (is_buffer_full()) {
            return;
        }
        if (!numbered_event || log_enabled()) {
            log_header(class_name, kLevelText[index], object,
                       level == LogLevel::Debug || level == LogLevel::Info ? -1 : number);
            m_log_buffer.append(text_data, text_size);
            m_log_buffer.append("\n", 1);
            flush();
        }
        if (!numbered_event) {
            return;
        }
        if (evt_enabled()) {
            put_event_prefix(kEventWord[index], number);
            m_event_buffer.append(text_data, text_size);
            m_event_buffer.append("\n", 1);
            event_flush();
        }
        AlarmSink* sink = m_alarm_sink.get();
        if (sink != nullptr && sink->forwarding()) {
            m_alarm_text.assign(m_identifier);
            m_alarm_text.append(" : ");
            m_alarm_text.append(text_data, text_size);
            m_alarm_text.append("\n");
            // Only Wrn, Err, Cri and Clr get here, and their table entries are not null.
            sink->raise(kEventWord[index], number,
                        application != nullptr ? application : "ApplicationName", m_alarm_text);
        }
    } catch (...) {
        // A statement never disturbs its caller; the line is lost.
    }
}

// ---------------------------------------------------------------- masks

logmask_t LogManager::mask() {
    // Taking the lock keeps the three words from being read in the middle of a change.
    MutexGuard guard(m_lock);
    logmask_t m;
    for (int i = 0; i < 3; ++i) {
        m.set_word(i, m_mask[i].load(std::memory_order_relaxed));
    }
    return m;
}

template <class Change>
logmask_t LogManager::change_mask(Change change) {
    MutexGuard guard(m_lock);
    for (int i = 0; i < 3; ++i) {
        // Each word is replaced by the change applied to its old value and its index.
        m_mask[i].store(change(m_mask[i].load(std::memory_order_relaxed), i),
                        std::memory_order_relaxed);
    }
    // mask() takes the recursive lock again and returns the mask as it stands after the change.
    return mask();
}

logmask_t LogManager::mask_set(const logmask_t& m) {
    return change_mask([&m](uint64_t, int i) { return m.word(i); });
}

logmask_t LogManager::mask_add(const logmask_t& m) {
    return change_mask([&m](uint64_t old, int i) { return old | m.word(i); });
}

logmask_t LogManager::mask_sub(const logmask_t& m) {
    return change_mask([&m](uint64_t old, int i) { return old & ~m.word(i); });
}

namespace {
logmask_t single_bit(uint64_t n) {
    logmask_t m;
    // A mask with only bit `n` set, in the word and position logmask_t assigns to it.
    m.set_word(logmask_t::word_of_bit(n), logmask_t::value_of_bit(n));
    return m;
}
}  // namespace

logmask_t LogManager::mask_add_bit(uint64_t n) {
    return mask_add(single_bit(n));
}

logmask_t LogManager::mask_sub_bit(uint64_t n) {
    return mask_sub(single_bit(n));
}

// ---------------------------------------------------------------- switches

void LogManager::buffering_on() {
    MutexGuard guard(m_lock);
    // Taking the lock keeps the switch from changing while a record is between its header and its
    // flush.
    m_buffering.store(true, std::memory_order_relaxed);
}

void LogManager::buffering_off() {
    MutexGuard guard(m_lock);
    m_buffering.store(false, std::memory_order_relaxed);
}

void LogManager::console_on() {
    MutexGuard guard(m_lock);
    m_console.store(true, std::memory_order_relaxed);
}

void LogManager::console_off() {
    MutexGuard guard(m_lock);
    m_console.store(false, std::memory_order_relaxed);
}

void LogManager::set_system_state(const std::string& state) {
    MutexGuard guard(m_lock);
    m_system_state = state;
}

void LogManager::set_alarm_sink(std::unique_ptr<AlarmSink> sink) {
    MutexGuard guard(m_lock);
    m_alarm_sink = std::move(sink);
}

void LogManager::set_clock(WallClock clock) {
    MutexGuard guard(m_lock);
    // A null clock restores the system clock instead of leaving no clock.
    m_clock = clock != nullptr ? clock : &system_clock;
    // INT64_MIN matches no second, so the next records rebuild their cached stamp texts from the
    // new clock.
    m_log_stamp_second = INT64_MIN;
    m_event_stamp_second = INT64_MIN;
}

}  // namespace ONX
