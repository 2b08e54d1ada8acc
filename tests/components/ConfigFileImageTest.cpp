/*
 * Tests ConfigFileImage, which reads a config file into memory in chunks, parses it with a
 * character state machine into a map from name to value, and saves changed values back while
 * keeping the file's layout. Calls go in order: read_file, then parse, then save, write_image or
 * copy_to_backup; without a loaded image, parse and save only warn. FaultyFiles injects read,
 * write and rename faults through the platform::FileSystem passed to the image's constructor. Most
 * checks compare exact log lines, with INFO and DEBUG lines filtered out by numbered().
 */
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/ConfigFileExceptions.h"
#include "components/ConfigFileImage.h"
#include "platform/Clock.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::ConfigFileImage;
using ItemMap = ConfigFileImage::ItemMap;

// The file system with faults switched on by the test.
class FaultyFiles : public platform::FileSystem {
public:
    // Nonzero makes every write put half of the data into the file, then return this value.
    int write_error = 0;
    // Nonzero makes every rename_replace return this value without renaming.
    int rename_error = 0;
    long shrink_after = -1;  // a read returns 0 once this many bytes were read
    bool grow = false;       // one byte more than the status said
    // Nonzero makes every read fail at once with -1 and this value in *error; it is checked before
    // the other read faults.
    int read_error = 0;

    // Checks run in order: injected error, early end of file, then the real read. An extra 'x'
    // byte is added once, at the first real end of file. Example: with shrink_after 65536 and
    // 65536-byte chunks, the first read is full and the second returns 0 well before the
    // 200003-byte file ends.
    long read(int fd, char* data, std::size_t length, int* error) override {
        if (read_error != 0) {
            *error = read_error;
            return -1;
        }
        if (shrink_after >= 0 && total_ >= shrink_after) {
            return 0;
        }
        long n = platform::FileSystem::read(fd, data, length, error);
        if (n == 0 && grow && !grown_) {
            grown_ = true;
            data[0] = 'x';
            return 1;
        }
        total_ += n > 0 ? n : 0;
        return n;
    }
    // Returning the error after a partial write leaves a half-written file behind, which the save
    // must not expose.
    int write(int fd, const char* data, std::size_t length) override {
        if (write_error != 0) {
            // Half of it reaches the file first, as a full disk would leave it.
            platform::FileSystem::write(fd, data, length / 2);
            return write_error;
        }
        return platform::FileSystem::write(fd, data, length);
    }
    int rename_replace(const char* from, const char* to) override {
        return rename_error != 0 ? rename_error : platform::FileSystem::rename_replace(from, to);
    }

private:
    // Bytes returned by successful reads so far on this object; failures add nothing.
    long total_ = 0;
    // Keeps the extra byte to a single read, so a later read reports end of file.
    bool grown_ = false;
};

