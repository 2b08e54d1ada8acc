/*
 * Loads a configuration file whole into memory, parses it into a name-to-value map, and writes it
 * back with changed values. read_file fills m_image. parse runs the byte grammar in scan and
 * records each item as an Entry that holds the text before it (comments, blank lines, whitespace),
 * its name and its normalised value, plus a final entry for the trailing text. save rebuilds the
 * file from those entries, taking values from a supplied map, so parse must run after read_file
 * and before save. Values of names for which is_secret_name is true are masked in dumps and
 * traces.
 */
#include "components/ConfigFileImage.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/ConfigFileExceptions.h"
#include "components/SecretValue.h"
#include "framework/Hexdump.h"
#include "platform/Clock.h"

namespace PLUV {

namespace {

// Indexed by the ParseState value in the trace, so the order must match the enum's.
const char* const kStateNames[] = {"State = PRE_NAME_WHITESPACE Character = ",
                                   "State = COMMENT_LINE Character = ",
                                   "State = NAME Character = ",
                                   "State = POST_NAME_WHITESPACE Character = ",
                                   "State = VALUE Character = ",
                                   "State = LIST Character = ",
                                   "State = POST_VALUE_WHITESPACE Character = ",
                                   "State = END_OF_LINE Character = "};

// Used for each case where a name ends without a value: a line end after the name, or the end of
// the data.
const char* const kNoValue = "An name exists in the config file without a value";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}
// Accepts tab, CR, LF and printable ASCII from 0x20 to 0x7E. Because the check uses the unsigned
// value, bytes of 0x80 and above are rejected.
bool is_allowed(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return c == '\t' || c == '\n' || c == '\r' || (u >= 0x20 && u <= 0x7E);
}

// line counts only '\n', so a CR-LF pair counts once. resume is the offset just past the last
// item's value, where the text not yet given to any entry begins.
struct ScanResult {
    bool ok = true;
    std::uint32_t line = 1;
    const char* reason = nullptr;
    std::size_t position = 0;  // the faulty byte (size at the end)
    std::size_t resume = 0;    // start of the trailing text
};

// The file grammar over `data`. The visitor hears each byte with the state
// it is taken in (in_value: the byte belongs to a value) and each complete
// item as offsets: resume point, name, value.
template <class Visitor>
ScanResult scan(const char* data, std::size_t size, Visitor& visitor) {
    using S = ConfigFileImage::ParseState;
    ScanResult r;
    S state = S::PRE_NAME_WHITESPACE;
    std::size_t name_begin = 0;
    std::size_t name_end = 0;
    std::size_t value_begin = 0;
    int depth = 0;
    auto fail = [&](std::size_t at, const char* reason) {
        r.ok = false;
        r.position = at;
        r.reason = reason;
        return r;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (!is_allowed(c)) {
            return fail(i, "Binary or unreadable ASCII character(s) detected in config file");
        }
        const bool blank = is_blank(c);
        const bool line_end = is_line_end(c);
        // Marks the bytes that become part of a value: the first non-blank after a name, later
        // value bytes, and every byte of a list, including the blanks and line breaks inside it.
        // The trace uses this to hide secret values.
        const bool in_value = state == S::LIST || (state == S::VALUE && !blank && !line_end) ||
                              (state == S::POST_NAME_WHITESPACE && !blank && !line_end);
        // The visitor is called before the transition, so it reports the state the byte is taken
        // in, not the state it leads to.
        visitor.state(state, c, in_value);
        switch (state) {
            case S::PRE_NAME_WHITESPACE:
            case S::END_OF_LINE:
                // A '#' starts a comment only where a name could begin; inside a name or a value
                // it is ordinary text.
                if (c == '#') {
                    state = S::COMMENT_LINE;
                } else if (line_end) {
                    state = S::END_OF_LINE;
                } else if (blank) {
                    state = S::PRE_NAME_WHITESPACE;
                } else {
                    name_begin = i;
                    state = S::NAME;
                }
                break;
            case S::COMMENT_LINE:
                if (line_end) {
                    state = S::END_OF_LINE;
                }
                break;
            // A name ends at its first blank; a line end before any blank fails, because the name
            // has no value.
            case S::NAME:
                if (line_end) {
                    return fail(i, kNoValue);
                }
                if (blank) {
                    name_end = i;
                    // The visitor hears the name before any of its value bytes, so it knows
                    // whether the value is secret before the bytes arrive.
                    visitor.name(name_begin, name_end);
                    state = S::POST_NAME_WHITESPACE;
                }
                break;
            case S::POST_NAME_WHITESPACE:
                if (line_end) {
                    return fail(i, kNoValue);
                }
                if (!blank) {
                    value_begin = i;
                    // depth counts the open parentheses: for "(a (b c))" it goes 1, 2, 1, 0, and
                    // the item ends at the last ')'.
                    depth = 1;
                    state = c == '(' ? S::LIST : S::VALUE;
                }
                break;
            case S::VALUE:
                if (line_end || blank) {
                    // The value covers value_begin up to, but not including, i. The blank or line
                    // end at i starts the next item's preceding text, because resume is set to i.
                    visitor.item(r.resume, name_begin, name_end, value_begin, i);
                    r.resume = i;
                    state = line_end ? S::END_OF_LINE : S::POST_VALUE_WHITESPACE;
                }
                break;
            case S::LIST:
                if (c == '(') {
                    ++depth;
                } else if (c == ')' && --depth == 0) {
                    // The closing parenthesis belongs to the value. LIST does not stop at line
                    // ends, so a list can span several lines, while r.line still counts them.
                    visitor.item(r.resume, name_begin, name_end, value_begin, i + 1);
                    r.resume = i + 1;
                    state = S::POST_VALUE_WHITESPACE;
                }
                break;
            case S::POST_VALUE_WHITESPACE:
                if (line_end) {
                    state = S::END_OF_LINE;
                } else if (!blank) {
                    // A second word after a plain value or after a closed list fails.
                    return fail(i, "There can only be one value against a non-list name");
                }
                break;
        }
        if (c == '\n') {
            ++r.line;
        }
    }
    // A plain value that reaches the end of the data without a line end is still an item. A name
    // without a value and an unclosed list both fail, and any other final state is accepted.
    switch (state) {
        case S::NAME:
        case S::POST_NAME_WHITESPACE:
            return fail(size, kNoValue);
        case S::LIST:
            return fail(size, "A list has been detected with no final delimeter");
        case S::VALUE:
            visitor.item(r.resume, name_begin, name_end, value_begin, size);
            r.resume = size;
            break;
        default:
            break;
    }
    return r;
}

// Finds the value bytes of secret-named items, for the masked dump.
struct MaskVisitor {
    const char* data;
    std::vector<bool>* secret;
    bool current_secret = false;

