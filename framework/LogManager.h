#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "framework/AlarmSink.h"
#include "framework/LogStream.h"
#include "framework/Mutex.h"
#include "framework/RecordBuffer.h"
#include "framework/logmask_t.h"
#include "platform/File.h"

namespace ONX {

// Levels of the log statement (see LogHandle.h for the statement itself).
// DEBUG and INFO are gated by the class mask; the numbered levels carry a
// message number; WRN and worse also make an event record and are handed to
// the alarm sink.
enum class LogLevel { Debug, Info, Inf, Wrn, Err, Cri, Clr };

// How a statement hands its text to the log manager: `write` inserts the text
// into the stream it is given; `context` is passed back to it.
struct LogText {
    void (*write)(LogStream& os, const void* context);
    const void* context;
};

// The single process-wide writer of the log file (<stem>.log) and the event
// file (<stem>.evt). Every record is formatted into a fixed buffer under the
// recursive m_lock, stamped in UTC, and written to the file with the system's
// unbuffered write before the statement returns (buffering is never turned on
// by the system). Line feeds reach the files and the console copy as CR LF.
//
// Log record:   "YYYYMMDD HHMMSS mmm " identifier " " class name padded to 26
//               ": " pid left-justified in 5 "." tid " " [object as 16 hex
//               digits "   " | 17 blanks] level [number] "      : " text CR LF
// Event record: "Mon DD HH:MM:SS " state right-justified in 7 " " level word
//               "App: " identifier " " pid " " number " " text CR LF
//
// Failures: a write that fails turns that kind of output off for good (the
// console copy only turns the console copy off) and prints a line on standard
// error; a log statement never throws.
class LogManager {
public:
    // The clock of record stamps and archive names: microseconds since 1970
    // UTC. Replaceable for tests (set_clock).
    using WallClock = int64_t (*)();

    static constexpr size_t kBufferSize = 16777216;
    // A finished record that leaves more than this pending sets buffer-full.
    static constexpr size_t kFullThreshold = 16711680;
    static constexpr size_t m_time_offset = 20;        // log stamp length
    static constexpr size_t m_event_time_offset = 24;  // event stamp length
    static constexpr size_t m_milli_offset = 16;       // milliseconds in the log stamp

    // Returns the manager, creating it on the first call: opens (creating with
    // mode 0640) <file_stem>.log and <file_stem>.evt for appending. Later calls
    // ignore their arguments. A failure leaves no manager and throws a plain
    // Exception copied from the failure (LogManagerOpenException's text for a
    // file that cannot be opened), or LogManagerException.
    static LogManager* first_instance(std::string file_stem, std::string identifier);

    // The manager; throws NoLogManagerException before first_instance.
    static LogManager* instance();

    // Writes what is pending, closes the files; instance() throws again after.
    ~LogManager();
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    // ---- Used by log statements, with m_lock held from header to flush.
    static Mutex& mutex() noexcept { return m_lock; }
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    bool log_enabled() const noexcept { return m_log_enabled.load(std::memory_order_relaxed); }
    bool evt_enabled() const noexcept { return m_evt_enabled.load(std::memory_order_relaxed); }
    bool is_buffer_full() const noexcept { return m_buffer_full.load(std::memory_order_relaxed); }

    // Writes the record header after the stamp area: identifier, class name,
    // process and thread ids, object (null for none), level text and number
    // (negative for none). Leaves the stream left-adjusted and decimal.
    void log_header(const char* class_name, const char* level, const void* object, int number);

    // The record streams; the writer adds the text and a line feed. Text put
    // into stream() without a header makes a record of stamp and text.
    std::ostream& stream() noexcept { return m_log_stream; }
    std::ostream& event_stream() noexcept { return m_event_stream; }

    // Finish the record just written: stamp it, and write it out unless
    // buffering is on.
    void flush();
    void event_flush();

    std::string identifier() const { return m_identifier; }
    int64_t process_id() const noexcept { return m_pid; }

    // One whole log statement (what the ONX_LOG_* macros call). `level_text`
    // and gating follow the level; `number` is ignored for DEBUG and INFO;
    // `application` names the alarm's application (null: "ApplicationName").
    // Never throws; a failure loses the line.
    void write_line(const char* class_name, LogLevel level, int number, const void* object,
                    const char* application, LogText text) noexcept;

