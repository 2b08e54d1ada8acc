/*
 * Checks urllib helpers and guards that need no peer process. It covers how URLs are built,
 * escaped, stripped of passwords and split, and how log lines are filtered and cut. It also covers
 * how callbacks, result names and closed sessions behave, and how FtpSessionClass tracks its
 * directory. Tests that change the logger set it back to nullptr and the level back to 3 before
 * ending, since both settings outlive the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/urllib/FtpSessionClass.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/urllib.h"
#include "tests/framework/urllib/UrllibTestSupport.h"

using namespace URLLIB;
using urllib_test::RecordingLogger;

namespace {

TEST(UrllibBuildUrl, SegmentsAreEscapedAndJoined) {
    const struct {
        const char* path;
        uint16_t port;
        const char* user;
        const char* password;
        const char* expected;
    } cases[] = {
        {"d/f n", 0, nullptr, nullptr, "ftp://h/d/f%20n"},
        {"d/f n", 21, "us er", "p@ss:w/d", "ftp://us%20er:p%40ss%3Aw%2Fd@h:21/d/f%20n"},
        {"d/f n", 0, "user", nullptr, "ftp://h/d/f%20n"},  // a user alone is not written
        {"d/f n", 0, nullptr, "pw", "ftp://h/d/f%20n"},
        {"a/b", 0, nullptr, nullptr, "ftp://h/a/b"},
        {"/a/b", 0, nullptr, nullptr, "ftp://h/a/b"},
        {"a/", 0, nullptr, nullptr, "ftp://h/a/"},
        {"", 0, nullptr, nullptr, "ftp://h/"},
        {"a//b", 0, nullptr, nullptr, "ftp://h/a//b"},
        {"x y/z", 0, nullptr, nullptr, "ftp://h/x%20y/z"},
        {"a\r\nb", 0, nullptr, nullptr, "ftp://h/a%0D%0Ab"},
        {nullptr, 8080, nullptr, nullptr, "ftp://h:8080"},
    };
    // Each path segment is escaped on its own, and the slashes between segments are kept. A
    // leading slash is not doubled, and trailing and empty segments survive. A null path writes no
    // slash at all. Port 0 is left out, and user and password appear only when both are given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, urllib_build_url("ftp", "h", c.path, c.port, c.user, c.password));
    }
    // A single escape also encodes '/', because it treats its input as one segment.
    EXPECT_EQ("a%2Fb%20c", urllib_escape("a/b c"));
    EXPECT_EQ("", urllib_escape(""));
}

TEST(UrllibUrlText, PasswordsAreLeftOutAndHidden) {
    const std::string url = "ftp://user:p%40ss@h:21/d/f";
    // The user name stays; only ":password" is dropped.
    EXPECT_EQ("ftp://user@h:21/d/f", url_without_password(url));
    EXPECT_EQ("ftp://h/d/f", url_without_password("ftp://h/d/f"));
    EXPECT_EQ("ftp://user@h/d", url_without_password("ftp://user@h/d"));
    // Both the escaped and the decoded form of the password are replaced by ***.
    EXPECT_EQ("a *** b *** c", hide_password("a p%40ss b p@ss c", url));
    EXPECT_EQ("nothing here", hide_password("nothing here", "ftp://h/d/f"));
}

TEST(UrllibUrlText, FileUrlsSplitAtTheLastSlash) {
    const struct {
        const char* url;
        bool ok;
        const char* directory;
        const char* name;
    } cases[] = {
        {"ftp://h/d/f.del", true, "ftp://h/d/", "f.del"},
        {"ftp://u:p@h:21/a%20b", true, "ftp://u:p@h:21/", "a%20b"},
        {"ftp://h/d/", false, "", ""},
        {"ftp://h", false, "", ""},
        {"no-slash", false, "", ""},
    };
    // The split falls after the last slash. It fails when nothing follows that slash or when there
    // is no path after the host.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string directory, name;
        ASSERT_EQ(c.ok, split_file_url(c.url, &directory, &name));
        if (c.ok) {
            EXPECT_EQ(c.directory, directory);
            EXPECT_EQ(c.name, name);
        }
    }
    std::string decoded;
    // %00 decodes to a real NUL byte, so decoded is 6 bytes long.
    ASSERT_TRUE(url_unescape("a%0D%0Ab%00c", &decoded));
    EXPECT_EQ(std::string("a\r\nb\0c", 6), decoded);
    // CR, LF and NUL make a name unsafe; a space does not.
    EXPECT_FALSE(safe_ftp_name(decoded));
    EXPECT_FALSE(safe_ftp_name(std::string("a\0b", 3)));
    EXPECT_FALSE(safe_ftp_name("a\rb"));
    EXPECT_TRUE(safe_ftp_name("a b.txt"));
}

TEST(UrllibLog, NothingIsFormattedWithoutALogger) {
    urllib_set_logger(nullptr);
    // Level 1 lets the level-4 call pass the threshold, so only the missing logger keeps the bad
    // pointer from being formatted.
    urllib_set_log_level(1);
    // Formatting this argument would crash.
    urllib_log(4, "%s", reinterpret_cast<const char*>(16));
    urllib_set_log_level(3);
}

TEST(UrllibLog, ThresholdFiltersAndLongLinesAreCut) {
    RecordingLogger logger;
    urllib_set_logger(&logger);
    // The return value is the level in force before the call, as the switch to 2 below shows.
    EXPECT_EQ(3, urllib_set_log_level(3));
    urllib_log(2, "hidden %d", 2);
    urllib_log(3, "shown %d", 3);
    // 5,000 characters are cut to 4,096 in the recorded line.
    urllib_log(4, "%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(3, urllib_set_log_level(2));
    urllib_log(2, "now shown");
    urllib_set_logger(nullptr);
    urllib_set_log_level(3);
    auto lines = logger.lines();
    ASSERT_EQ(3u, lines.size());
    // Lines are recorded as "<level> <text>". Only calls at or above the threshold get through:
    // level 2 was dropped at threshold 3 and shown at threshold 2.
    EXPECT_EQ("3 shown 3", lines[0]);
    EXPECT_EQ("4 " + std::string(4096, 'x'), lines[1]);
    EXPECT_EQ("2 now shown", lines[2]);
}

TEST(UrllibCallbacks, WriteOrReadForAnEmptySlotAbortsTheTransfer) {
    char data[4] = {'a', 'b', 'c', 'd'};
    void* id = reinterpret_cast<void*>(static_cast<intptr_t>(999));
    // No slot exists for id 999 or for -1. Returning 0 for a non-empty write makes libcurl stop
    // the transfer with a write error.
    EXPECT_EQ(0u, urllib_write_callback(data, 1, sizeof data, id));
    EXPECT_EQ(0u, urllib_read_callback(data, 1, sizeof data, id));
    EXPECT_EQ(0u, urllib_write_callback(data, 1, sizeof data, reinterpret_cast<void*>(-1)));
}

TEST(UrllibResults, NamesAndErrorText) {
    EXPECT_STREQ("CURLE_OK", urllib_result_name(0));
    EXPECT_STREQ("CURLE_COULDNT_CONNECT", urllib_result_name(7));
    EXPECT_STREQ("CURLE_FTP_ACCESS_DENIED", urllib_result_name(9));
    EXPECT_STREQ("CURLE_OPERATION_TIMEOUTED", urllib_result_name(28));
    EXPECT_STREQ("CURLE_SSL_ISSUER_ERROR", urllib_result_name(83));
    // 84 lies just past the last named code, 83.
    EXPECT_STREQ("unknown error code", urllib_result_name(84));

    // A URL libcurl cannot even try.
    char buffer[16];
    EXPECT_EQ(kRequestFailed,
              urllib_get_to_buffer("nosuch://x/", buffer, sizeof buffer, nullptr, true, nullptr));
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, urllib_last_error());
    EXPECT_FALSE(urllib_error_text().empty());
}

TEST(UrllibSessions, AClosedSessionFailsRequestsWithoutTouchingIt) {
    SessionId session = urllib_create_session();
    ASSERT_NE(nullptr, session);
    // Setting an option succeeds only while the session is open.
    EXPECT_TRUE(urllib_set_option(session, CURLOPT_VERBOSE, 0L));
    urllib_close_session(session);
    EXPECT_FALSE(urllib_set_option(session, CURLOPT_VERBOSE, 0L));
    char buffer[16];
    EXPECT_EQ(kRequestFailed,
              urllib_get_to_buffer("nosuch://x/", buffer, sizeof buffer, nullptr, true, &session));
    RecordingLogger logger;
    urllib_set_logger(&logger);
    urllib_close_session(session);  // twice: only a warning
    urllib_set_logger(nullptr);
    EXPECT_TRUE(logger.any_line_contains("urllib: couldn't find session class to delete"));
}

TEST(FtpSessionUrl, UrlsCarryEscapedCredentialsDirectoryAndName) {
    FtpSessionClass ftp("h", "us er", "p@ss:w/d", 21);
    const std::string base = "ftp://us%20er:p%40ss%3Aw%2Fd@h:21";
    EXPECT_EQ(base + "/x", ftp.make_url("x"));
    // change_directory appends one escaped segment. An empty name changes nothing, and "a/b"
    // becomes the single segment a%2Fb.
    ftp.change_directory("pub");
    EXPECT_EQ(base + "/pub/x", ftp.make_url("x"));
    EXPECT_EQ(base + "/pub/", ftp.make_url(""));
    EXPECT_EQ(base + "/pub/a%20b%0D%0A", ftp.make_url("a b\r\n"));
    ftp.change_directory("");
    EXPECT_EQ("/pub", ftp.current_directory());
    ftp.change_directory("a/b");
    EXPECT_EQ("/pub/a%2Fb", ftp.current_directory());
    ftp.directory_up();
    EXPECT_EQ("/pub", ftp.current_directory());
    // set_directory splits on slashes and drops the trailing empty part. directory_up stops at the
    // empty root however often it is called.
    ftp.set_directory("one/two words/");
    EXPECT_EQ("/one/two%20words", ftp.current_directory());
    ftp.directory_up();
    ftp.directory_up();
    ftp.directory_up();
    EXPECT_EQ("", ftp.current_directory());
    ftp.set_directory("x");
    ftp.root_directory();
    EXPECT_EQ(base + "/", ftp.make_url(""));
}

}  // namespace