    void state(ConfigFileImage::ParseState, char, bool in_value) {}
    void name(std::size_t begin, std::size_t end) {
        current_secret = is_secret_name(std::string(data + begin, end - begin));
    }
    void item(std::size_t, std::size_t, std::size_t, std::size_t value_begin,
              std::size_t value_end) {
        if (current_secret) {
            // Marks every byte of a secret value, including the whitespace and line breaks inside
            // a secret list.
            for (std::size_t i = value_begin; i < value_end; ++i) {
                (*secret)[i] = true;
            }
        }
    }
};

}  // namespace

// m_clock returns wall-clock microseconds; backup_file_name and save read the time only through
// it.
ConfigFileImage::ConfigFileImage(platform::FileSystem& files)
    : m_log("ConfigFileImage"), m_files(files), m_clock(&platform::Clock::wall_us) {
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Constructing");
}

ConfigFileImage::~ConfigFileImage() {
    ONX_LOG_DEBUG(m_log, kLogMask, this, "Destructing");
}

void ConfigFileImage::free_image() {
    m_image.reset();
    m_image_size = 0;
}

// The old image is freed first, so a failed read leaves no image. m_path is set only after a
// complete read, and each failure is logged and then thrown.
void ConfigFileImage::read_file(const std::string& path) {
    free_image();
    ONX_LOG_INFO(m_log, kLogMask, this, "Config file : " << path << " Attempting to open.");
    int fd = -1;
    int error = m_files.open_read(path.c_str(), &fd);
    if (error != 0) {
        ONX_LOG_ERR(m_log, 12501, this,
                    "Config file : " << path << ": Failed to open. errno = " << error);
        throw ConfigFileOpenException(__FILE__, __LINE__, error);
    }
    // Closes the descriptor on every exit from read_file, including each throw.
    struct Closer {
        platform::FileSystem& files;
        int fd;
        ~Closer() { files.close(fd); }
    } closer{m_files, fd};

    std::uint64_t size = 0;
    unsigned mode = 0;
    error = m_files.stat(fd, &size, &mode);
    if (error != 0) {
        ONX_LOG_ERR(m_log, 12502, this,
                    "Config file : " << path << ": Failed to stat. errno = " << error);
        throw ConfigFileStatException(__FILE__, __LINE__, error);
    }
    ONX_LOG_INF(m_log, 12000, this, "Config file : " << path << ": Size = (" << size << " bytes)");
    // A size of zero is rejected, and so is one above UINT32_MAX, because m_image_size is 32-bit.
    if (size == 0 || size > UINT32_MAX) {
        ONX_LOG_ERR(m_log, 12503, this,
                    "Config file : " << path << ": Size = (" << size << " bytes)");
        throw ConfigFileSizeException(__FILE__, __LINE__);
    }
    std::unique_ptr<char[]> image(new char[size]);
    std::uint64_t done = 0;
    while (done < size) {
        // Reads at most kChunk bytes at a time: min(size - done, kChunk).
        const std::size_t want = size - done < kChunk ? size - done : kChunk;
        const long got = m_files.read(fd, image.get() + done, want, &error);
        if (got <= 0) {
            // A file that shrank while it was read ends the read here.
            error = got < 0 ? error : EIO;
            ONX_LOG_ERR(
                m_log, 12504, this,
                "Config file : " << path << ": Failed to read. errno = " << error
                                 << (got == 0 ? " (the file shrank while it was read)" : ""));
            throw ConfigFileReadException(__FILE__, __LINE__, error);
        }
        done += static_cast<std::uint64_t>(got);
        ONX_LOG_INFO(m_log, ONX::logmask_t(), this, "Bytes read " << got);
    }
    // After size bytes, one more read must return 0 (end of file). A byte or an error here both
    // mean the file changed while it was read, and both are reported as EIO.
    char extra = 0;
    if (m_files.read(fd, &extra, 1, &error) != 0) {
        error = EIO;
        ONX_LOG_ERR(m_log, 12504, this,
                    "Config file : " << path << ": Failed to read. errno = " << error
                                     << " (the file grew while it was read)");
        throw ConfigFileReadException(__FILE__, __LINE__, error);
    }
    m_image = std::move(image);
    m_image_size = static_cast<std::uint32_t>(size);
    ONX_LOG_INF(m_log, 12001, this, "Config file : " << path << " is now loaded into memory ");
    // The dump rescans the whole image, so it runs only when the log level would print it.
    if (m_log.passes(kLogMask)) {
        log_masked_dump();
    }
    m_path = path;
}