    // A record of the manager's own (class name "LogManager", this object):
    // `level` ("ERR_", "CRI_") with `number` and `text` in the log file, and
    // "<event_word> App: <identifier> <pid> <number> <text>" in the event file,
    // whatever the enabled and buffer-full flags say. A line feed is added.
    void write_manager_record(const char* level, const char* event_word, int number,
                              const std::string& text);

    // ---- Process log mask. filter() takes no lock: true when `m` is all
    // zero or shares a set bit with the process mask. The others take m_lock
    // and return the mask after the change.
    bool filter(const logmask_t& m) const noexcept {
        if (m.is_zero()) {
            return true;
        }
        return ((m.word(0) & m_mask[0].load(std::memory_order_relaxed)) |
                (m.word(1) & m_mask[1].load(std::memory_order_relaxed)) |
                (m.word(2) & m_mask[2].load(std::memory_order_relaxed))) != 0;
    }
    logmask_t mask();
    logmask_t mask_set(const logmask_t& m);
    logmask_t mask_add(const logmask_t& m);
    logmask_t mask_sub(const logmask_t& m);
    logmask_t mask_add_bit(uint64_t n);
    logmask_t mask_sub_bit(uint64_t n);

    // ---- Control.
    // Write every pending log (event) record now.
    void disk_flush();
    void event_disk_flush();
    void buffering_on();
    void buffering_off();
    bool is_buffering_on() const noexcept { return m_buffering.load(std::memory_order_relaxed); }
    // The copy of every log write on standard output (on at creation).
    void console_on();
    void console_off();
    bool is_console_on() const noexcept { return m_console.load(std::memory_order_relaxed); }

    // Rollover: closes both files, renames them to
    // <stem>_YYYYMMDD_HHMMSS_mmm.log.archive / .evt.archive (one UTC stamp for
    // both; a failed rename keeps the old name, and an existing archive is
    // never replaced) and opens fresh files. The files are reopened even when
    // a close failed; a failed close or open is thrown afterwards
    // (LogManagerOpenException first, then LogManagerCloseException).
    void new_file();

    // The state shown in event stamps ("STARTUP" at creation).
    void set_system_state(const std::string& state);

    // ---- Alarms: the sink is owned by the manager and asked, under m_lock,
    // for every WRN/ERR/CRI/CLR line (see AlarmSink.h). Null detaches.
    void set_alarm_sink(std::unique_ptr<AlarmSink> sink);
    AlarmSink* alarm_sink() const noexcept { return m_alarm_sink.get(); }

    // Replaces the stamp clock (null restores the system clock).
    void set_clock(WallClock clock);

private:
    LogManager(std::string file_stem, std::string identifier);

    void open_file();
    int open_files(int* failed_line);
    void rename_file();
    void disk_flush_p();
    void event_disk_flush_p();
    bool write_to_log_file(const char* data, size_t length);
    bool write_to_console(const char* data, size_t length);
    bool write_to_evt_file(size_t length);
    void reset_log_buffer() noexcept;
    void reset_event_buffer() noexcept;
    void write_log_stamp(char* at, int64_t now_us);
    void write_event_stamp(char* at, int64_t now_us);
    void put_event_prefix(const char* event_word, int number);
    template <class Change>
    logmask_t change_mask(Change change);

    static Mutex m_lock;
    static std::atomic<LogManager*> m_instance;

    std::atomic<uint64_t> m_mask[3];
    platform::File m_log_file;
    platform::File m_evt_file;
    std::atomic<bool> m_console{true};
    std::atomic<bool> m_buffering{false};
    std::atomic<bool> m_buffer_full{false};
    std::atomic<bool> m_log_enabled{true};
    std::atomic<bool> m_evt_enabled{true};
    std::string m_file_stem;
    std::string m_identifier;
    int64_t m_pid;
    std::string m_system_state = "STARTUP";
    WallClock m_clock;

    RecordBuffer m_log_buffer;
    RecordBuffer m_event_buffer;
    std::ostream m_log_stream;
    std::ostream m_event_stream;
    size_t m_log_record_start = 0;
    size_t m_event_record_start = 0;

    // Stamp texts of the last second seen, so most records copy them.
    int64_t m_log_stamp_second = INT64_MIN;
    char m_log_stamp_text[15];
    int64_t m_event_stamp_second = INT64_MIN;
    char m_event_stamp_text[15];

    std::unique_ptr<AlarmSink> m_alarm_sink;
    std::string m_alarm_text;  // identifier " : " text "\n"
};

}  // namespace ONX
