#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "framework/LogHandle.h"
#include "framework/logmask_t.h"
#include "platform/FileSystem.h"

namespace PLUV {

// The configuration file in memory: read whole, parsed into named items,
// written back after a change keeping every comment, blank and line end as
// read, and copied to dated files. Used on the configuration component's
// thread only; no lock.
//
// File grammar: bytes TAB, LF, CR and 0x20..0x7E only. One item a line:
// optional blanks, a name (no blanks), blanks, a value, optional blanks. A
// plain value has no blanks; a value beginning with "(" runs to the ")" that
// closes it and may span lines. A line whose first non-blank byte is "#" is
// a comment; no comment may follow a value. The first occurrence of a name
// counts (later ones are logged, WRN 12201). Stored values are normalised:
// CR, LF and TAB become spaces and runs of spaces one space.
//
// Values of secret-named items (see SecretValue.h) are masked in every log
// line, the state trace and the hex dump included.
//
// Calling order: read_file, parse, then any number of save (each followed by
// copy_to_backup when it returned true).
class ConfigFileImage {
public:
    using ItemMap = std::map<std::string, std::string>;
    using WallClock = std::int64_t (*)();

    enum ParseState {
        PRE_NAME_WHITESPACE,
        COMMENT_LINE,
        NAME,
        POST_NAME_WHITESPACE,
        VALUE,
        LIST,
        POST_VALUE_WHITESPACE,
        END_OF_LINE
    };

    // Mask of the class's DEBUG and INFO lines (bit 14).
    static constexpr ONX::logmask_t kLogMask{0x2000};
    // Reads and image writes move at most this many bytes at a time.
    static constexpr std::size_t kChunk = 65536;

    // The file system is not owned and must outlive the image.
    explicit ConfigFileImage(platform::FileSystem& files = platform::FileSystem::system());
    ~ConfigFileImage();
    ConfigFileImage(const ConfigFileImage&) = delete;
    ConfigFileImage& operator=(const ConfigFileImage&) = delete;

    // Reads the whole file. Returns with an image of at least one byte or
    // throws ConfigFileOpenException, ConfigFileStatException,
    // ConfigFileSizeException (empty, or 4 GiB and more) or
    // ConfigFileReadException (also when the file shrinks or grows while it
    // is read). The path is kept only on success.
    void read_file(const std::string& path);

    // The items of the image (name -> normalised value); an empty map
    // without an image (WRN 12200). A grammar fault logs ERR 12507 with the
    // line (1 + LF bytes before the fault) and throws
    // ConfigFileParseException.
    ItemMap parse();

    // A new file (never replacing one) holding the image as read, mode 0600.
    // Failures are logged only.
    void write_image(const std::string& path);

    // "config_pid_<pid>_<YYYYMMDD_HHMMSS>_<ms>.<reason>" in local time, no
    // directory. A clock failure logs ERR 12500 and throws
    // ConfigFileTimeException.
    std::string backup_file_name(const std::string& reason);

    // Copies the file to backup_file_name("dynamic.change") (mode 0600);
    // the outcome is ignored.
    void copy_to_backup();

    // Rewrites the file from its layout with the values of `items` (each
    // name, six spaces, the value; lists laid out over lines). A non-empty
    // change text puts a two-line comment header on top of the file, kept for
    // later saves. The new text goes to a temporary file beside the old one,
    // is flushed to disk and renamed over it, so a failure leaves the old
    // file whole; the file keeps its mode (0600 when new). A value the
    // grammar cannot hold (is_storable_value) is refused before anything is
    // written. Failures are logged and give false; nothing is thrown.
    bool save(const std::string& change, ItemMap items);

    // Lays out a value beginning with "(": nested lists on lines of their own
    // indented four spaces a level (single_line: no line breaks).
    static void format_list_value(const std::string& value, std::string& out, bool single_line);

    // Whether the file can hold `value` and read it back unchanged: not
    // empty, printable ASCII only (no CR, LF, TAB), and either a plain value
    // without blanks that does not begin with "(", or one whole balanced
    // list.
    static bool is_storable_value(const std::string& value);

    // CR, LF and TAB to spaces, then runs of spaces cut to one.
    static std::string normalise_value(const std::string& value);

    // The clock of dated names and change headers (tests).
    void set_clock(WallClock clock) { m_clock = clock; }

    const std::string& path() const { return m_path; }

private:
    struct Entry {
        std::string name;
        std::string text;   // the bytes before the name (or the trailing text)
        std::string value;  // as read, for a name the saved map lacks
    };
    void free_image();
    [[noreturn]] void parse_error(std::uint32_t line, const char* reason);
    void add_item(ItemMap& items, std::size_t resume, std::size_t name_begin, std::size_t name_end,
                  std::size_t value_begin, std::size_t value_end);
    void log_masked_dump();
    bool write_replacing(const std::string& path, const std::string& text, unsigned new_mode,
                         bool keep_mode);
    std::string local_stamp(const char* format, std::int64_t seconds) const;

    ONX::LogHandle m_log;
    std::unique_ptr<char[]> m_image;
    std::uint32_t m_image_size = 0;
    std::list<Entry> m_entries;
    std::string m_path;
    platform::FileSystem& m_files;
    WallClock m_clock;
};

}  // namespace PLUV