void ConfigFileImage::log_masked_dump() {
    std::vector<bool> secret(m_image_size, false);
    MaskVisitor visitor{m_image.get(), &secret};
    const ScanResult r = scan(m_image.get(), m_image_size, visitor);
    std::string shown(m_image.get(), m_image_size);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Nothing after a fault is known to be safe to show.
        if (secret[i] || (!r.ok && i >= r.position && !is_line_end(shown[i]))) {
            shown[i] = '*';
        }
    }
    ONX::Hexdump dump(shown.data(), shown.size());
    ONX_LOG_INFO(m_log, kLogMask, this, dump);
}

// Always throws after logging, so callers never continue past it.
void ConfigFileImage::parse_error(std::uint32_t line, const char* reason) {
    ONX_LOG_ERR(m_log, 12507, this,
                "Failed to parse config file at line [" << line << "] : " << reason);
    throw ConfigFileParseException(__FILE__, __LINE__);
}

// Turns CR, LF and tab into spaces and collapses each run of spaces to one: "(a\r\n\t b)" becomes
// "(a b)". A single space at either end is kept.
std::string ConfigFileImage::normalise_value(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
        if (c == ' ' && !out.empty() && out.back() == ' ') {
            continue;
        }
        out += c;
    }
    return out;
}

// The first occurrence of a name wins in the map, but every occurrence, duplicates included, gets
// an Entry, so save writes each one again. An Entry's text is the bytes from resume to name_begin:
// the whitespace, comments and line breaks before this name.
void ConfigFileImage::add_item(ItemMap& items, std::size_t resume, std::size_t name_begin,
                               std::size_t name_end, std::size_t value_begin,
                               std::size_t value_end) {
    const char* data = m_image.get();
    std::string name(data + name_begin, name_end - name_begin);
    std::string value = normalise_value(std::string(data + value_begin, value_end - value_begin));
    auto inserted = items.emplace(name, value);
    if (!inserted.second) {
        ONX_LOG_WRN(m_log, 12201, this,
                    "Ignoring duplicate, NAME: " << name << " VALUE: " << shown_value(name, value));
    } else {
        ONX_LOG_INF(m_log, 12003, this,
                    "PARSED NAME: " << name << " VALUE: " << shown_value(name, value));
    }
    m_entries.push_back(Entry{name, std::string(data + resume, name_begin - resume), value});
}

