/*
 * Tests FieldListFile, which turns field-list text into FidDict entries. parse takes the text plus
 * a path that appears in its messages, and read opens a file first. Both report failures through
 * DictionaryException: what() holds path:line: text, and path() and line() give those parts on
 * their own. The tests cover the accepted line forms, each malformed form with its exact message,
 * and how a relative path is named from the working directory, which InDirectory switches for one
 * test.
 */
#include "hvn/FieldListFile.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hvn/DictionaryException.h"
#include "tests/hvn/FieldListDir.h"

namespace {

using HVN_DATADICTIONARY::DictionaryException;
using HVN_DATADICTIONARY::FidDict;
using HVN_DATADICTIONARY::FieldListFile;

// Accepted forms are # comments, blank lines, spaces or tabs between fields, a trailing comment,
// CR LF line ends and a last line with no line feed. The type is either a name without the
// E_HVN_TYPE_ prefix or a number, so 16 gives HVN_REAL and +4 gives INT64.
TEST(FieldListFile, ReadsFieldsCommentsBlanksAndLineEnds) {
    const std::string text =
        "# heading comment\n"
        "\n"
        "BID 22 HVN_REAL\n"
        "  \tASK\t25\t16   # trailing comment\r\n"
        "NEG -7 +4\r\n"
        "LOW -32768 NO_DATA\n"
        "HIGH 32767 BUFFER_ELEMENT_LIST";  // no final line feed
    std::vector<FidDict> entries = FieldListFile::parse(text, "list");
    ASSERT_EQ(entries.size(), 5u);
    struct Expected {
        const char* name;
        int16_t fid;
        HVNDataType type;
    } expected[] = {
        {"BID", 22, E_HVN_TYPE_HVN_REAL},
        {"ASK", 25, E_HVN_TYPE_HVN_REAL},
        {"NEG", -7, E_HVN_TYPE_INT64},
        {"LOW", -32768, E_HVN_TYPE_NO_DATA},
        {"HIGH", 32767, E_HVN_TYPE_BUFFER_ELEMENT_LIST},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].fid, expected[i].fid);
        EXPECT_EQ(entries[i].type, expected[i].type);
    }
}

TEST(FieldListFile, MalformedLinesThrowWithPathAndLine) {
    struct Case {
        const char* text;
        const char* message;  // expected exception text
    } cases[] = {
        {"A 1\n", "f.lst:1: expected \"ACRONYM FID TYPE\""},
        {"# c\nA 1 INT8 extra\n", "f.lst:2: expected \"ACRONYM FID TYPE\""},
        {"A x1 INT8\n", "f.lst:1: field id \"x1\" is not a number from -32768 to 32767"},
        {"A 32768 INT8\n", "f.lst:1: field id \"32768\" is not a number from -32768 to 32767"},
        {"A -32769 INT8\n", "f.lst:1: field id \"-32769\" is not a number from -32768 to 32767"},
        {"A 1x INT8\n", "f.lst:1: field id \"1x\" is not a number from -32768 to 32767"},
        {"A 1 int8\n", "f.lst:1: unknown data type \"int8\""},
        {"A 1 31\n", "f.lst:1: unknown data type \"31\""},
        {"A 1 -1\n", "f.lst:1: unknown data type \"-1\""},
        {"A 1 INT8\n\nB 1 INT16\n", "f.lst:3: field id 1 appears twice"},
        {"A 1 INT8\nA 2 INT16\n", "f.lst:2: acronym \"A\" appears twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            FieldListFile::parse(c.text, "f.lst");
            ADD_FAILURE() << "no exception";
        } catch (const DictionaryException& e) {
            EXPECT_STREQ(e.what(), c.message);
            // path() gives back the path passed to parse.
            EXPECT_EQ(e.path(), "f.lst");
        }
    }
}

TEST(FieldListFile, AcronymsAreComparedByteForByte) {
    // Bid and BID differ only in case, so they count as two acronyms and not as a duplicate.
    std::vector<FidDict> entries = FieldListFile::parse("Bid 1 INT8\nBID 2 INT8\n", "f");
    ASSERT_EQ(entries.size(), 2u);
}

TEST(FieldListFile, MissingFileThrowsWithItsPath) {
    try {
        FieldListFile::read("/nonexistent/dir/field_list");
        ADD_FAILURE() << "no exception";
    } catch (const DictionaryException& e) {
        EXPECT_EQ(e.path(), "/nonexistent/dir/field_list");
        EXPECT_EQ(e.line(), 0u);
        EXPECT_STREQ(e.what(), "/nonexistent/dir/field_list: cannot open the field-list file");
    }
}

// The working directory changed for one test, and put back after it.
class InDirectory {
public:
    // Saves the current directory before switching to the new one; std::filesystem::current_path
    // throws if a directory cannot be entered.
    explicit InDirectory(const std::string& path) : m_before(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() { std::filesystem::current_path(m_before); }
    // Not copyable, so only one destructor puts the saved directory back.
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path m_before;
};

// A relative path is read from the working directory, which the program's
// -wd sets: the message names the file as made absolute from there, so that
// a path that points nowhere shows where it pointed.
TEST(FieldListFile, RelativePathIsNamedFromTheWorkingDirectory) {
    testsupport::FieldListDir dir;
    dir.write("good", "PRICE 1 INT32\n");
    dir.write("bad", "PRICE 1 INT32\nBROKEN 2\n");
    const std::string sub = dir.path() + "/sub";
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    InDirectory in(sub);
    // A relative path that exists is read from the new working directory.
    EXPECT_EQ(FieldListFile::read("../good").size(), 1u);
    struct Case {
        std::string path, message;
    } cases[] = {
        {"missing", sub + "/missing: cannot open the field-list file"},
        {"../../etc/znqb_field_list",
         sub + "/../../etc/znqb_field_list: cannot open the field-list file"},
        {".", sub + "/.: cannot open the field-list file"},
        {"../bad", sub + "/../bad:2: expected \"ACRONYM FID TYPE\""},
        {dir.path() + "/missing", dir.path() + "/missing: cannot open the field-list file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            FieldListFile::read(c.path);
            ADD_FAILURE() << "no exception";
        } catch (const DictionaryException& e) {
            EXPECT_EQ(e.what(), c.message);
            // path() must equal the message's text before its first colon.
            EXPECT_EQ(e.path(), c.message.substr(0, c.message.find(':')));
        }
    }
}

}  // namespace