class ConfigFileImageTest : public logtest::LogFixture {
protected:
    // The chdir makes dated copies land inside the per-test directory instead of the test's start
    // directory.
    void SetUp() override {
        LogFixture::SetUp();
        path_ = dir_ + "/kpx.cfg";
        // Dated copies land in the working directory.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }

    // Binary mode keeps \r and high bytes as given. chmod fixes the mode regardless of umask, so
    // tests can compare modes after a save.
    void write(const std::string& text, mode_t mode = 0640) {
        std::ofstream(path_, std::ios::binary) << text;
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    }
    std::string contents() const { return logtest::read_file(path_); }
    // Returns permission and special bits only, or 0 when stat fails.
    static mode_t mode_of(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // Keeps only lines that carry a message code such as ERR_ or WRN_. Because it consumes new
    // lines, tests also call it to discard earlier output.
    std::vector<std::string> numbered() {
        std::vector<std::string> out;
        for (const std::string& line : new_lines()) {
            if (line.rfind("INFO", 0) != 0 && line.rfind("DEBUG", 0) != 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    std::string path_;
};

struct ParseCase {
    const char* name;
    std::string text;
    ItemMap items;
};

TEST_F(ConfigFileImageTest, ParsesTheGrammar) {
    // Lines end at \n, \r or \r\n. Blanks and tabs separate a name from its value. # starts a
    // comment only as the first non-blank of a line. A '(' inside a name does not open a list.
    // List lines are joined with single spaces. The first of duplicate names wins, and names are
    // case sensitive.
    const ParseCase cases[] = {
        {"plain", "a 1\nb\t2\n", {{"a", "1"}, {"b", "2"}}},
        {"comments and blanks only", "# one\n\n   \n\t# two\n", {}},
        {"indented comment", "  # x y z\na 1", {{"a", "1"}}},
        {"hash starts a value", "a #1\n", {{"a", "#1"}}},
        {"brace in a name", "a(b c)\n", {{"a(b", "c)"}}},
        {"list over lines", "l (x\n  y\r\n\tz)\nm 2\n", {{"l", "(x y z)"}, {"m", "2"}}},
        {"nested list", "l ((a b) (c d))   \n", {{"l", "((a b) (c d))"}}},
        {"cr only", "a 1\rb 2\r", {{"a", "1"}, {"b", "2"}}},
        {"last line without end", "a 1\nb 2", {{"a", "1"}, {"b", "2"}}},
        {"trailing blanks", "a 1  \t \n", {{"a", "1"}}},
        {"duplicate keeps first", "x 1\nx 2\n", {{"x", "1"}}},
        {"case differs", "Port 1\nport 2\n", {{"Port", "1"}, {"port", "2"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        ConfigFileImage image;
        image.read_file(path_);
        EXPECT_EQ(image.parse(), c.items);
    }
}

struct FaultCase {
    const char* name;
    std::string text;
    std::string line;
};

TEST_F(ConfigFileImageTest, GrammarFaultsNameTheirLine) {
    const std::string one = "There can only be one value against a non-list name";
    const std::string none = "An name exists in the config file without a value";
    const std::string binary = "Binary or unreadable ASCII character(s) detected in config file";
    const std::string open = "A list has been detected with no final delimeter";
    const FaultCase cases[] = {
        {"two values", "a 1\nb 2 3\n", "[2] : " + one},
        {"comment after value", "a 1\nb 2 # no\n", "[2] : " + one},
        {"text after list", "a (1 2) 3\n", "[1] : " + one},
        {"name alone", "a 1\nb\nc 3\n", "[2] : " + none},
        {"name and blanks at end", "a 1\nb   ", "[2] : " + none},
        {"name at end", "a 1\nb", "[2] : " + none},
        {"open list", "a (1\n2\n\n", "[4] : " + open},
        {"lines inside a list count", "l (x\ny\nz)\nb 1 2\n", "[4] : " + one},
        {"latin-1 byte", "a 1\n# caf\xE9\n", "[2] : " + binary},
        {"utf-8", "a \xC3\xA9\n", "[1] : " + binary},
        {"form feed", "a 1\n\n\fb 2\n", "[3] : " + binary},
        {"delete", "a 1\x7F\n", "[1] : " + binary},
        {"cr only lines stay at 1", "a 1\rb\rc 1\r", "[1] : " + none},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        ConfigFileImage image;
        image.read_file(path_);
        // Discards the read_file log lines, so the last numbered line is the parse error.
        numbered();
        EXPECT_THROW(image.parse(), PLUV::ConfigFileParseException);
        const std::vector<std::string> lines = numbered();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ERR_12507: Failed to parse config file at line " + c.line);
    }
}

TEST_F(ConfigFileImageTest, ParseLogsItemsDuplicatesAndStates) {
    write("x 1\nx 2\n");
    // With this mask bit set, parse also logs its state at every character as INFO lines.
    manager_->mask_add_bit(14);
    ConfigFileImage image;
    image.read_file(path_);
    // Drops the read_file lines so the count below covers parse alone.
    new_lines();
    image.parse();
    const std::vector<std::string> lines = new_lines();
    // The line end byte itself ends its log line early.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "INFO: State = PRE_NAME_WHITESPACE Character = x");
    EXPECT_EQ(lines[1], "INFO: State = NAME Character =  ");
    EXPECT_EQ(lines[2], "INFO: State = POST_NAME_WHITESPACE Character = 1");
    EXPECT_EQ(lines[3], "INFO: State = VALUE Character = ");
    EXPECT_EQ(lines[5], "INF_12003: PARSED NAME: x VALUE: 1");
    EXPECT_EQ(lines[6], "INFO: State = END_OF_LINE Character = x");
    EXPECT_EQ(lines[11], "WRN_12201: Ignoring duplicate, NAME: x VALUE: 2");
}

TEST_F(ConfigFileImageTest, SecretValuesNeverReachTheLog) {
    // Values of names holding Password, secret or passwd are starred in every log line, including
    // duplicate warnings and the hex dump. The returned map keeps the real value, and "user bob"
    // is logged as is.
    write(
        "ftp.Password hunter2x\nlist.secret (hunter2y\n hunter2z)\nuser bob\npasswd.x "
        "hunter2w\npasswd.x hunter2v\n");
    manager_->mask_add_bit(14);
    ConfigFileImage image;
    image.read_file(path_);
    const ItemMap items = image.parse();
    EXPECT_EQ(items.at("ftp.Password"), "hunter2x");
    const std::string log = log_text();
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_NE(log.find("PARSED NAME: ftp.Password VALUE: ********"), std::string::npos);
    EXPECT_NE(log.find("Ignoring duplicate, NAME: passwd.x VALUE: ********"), std::string::npos);
    EXPECT_NE(log.find("PARSED NAME: user VALUE: bob"), std::string::npos);
    EXPECT_NE(log.find("HEXDUMP of"), std::string::npos);
    // The dump shows the layout, with the secret bytes starred.
    EXPECT_NE(log.find("ftp.Password ***"), std::string::npos);
}

TEST_F(ConfigFileImageTest, ReadFailures) {
    ConfigFileImage image;
    // A missing file throws with errno 2 in the log; an empty file throws a size error, leaves
    // path() empty, and a later parse returns an empty map with a warning.
    EXPECT_THROW(image.read_file(dir_ + "/missing.cfg"), PLUV::ConfigFileOpenException);
    EXPECT_EQ(numbered(), (std::vector<std::string>{"ERR_12501: Config file : " + dir_ +
                                                    "/missing.cfg: Failed to open. errno = 2"}));
    write("");
    EXPECT_THROW(image.read_file(path_), PLUV::ConfigFileSizeException);
    EXPECT_EQ(numbered(), (std::vector<std::string>{
                              "INF_12000: Config file : " + path_ + ": Size = (0 bytes)",
                              "ERR_12503: Config file : " + path_ + ": Size = (0 bytes)"}));
    EXPECT_EQ(image.path(), "");
    EXPECT_TRUE(image.parse().empty());
    EXPECT_EQ(numbered(),
              (std::vector<std::string>{
                  "WRN_12200: Config file image does not exist and therefore cannot be parsed"}));
}

TEST_F(ConfigFileImageTest, AFileChangingSizeWhileReadEndsTheRead) {
    // A 200003-byte file, large enough to need several chunks, so a fault can strike in the middle
    // of the read.
    std::string big(200000, 'x');
    big = "a " + big + "\n";
    write(big);
    struct Case {
        const char* name;
        long shrink_after;
        bool grow;
        int read_error;
        const char* tail;
    };
    // All three end in ConfigFileReadException with errno 5. A changed size is reported as EIO
    // with a note saying which way the file changed.
    const Case cases[] = {
        {"shrinks", 65536, false, 0,
         ": Failed to read. errno = 5 (the file shrank while it was read)"},
        {"grows", -1, true, 0, ": Failed to read. errno = 5 (the file grew while it was read)"},
        {"read fails", -1, false, EIO, ": Failed to read. errno = 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFiles files;
        files.shrink_after = c.shrink_after;
        files.grow = c.grow;
        files.read_error = c.read_error;
        ConfigFileImage image(files);
        numbered();
        EXPECT_THROW(image.read_file(path_), PLUV::ConfigFileReadException);
        EXPECT_EQ(numbered().back(), "ERR_12504: Config file : " + path_ + c.tail);
        // A failed read leaves no image, so parse yields nothing.
        EXPECT_TRUE(image.parse().empty());
    }
}

TEST_F(ConfigFileImageTest, ReadsInChunksAndLogsEachRead) {
    // "a " plus 70000 bytes plus "\n" gives 70003 bytes. These are read as one 65536-byte chunk
    // and then 70003 - 65536 = 4467 bytes.
    write("a " + std::string(70000, 'v') + "\n");
    ConfigFileImage image;
    image.read_file(path_);
    const std::vector<std::string> lines = new_lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "INF_12000: Config file : " + path_ + ": Size = (70003 bytes)",
                         "INFO: Bytes read 65536", "INFO: Bytes read 4467",
                         "INF_12001: Config file : " + path_ + " is now loaded into memory "}));
    EXPECT_EQ(image.parse().at("a").size(), 70000u);
}

TEST_F(ConfigFileImageTest, SaveKeepsTheLayoutByteForByte) {
    // Already in the saved layout: six spaces after each name, lists laid out.
    const std::string canonical =
        "# KPX configuration\r\n\r\n   a      1\r\n\t# indented\n"
        "l      (x \n        (y z)\n    w)\n"
        "b      #2   \n\n# end\n";
    write(canonical);
    ConfigFileImage image;
    image.read_file(path_);
    const ItemMap items = image.parse();
    EXPECT_EQ(items.at("l"), "(x (y z) w)");
    ASSERT_TRUE(image.save("", items));
    EXPECT_EQ(contents(), canonical);
}

TEST_F(ConfigFileImageTest, SaveWritesChangedValuesInPlace) {
    write("   name\t  value\r\n# c\nlast 1");
    ConfigFileImage image;
    image.read_file(path_);
    ItemMap items = image.parse();
    // A changed value replaces only the value text. Leading blanks stay, the separator becomes six
    // spaces, and a nested list is laid out over lines. Names missing from the file, such as
    // extra, are not added.
    items["name"] = "changed";
    items["last"] = "((a b) (c d))";
    items["extra"] = "never written";
    ASSERT_TRUE(image.save("", items));
    EXPECT_EQ(contents(),
              "   name      changed\r\n# c\nlast      (\n        (a b)\n        (c d)\n    )");
    // Reading the multi-line list back joins its lines with spaces, giving "( (a b) (c d) )".
    ConfigFileImage again;
    again.read_file(path_);
    EXPECT_EQ(again.parse(), (ItemMap{{"name", "changed"}, {"last", "( (a b) (c d) )"}}));
}

TEST_F(ConfigFileImageTest, SaveWritesEveryDuplicateWithTheNewValue) {
    write("x 1\nx 2\n");
    ConfigFileImage image;
    image.read_file(path_);
    ItemMap items = image.parse();
    items["x"] = "3";
    ASSERT_TRUE(image.save("", items));
    // parse kept only the first x, but save writes the new value at every line that holds that
    // name.
    EXPECT_EQ(contents(), "x      3\nx      3\n");
}

// Microseconds handed to the image through set_clock, so the tests fix both change headers and
// copy names.
std::int64_t g_clock_us = 0;
std::int64_t test_clock() {
    return g_clock_us;
}

// Each save with a note puts a "#     <local time><note>" line and a "#" line, both ending in
// CRLF, above earlier headers. A save with an empty note adds no header. The 61 s step gives the
// two headers different minutes, and Clock::local keeps the expected text right in any time zone.
TEST_F(ConfigFileImageTest, ChangeHeadersStackNewestFirst) {
    write("a 1\n");
    ConfigFileImage image;
    image.set_clock(&test_clock);
    image.read_file(path_);
    ItemMap items = image.parse();
    g_clock_us = 1700000000LL * 1000000;
    const platform::CalendarTime t1 = platform::Clock::local(1700000000LL);
    items["a"] = "2";
    ASSERT_TRUE(image.save(" User ops modified a ", items));
    g_clock_us += 61 * 1000000LL;
    const platform::CalendarTime t2 = platform::Clock::local(1700000061LL);
    items["a"] = "3";
    ASSERT_TRUE(image.save(" User ops modified a ", items));
    ASSERT_TRUE(image.save("", items));
    char h1[64];
    char h2[64];
    snprintf(h1, sizeof h1, "#     %04d-%02d-%02d %02d:%02d:%02d", t1.year, t1.month, t1.day,
             t1.hour, t1.minute, t1.second);
    snprintf(h2, sizeof h2, "#     %04d-%02d-%02d %02d:%02d:%02d", t2.year, t2.month, t2.day,
             t2.hour, t2.minute, t2.second);
    EXPECT_EQ(contents(), std::string(h2) + " User ops modified a \r\n#\r\n" + h1 +
                              " User ops modified a \r\n#\r\na      3\n");
}

TEST_F(ConfigFileImageTest, AFailedSaveLeavesTheOldFileWhole) {
    const std::string original = "a 1\nb 2\n";
    write(original, 0640);
    struct Case {
        const char* name;
        int write_error;
        int rename_error;
    };
    // Each case must fail with one ERR_12506 line naming the write or rename errno. The original
    // text and mode stay, and no "<path>.saving" file is left.
    const Case cases[] = {{"disk full", ENOSPC, 0}, {"rename refused", 0, EACCES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFiles files;
        files.write_error = c.write_error;
        files.rename_error = c.rename_error;
        ConfigFileImage image(files);
        image.read_file(path_);
        ItemMap items = image.parse();
        items["a"] = "9";
        numbered();
        EXPECT_FALSE(image.save("", items));
        EXPECT_EQ(numbered(),
                  (std::vector<std::string>{
                      "ERR_12506: Config file : " + path_ + ": Failed to write. errno = " +
                      std::to_string(c.write_error != 0 ? c.write_error : c.rename_error)}));
        EXPECT_EQ(contents(), original);
        EXPECT_EQ(mode_of(path_), 0640u);
        EXPECT_EQ(access((path_ + ".saving").c_str(), F_OK), -1);
    }
}

TEST_F(ConfigFileImageTest, ValuesTheFileCannotHoldAreRefused) {
    struct Case {
        std::string value;
        bool storable;
    };
    // A storable value is non-empty, has no blanks, control or non-ASCII bytes, and any list must
    // close exactly once with nothing after it. A stray ")" without an opening one, as in "c)", is
    // allowed.
    const Case cases[] = {
        {"plain", true},
        {"(a b (c))", true},
        {"#x", true},
        {"c)", true},
        {"()", true},
        {"", false},
        {"a b", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\rb", false},
        {"caf\xE9", false},
        {"\x01", false},
        {"(a", false},
        {"(a) b", false},
        {"(a))", false},
        {"(a\nb)", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ConfigFileImage::is_storable_value(c.value), c.storable);
    }
    write("a 1\nsecret.key k\n");
    ConfigFileImage image;
    image.read_file(path_);
    ItemMap items = image.parse();
    // Every unstorable value makes the whole save fail before the file is touched.
    for (const Case& c : cases) {
        if (!c.storable) {
            items["a"] = c.value;
            EXPECT_FALSE(image.save("", items));
            EXPECT_EQ(contents(), "a 1\nsecret.key k\n");
        }
    }
    items["a"] = "1";
    items["secret.key"] = "bad value";
    numbered();
    // For a secret name, the error message stars the refused value.
    EXPECT_FALSE(image.save("", items));
    EXPECT_EQ(numbered(), (std::vector<std::string>{
                              "ERR_12506: Config file : " + path_ +
                              ": Failed to write. The value of secret.key cannot be held by the "
                              "file: ********"}));
}

TEST_F(ConfigFileImageTest, FileModes) {
    write("a 1\n", 0640);
    ConfigFileImage image;
    image.read_file(path_);
    ItemMap items = image.parse();
    ASSERT_TRUE(image.save("", items));
    EXPECT_EQ(mode_of(path_), 0640u);

    // With umask 0, write_image and copy_to_backup still create files with mode 0600, so new
    // copies never depend on the umask.
    const mode_t old_umask = umask(0);
    image.write_image(dir_ + "/image.copy");
    image.copy_to_backup();
    umask(old_umask);
    EXPECT_EQ(mode_of(dir_ + "/image.copy"), 0600u);
    EXPECT_EQ(logtest::read_file(dir_ + "/image.copy"), "a 1\n");
}

TEST_F(ConfigFileImageTest, WriteImageNeverReplacesAFile) {
    write("a 1\n");
    ConfigFileImage image;
    // Without a loaded image, write_image only warns.
    image.write_image(dir_ + "/none");
    EXPECT_EQ(numbered(), (std::vector<std::string>{"WRN_12200: Config file image does not exist "
                                                    "and therefore cannot be saved to disk"}));
    image.read_file(path_);
    image.write_image(dir_ + "/copy");
    // The second write fails with errno 17 (EEXIST) rather than overwrite. lines[0] and lines[1]
    // are the read_file messages.
    image.write_image(dir_ + "/copy");
    const std::vector<std::string> lines = numbered();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "INF_12002: Config file : " + dir_ + "/copy has been written");
    EXPECT_EQ(lines[3], "ERR_12505: Config file : " + dir_ + "/copy: Failed to create. errno = 17");
}

TEST_F(ConfigFileImageTest, DatedCopies) {
    write("a 1\n");
    ConfigFileImage image;
    image.set_clock(&test_clock);
    const std::int64_t second = 1706745599LL;
    // The copy name is config_pid_<pid>_<YYYYMMDD>_<HHMMSS>_<milliseconds>.<suffix>. 7999 µs gives
    // "007", and 999999 µs gives "999", so the milliseconds are cut, not rounded.
    g_clock_us = second * 1000000 + 7999;
    const platform::CalendarTime t = platform::Clock::local(second);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    const std::string pid = "config_pid_" + std::to_string(getpid());
    EXPECT_EQ(image.backup_file_name("dynamic.change"), pid + stamp + "_007.dynamic.change");
    g_clock_us = second * 1000000 + 999999;
    EXPECT_EQ(image.backup_file_name("initial_load_success"),
              pid + stamp + "_999.initial_load_success");

    image.read_file(path_);
    image.parse();
    // With no suffix given, copy_to_backup uses "dynamic.change" and writes to the working
    // directory set in SetUp.
    image.copy_to_backup();
    const std::string copy = dir_ + "/" + pid + stamp + "_999.dynamic.change";
    EXPECT_EQ(logtest::read_file(copy), "a 1\n");
    EXPECT_EQ(mode_of(copy), 0600u);

    // A negative clock reading counts as failing to get the time.
    g_clock_us = -1;
    numbered();
    EXPECT_THROW(image.copy_to_backup(), PLUV::ConfigFileTimeException);
    EXPECT_EQ(numbered(), (std::vector<std::string>{"ERR_12500: Failed to get system time."}));
}

TEST_F(ConfigFileImageTest, ListLayouts) {
    struct Case {
        const char* value;
        bool single;
        const char* out;
    };
    // In the multi-line layout, a nested list starts a new line indented by eight spaces, and the
    // outer closing ')' sits on its own line indented by four. The single-line layout only drops
    // CR and LF, keeping the spaces, so "(x\r\ny)" becomes "(xy)".
    const Case cases[] = {
        {"(a (b c) d)", false, "(a \n        (b c)\n    d)"},
        {"(a (b c) d)", true, "(a         (b c)    d)"},
        {"((a b) (c d))", false, "(\n        (a b)\n        (c d)\n    )"},
        {"()", false, "()"},
        {"(x\r\ny)", true, "(xy)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The output must be overwritten, not appended to.
        std::string out = "stale";
        ConfigFileImage::format_list_value(c.value, out, c.single);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(ConfigFileImageTest, SaveWithoutAParsedImage) {
    ConfigFileImage image;
    // Without a read image, save returns false and only warns.
    EXPECT_FALSE(image.save("", ItemMap{}));
    EXPECT_EQ(numbered(), (std::vector<std::string>{"WRN_12200: Config file image does not exist "
                                                    "and therefore cannot be saved to disk"}));
}

}  // namespace