ConfigFileImage::ItemMap ConfigFileImage::parse() {
    ItemMap items;
    // With no image it returns an empty map and leaves m_entries as they were.
    if (!m_image) {
        ONX_LOG_WRN(m_log, 12200, this,
                    "Config file image does not exist and therefore cannot be parsed");
        return items;
    }
    m_entries.clear();
    struct ParseVisitor {
        ConfigFileImage* image;
        ItemMap* items;
        bool trace;
        bool secret = false;

        void state(ParseState state, char c, bool in_value) {
            if (trace) {
                // Value bytes of a secret name are shown as '*' in the state trace.
                const char shown = in_value && secret ? '*' : c;
                ONX_LOG_INFO(image->m_log, kLogMask, image, kStateNames[state] << shown);
            }
        }
        void name(std::size_t begin, std::size_t end) {
            secret = is_secret_name(std::string(image->m_image.get() + begin, end - begin));
        }
        void item(std::size_t resume, std::size_t name_begin, std::size_t name_end,
                  std::size_t value_begin, std::size_t value_end) {
            image->add_item(*items, resume, name_begin, name_end, value_begin, value_end);
        }
    } visitor{this, &items, m_log.passes(kLogMask)};
    const ScanResult r = scan(m_image.get(), m_image_size, visitor);
    if (!r.ok) {
        parse_error(r.line, r.reason);
    }
    // The final entry has an empty name and holds the text after the last value; save writes it as
    // the file's tail.
    m_entries.push_back(Entry{std::string(),
                              std::string(m_image.get() + r.resume, m_image_size - r.resume),
                              std::string()});
    return items;
}

// Writes the raw image bytes in kChunk pieces. A failure is logged and returns; nothing is thrown,
// and the descriptor is closed on every path after a successful create.
void ConfigFileImage::write_image(const std::string& path) {
    if (!m_image) {
        ONX_LOG_WRN(m_log, 12200, this,
                    "Config file image does not exist and therefore cannot be saved to disk");
        return;
    }
    ONX_LOG_INFO(m_log, kLogMask, this, "Config file : " << path << " Attempting to create.");
    int fd = -1;
    int error = m_files.create(path.c_str(), 0600, true, &fd);
    if (error != 0) {
        ONX_LOG_ERR(m_log, 12505, this,
                    "Config file : " << path << ": Failed to create. errno = " << error);
        return;
    }
    for (std::uint32_t done = 0; done < m_image_size;) {
        const std::size_t n = m_image_size - done < kChunk ? m_image_size - done : kChunk;
        error = m_files.write(fd, m_image.get() + done, n);
        if (error != 0) {
            ONX_LOG_ERR(m_log, 12506, this,
                        "Config file : " << path << ": Failed to write. errno = " << error);
            m_files.close(fd);
            return;
        }
        done += static_cast<std::uint32_t>(n);
    }
    ONX_LOG_INF(m_log, 12002, this, "Config file : " << path << " has been written");
    m_files.close(fd);
}

// format must take six int arguments in order: year, month, day, hour, minute, second. snprintf
// truncates the result to 63 characters.
std::string ConfigFileImage::local_stamp(const char* format, std::int64_t seconds) const {
    const platform::CalendarTime t = platform::Clock::local(seconds);
    char text[64];
    std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// Builds "config_pid_<pid>_<YYYYMMDD>_<HHMMSS>_<mmm>.<reason>"; for example, now_us ending in
// ...123456 gives a millisecond part of "_123.". A negative clock value throws before any name is
// built.
std::string ConfigFileImage::backup_file_name(const std::string& reason) {
    const std::int64_t now_us = m_clock();
    if (now_us < 0) {
        ONX_LOG_ERR(m_log, 12500, this, "Failed to get system time.");
        throw ConfigFileTimeException(__FILE__, __LINE__, EINVAL);
    }
    char pid[32];
    std::snprintf(pid, sizeof pid, "_pid_%d", static_cast<int>(::getpid()));
    char millis[16];
    std::snprintf(millis, sizeof millis, "_%03d.", static_cast<int>((now_us % 1000000) / 1000));
    return "config" + std::string(pid) +
           local_stamp("_%04d%02d%02d_%02d%02d%02d", now_us / 1000000) + millis + reason;
}

// Copies the file on disk at m_path, not the image, to a backup name. If it cannot be opened, it
// returns quietly. The backup is written only if the read loop ended at end of file (got == 0), so
// a read error writes nothing.
void ConfigFileImage::copy_to_backup() {
    const std::string target = backup_file_name("dynamic.change");
    int fd = -1;
    if (m_files.open_read(m_path.c_str(), &fd) != 0) {
        return;
    }
    std::string text;
    char chunk[kChunk];
    int error = 0;
    long got;
    while ((got = m_files.read(fd, chunk, sizeof chunk, &error)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    m_files.close(fd);
    if (got == 0) {
        write_replacing(target, text, 0600, false);
    }
}

// With keep_mode, the existing file's mode is used when stat succeeds; otherwise new_mode is used.
// The text goes to path + ".saving", which is synced, closed and renamed over path. The first
// error wins, and on any error the temporary file is removed and false returned, so the target
// stays as it was until the rename.
bool ConfigFileImage::write_replacing(const std::string& path, const std::string& text,
                                      unsigned new_mode, bool keep_mode) {
    unsigned mode = new_mode;
    if (keep_mode) {
        unsigned old_mode = 0;
        if (m_files.stat_path(path.c_str(), &old_mode) == 0) {
            mode = old_mode;
        }
    }
    const std::string temporary = path + ".saving";
    int fd = -1;
    int error = m_files.create(temporary.c_str(), mode, false, &fd);
    if (error != 0) {
        ONX_LOG_ERR(m_log, 12505, this,
                    "Config file : " << path << ": Failed to create. errno = " << error);
        return false;
    }
    error = m_files.write(fd, text.data(), text.size());
    if (error == 0) {
        error = m_files.sync(fd);
    }
    const int close_error = m_files.close(fd);
    if (error == 0) {
        error = close_error;
    }
    if (error == 0) {
        error = m_files.rename_replace(temporary.c_str(), path.c_str());
    }
    if (error != 0) {
        ONX_LOG_ERR(m_log, 12506, this,
                    "Config file : " << path << ": Failed to write. errno = " << error);
        m_files.remove(temporary.c_str());
        return false;
    }
    return true;
}

// Every value is checked as storable before anything changes, so a bad value leaves both the file
// and m_entries untouched. Names with no entry in items keep their parsed value.
bool ConfigFileImage::save(const std::string& change, ItemMap items) {
    if (!m_image) {
        ONX_LOG_WRN(m_log, 12200, this,
                    "Config file image does not exist and therefore cannot be saved to disk");
        return false;
    }
    if (m_path.empty() || m_entries.empty()) {
        ONX_LOG_WRN(m_log, 12200, this,
                    "Config pathname not set therefore save to disk not possible");
        return false;
    }
    std::string text;
    // last is the trailing-text entry that parse appends; the m_entries check above guarantees it
    // exists.
    auto last = std::prev(m_entries.end());
    for (auto it = m_entries.begin(); it != last; ++it) {
        auto found = items.find(it->name);
        const std::string& value = found != items.end() ? found->second : it->value;
        if (!is_storable_value(value)) {
            ONX_LOG_ERR(m_log, 12506, this,
                        "Config file : " << m_path << ": Failed to write. The value of " << it->name
                                         << " cannot be held by the file: "
                                         << shown_value(it->name, value));
            return false;
        }
    }
    ONX_LOG_INFO(m_log, kLogMask, this, "Config file : " << m_path << " Attempting to create.");
    if (!change.empty()) {
        const std::int64_t now = m_clock() / 1000000;
        // The change note is added in front of the first entry's text in m_entries itself, so each
        // save with a note adds one more comment block to the top of the file.
        m_entries.front().text = "#    " + local_stamp(" %04d-%02d-%02d %02d:%02d:%02d", now) +
                                 change + "\r\n#\r\n" + m_entries.front().text;
    }
    for (auto it = m_entries.begin(); it != last; ++it) {
        auto found = items.find(it->name);
        const std::string& value = found != items.end() ? found->second : it->value;
        text += it->text;
        text += it->name;
        // Name and value are separated by six spaces. A value that starts with '(' is laid out
        // over several lines by format_list_value.
        text += "      ";
        if (!value.empty() && value[0] == '(') {
            std::string laid_out;
            format_list_value(value, laid_out, false);
            text += laid_out;
        } else {
            text += value;
        }
    }
    text += last->text;
    // The existing file's mode is kept when it can be read.
    return write_replacing(m_path, text, 0600, true);
}

// Each '(' after the first starts a new line indented four spaces per level, or gets one indent if
// it follows a ')'. Each ')' is followed by a line break and the indent for the new depth, and
// whitespace right after a parenthesis is skipped. For example, "(a (b c))" becomes "(a ", a new
// line with eight spaces and "(b c)", then a new line with four spaces and ")". With single_line,
// line breaks are empty and CR and LF are dropped.
void ConfigFileImage::format_list_value(const std::string& value, std::string& out,
                                        bool single_line) {
    const char* const line_break = single_line ? "" : "\n";
    const std::string indent = "    ";
    out.clear();
    int depth = 0;
    bool skipping = false;
    bool after_close = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '(') {
            skipping = true;
            ++depth;
            if (i != 0) {
                if (after_close) {
                    out += indent;
                } else {
                    out += line_break;
                    for (int d = 0; d < depth; ++d) {
                        out += indent;
                    }
                }
            }
            out += '(';
            after_close = false;
        } else if (c == ')') {
            out += ')';
            out += line_break;
            --depth;
            for (int d = 0; d < depth; ++d) {
                out += indent;
            }
            skipping = true;
            after_close = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            if (!skipping && !(single_line && (c == '\r' || c == '\n'))) {
                out += c;
            }
        } else {
            skipping = false;
            after_close = false;
            out += c;
        }
    }
    // Trims any trailing byte that is not printable non-space ASCII, which removes the indent left
    // after the last ')'.
    while (!out.empty()) {
        const unsigned char b = static_cast<unsigned char>(out.back());
        if (b > 0x20 && b <= 0x7E) {
            break;
        }
        out.pop_back();
    }
}

// Rejects empty values and any byte outside 0x20 to 0x7E. A plain value may not contain a space,
// since the parser would end it there. A list must close exactly at its last byte: "(a b) c" fails
// because the outer ')' is at index 4, and "(a" fails because it never closes.
bool ConfigFileImage::is_storable_value(const std::string& value) {
    if (value.empty()) {
        return false;
    }
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            return false;
        }
    }
    if (value[0] != '(') {
        return value.find(' ') == std::string::npos;
    }
    int depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '(') {
            ++depth;
        } else if (value[i] == ')' && --depth == 0) {
            return i + 1 == value.size();
        }
    }
    return false;
}

}  // namespace PLUV
