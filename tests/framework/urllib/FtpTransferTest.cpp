/*
 * Runs the urllib FTP calls end to end against a local FtpPeer server, whose files live under
 * root() and which records every command it receives. Free functions such as
 * urllib_ftp_put_buffer, urllib_ftp_rename and urllib_ftp_list_map take a URL built by ftp.url.
 * FtpSessionClass keeps one login and a current directory across several calls. With a true wait
 * flag a call blocks and returns kRequestFailed on failure; with false it returns an id, and its
 * outcome is fetched later as a message from urllib_get_message. Tests check the files on disk,
 * the received commands, urllib_last_error and what the logger saw.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/urllib/FtpListing.h"
#include "framework/urllib/FtpSessionClass.h"
#include "framework/urllib/urllib.h"
#include "tests/framework/urllib/UrllibTestSupport.h"

using namespace URLLIB;
using namespace urllib_test;

namespace {

// Sets both access and modification time to a whole second; AT_SYMLINK_NOFOLLOW acts on a link
// itself rather than on its target.
void set_mtime(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

// timegm reads the fields as UTC, so the result does not depend on the local time zone.
time_t utc(int year, int month, int day, int hour, int minute) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return timegm(&tm);
}

// The date a listing should show for a time; with_time false zeroes hour and minute, for files old
// enough that the listing gives a year instead.
FileDate date_of(time_t when, bool with_time) {
    struct tm tm;
    gmtime_r(&when, &tm);
    FileDate d;
    d.year = static_cast<uint16_t>(tm.tm_year + 1900);
    d.month = static_cast<uint8_t>(tm.tm_mon + 1);
    d.day = static_cast<uint8_t>(tm.tm_mday);
    d.hour = with_time ? static_cast<uint8_t>(tm.tm_hour) : 0;
    d.minute = with_time ? static_cast<uint8_t>(tm.tm_min) : 0;
    return d;
}

// The received commands that start with one of the verbs, in order.
std::vector<std::string> commands_of(const FtpPeer& ftp, const std::vector<std::string>& verbs) {
    std::vector<std::string> out;
    for (const std::string& line : ftp.commands()) {
        for (const std::string& verb : verbs) {
            // This is a prefix match, so "STOR" picks up "STOR f.tmp"; a line that matches two
            // verbs would be added twice.
            if (line.compare(0, verb.size(), verb) == 0) {
                out.push_back(line);
            }
        }
    }
    return out;
}

class FtpTransfer : public ::testing::Test {
protected:
    // Each test gets a fresh server with a directory d under its root, and the test stops if the
    // server does not start.
    void SetUp() override {
        ASSERT_TRUE(ftp.start());
        std::filesystem::create_directories(ftp.root() + "/d");
    }
    // Local path of a server-side file, so tests can check on disk what arrived.
    std::string on_server(const std::string& path) const { return ftp.root() + "/" + path; }

    FtpPeer ftp;
};

// The data goes to the temporary name and only a rename makes the final name,
// so the final name never shows a partial file.
TEST_F(FtpTransfer, UploadByTemporaryNameThenRename) {
    const std::string data = payload(300000);
    const struct {
        const char* path;
        const char* temporary;
        const char* final_name;
    } cases[] = {
        {"d/f.del", "f.tmp", "f.del"},
        {"d/f n.del", "f n.tmp", "f n.del"},  // the real names, not their escaped forms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // With a temporary name, the data is stored under that name in the URL's directory and
        // then renamed, so the commands below carry bare names without the d/ prefix.
        ASSERT_NE(kRequestFailed, urllib_ftp_put_buffer(ftp.url(c.path), data.data(), data.size(),
                                                        true, nullptr, c.temporary));
        EXPECT_EQ(data, read_file(on_server(c.path)));
        EXPECT_FALSE(file_exists(on_server(std::string("d/") + c.temporary)));
    }
    EXPECT_EQ((std::vector<std::string>{"STOR f.tmp", "RNFR f.tmp", "RNTO f.del", "STOR f n.tmp",
                                        "RNFR f n.tmp", "RNTO f n.del"}),
              commands_of(ftp, {"STOR", "RNFR", "RNTO"}));
}

TEST_F(FtpTransfer, UploadWithoutTemporaryNameAndFromAFile) {
    const std::string data = payload(70000);
    // Without a temporary name the data goes straight to the final name, hence the lone STOR
    // g.bin.
    ASSERT_NE(kRequestFailed,
              urllib_ftp_put_buffer(ftp.url("d/g.bin"), data.data(), data.size(), true, nullptr));
    EXPECT_EQ(data, read_file(on_server("d/g.bin")));

    // A local file goes byte for byte, line ends included.
    const std::string local = ftp.dir.file("local.txt");
    const std::string text = "line one\r\nline two\n\r\n" + payload(1000);
    write_file(local, text);
    ASSERT_NE(kRequestFailed,
              urllib_ftp_put_file(ftp.url("d/h.txt"), local, true, nullptr, "h.tmp"));
    EXPECT_EQ(text, read_file(on_server("d/h.txt")));
    EXPECT_EQ((std::vector<std::string>{"STOR g.bin", "STOR h.tmp"}), commands_of(ftp, {"STOR"}));

    // An upload nobody waits for reports its byte count.
    int32_t id = urllib_ftp_put_file(ftp.url("d/i.txt"), local, false, nullptr);
    ASSERT_NE(kRequestFailed, id);
    MessagePtr message;
    // urllib_get_message hands over the message of a finished request; its id ties it to this
    // upload, and byte_count must equal the size of the local file.
    urllib_get_message(&message);
    EXPECT_EQ(kTypePutFile, message->type);
    EXPECT_EQ(id, message->id);
    EXPECT_EQ(text.size(), message->byte_count());
}

TEST_F(FtpTransfer, UploadsThatCannotStartSendNothing) {
    const std::string data = "x";
    const std::string long_directory(600, 'L');
    const struct {
        const char* why;
        std::string url;
        const char* temporary;
        std::string local;  // empty: upload the buffer
    } cases[] = {
        {"no file name", ftp.url("d/"), "t.tmp", ""},
        {"too long with its temporary name", ftp.url(long_directory + "/f"), "t.tmp", ""},
        {"missing local file", ftp.url("d/f"), nullptr, ftp.dir.file("no-such-file")},
    };
    // Each case must be refused before any connection is made: a URL ending in a slash names no
    // file, a 600-character directory plus the temporary name is too long, and a missing local
    // file cannot be read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t id =
            c.local.empty()
                ? urllib_ftp_put_buffer(c.url, data.data(), data.size(), true, nullptr, c.temporary)
                : urllib_ftp_put_file(c.url, c.local, true, nullptr, c.temporary);
        EXPECT_EQ(kRequestFailed, id);
    }
    EXPECT_FALSE(ftp.received("STOR"));
    EXPECT_FALSE(ftp.received("USER"));  // not even a connection
}

TEST(FtpRefusingServer, RefusedRenameFailsTheUploadAndTheFinalNameNeverAppears) {
    FtpPeer ftp;
    ASSERT_TRUE(ftp.start({"--perm", "elrwd"}));  // no renames
    const std::string data = payload(5000);
    // The data is stored under f.tmp, but the refused rename fails the whole upload, so f.del is
    // never created.
    EXPECT_EQ(kRequestFailed, urllib_ftp_put_buffer(ftp.url("f.del"), data.data(), data.size(),
                                                    true, nullptr, "f.tmp"));
    EXPECT_FALSE(file_exists(ftp.root() + "/f.del"));
    EXPECT_EQ(data, read_file(ftp.root() + "/f.tmp"));
}

TEST(FtpRefusingServer, RefusedRenameOrDeleteFailsAndChangesNothing) {
    FtpPeer ftp;
    ASSERT_TRUE(ftp.start({"--perm", "elrw"}));  // neither renames nor deletes
    write_file(ftp.root() + "/keep.txt", "keep");
    EXPECT_EQ(kRequestFailed, urllib_ftp_rename(ftp.url("keep.txt"), "other.txt", true, nullptr));
    EXPECT_EQ(kRequestFailed, urllib_ftp_delete(ftp.url("keep.txt"), true, nullptr));
    EXPECT_EQ("keep", read_file(ftp.root() + "/keep.txt"));
    EXPECT_FALSE(file_exists(ftp.root() + "/other.txt"));
    // Both requests did reach the server; its refusal is what fails them, and the file stays
    // untouched.
    EXPECT_TRUE(ftp.received("RNFR keep.txt"));
    EXPECT_TRUE(ftp.received("DELE keep.txt"));
}

TEST_F(FtpTransfer, DownloadsThroughASession) {
    std::filesystem::create_directories(on_server("pub"));
    const std::string data = payload(150000);
    write_file(on_server("pub/some file.bin"), data);

    // The session logs in once, and change_directory sets the directory that later relative names
    // such as "some file.bin" are resolved against.
    FtpSessionClass session("127.0.0.1", FtpPeer::kUser, FtpPeer::kPassword, ftp.peer.port());
    session.change_directory("pub");
    const std::string local = ftp.dir.file("local.bin");
    ASSERT_NE(kRequestFailed, session.get_file("some file.bin", local, true));
    EXPECT_EQ(data, read_file(local));

    std::vector<char> buffer(data.size());
    uint64_t count = 0;
    // get_buffer fills the caller's buffer and writes the number of bytes received to count.
    ASSERT_NE(kRequestFailed,
              session.get_buffer("some file.bin", buffer.data(), buffer.size(), &count, true));
    EXPECT_EQ(data.size(), count);
    EXPECT_EQ(data, std::string(buffer.data(), buffer.size()));

    int32_t id = session.get_message("some file.bin");
    ASSERT_NE(kRequestFailed, id);
    MessagePtr message;
    urllib_get_message(&message);
    EXPECT_EQ(kTypeMessage, message->type);
    // The message data carries 8 bytes ahead of the file's content, and the comparison skips them.
    EXPECT_EQ(data, std::string(message->data.data() + 8, message->data.size() - 8));

    // A missing file fails with libcurl's not-found code, which urllib_last_error reports.
    EXPECT_EQ(kRequestFailed, session.get_file("missing.bin", local, true));
    EXPECT_EQ(CURLE_REMOTE_FILE_NOT_FOUND, urllib_last_error());
    // One connection carried all of it.
    const std::vector<std::string> commands = ftp.commands();
    // The server records the password as ***, so exactly one PASS line means that all of these
    // transfers shared a single login.
    EXPECT_EQ(1, std::count(commands.begin(), commands.end(), "PASS ***"));
}

TEST_F(FtpTransfer, ListingIntoAFileMap) {
    write_file(on_server("d/old.txt"), "12345");
    const time_t old_time = utc(2019, 12, 31, 10, 20);
    set_mtime(on_server("d/old.txt"), old_time);
    write_file(on_server("d/recent.txt"), payload(4321));
    // Two days ago is recent enough for the listing to give a time instead of a year, unlike the
    // 2019 date, so date_of with true expects hour and minute here.
    const time_t recent_time = time(nullptr) - 2 * 86400;
    set_mtime(on_server("d/recent.txt"), recent_time);
    std::filesystem::create_directories(on_server("d/docs"));
    std::filesystem::create_symlink("recent.txt", on_server("d/latest"));

    FileMap map;
    // The stale entry must be gone after the listing, hence exactly four names.
    map["stale"] = FileInfo();
    ASSERT_NE(kRequestFailed, urllib_ftp_list_map(ftp.url("d/"), &map, nullptr));
    ASSERT_EQ(4u, map.size());
    EXPECT_EQ(kEntryFile, map["old.txt"].type);
    EXPECT_EQ(5, map["old.txt"].size);
    EXPECT_EQ(date_of(old_time, false), map["old.txt"].date);
    EXPECT_EQ(kEntryFile, map["recent.txt"].type);
    EXPECT_EQ(4321, map["recent.txt"].size);
    EXPECT_EQ(date_of(recent_time, true), map["recent.txt"].date);
    EXPECT_EQ(kEntryDirectory, map["docs"].type);
    EXPECT_EQ(kEntryLink, map["latest"].type);

    // The same through a session, and an empty directory.
    FtpSessionClass session("127.0.0.1", FtpPeer::kUser, FtpPeer::kPassword, ftp.peer.port());
    session.change_directory("d");
    FileMap again;
    // Listing replaces the map's contents; docs has no entries, so the same map comes back empty.
    ASSERT_NE(kRequestFailed, session.list_directory(&again));
    EXPECT_EQ(4u, again.size());
    session.change_directory("docs");
    ASSERT_NE(kRequestFailed, session.list_directory(&again));
    EXPECT_TRUE(again.empty());
    // A failed listing leaves the map alone.
    again["mine"] = FileInfo();
    // Changing to a missing directory is accepted here, and the error surfaces only when the
    // listing runs.
    session.change_directory("no such dir");
    EXPECT_EQ(kRequestFailed, session.list_directory(&again));
    EXPECT_EQ(1u, again.count("mine"));
}

TEST_F(FtpTransfer, ListingNobodyWaitsForArrivesInItsMessage) {
    write_file(on_server("d/x.txt"), "xx");
    // With no wait, the listing's entries come back inside a kTypeListing message, which
    // urllib_message_file_map turns into a map.
    int32_t id = urllib_ftp_list_async(ftp.url("d/"), nullptr);
    ASSERT_NE(kRequestFailed, id);
    MessagePtr message;
    urllib_get_message(&message);
    EXPECT_EQ(kTypeListing, message->type);
    EXPECT_EQ(id, message->id);
    FileMap map;
    ASSERT_TRUE(urllib_message_file_map(message.get(), &map));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(2, map["x.txt"].size);
}

// Servers whose LIST replies are not of the usual kind.
TEST(FtpListingReplies, DosOversizedAndUnreadableListings) {
    // In each case the server answers LIST with the given text, while its real directory holds
    // only real.txt.
    const std::string dos =
        "10-05-19  01:15PM       <DIR>          reports\r\n"
        "12-24-23  12:05AM              5000000000 big.iso\r\n";
    const std::string oversized = "-rw-r--r-- 1 u g 7 Jan 5 2020 a\r\n" + std::string(800, 'x') +
                                  "\r\n-rw-r--r-- 1 u g 9 Jan 5 2020 b\r\n";
    const std::string unreadable = "crw-r--r-- 1 u g 7 Jan 5 2020 tty\r\n";
    const struct {
        const char* why;
        std::string listing;
        std::vector<std::string> names;
        // A negative type skips the per-entry type check; the DOS case checks its two types one by
        // one instead.
        int32_t type;  // of every entry
    } cases[] = {
        {"DOS", dos, {"big.iso", "reports"}, -1},
        {"oversized line", oversized, {"a", "b"}, kEntryFile},
        // The names-only fall-back lists what the server really holds.
        {"unreadable", unreadable, {"real.txt"}, kEntryNameOnly},
    };
    // Names come out of the map sorted, so big.iso precedes reports. The 800-character line is
    // skipped and the two entries around it are kept. The character-device line fails the listing,
    // and the NLST fall-back names only the real file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FtpPeer ftp;
        write_file(ftp.dir.file("listing"), c.listing);
        ASSERT_TRUE(ftp.start({"--listing", ftp.dir.file("listing")}));
        write_file(ftp.root() + "/real.txt", "real");
        FileMap map;
        ASSERT_NE(kRequestFailed, urllib_ftp_list_map(ftp.url(""), &map, nullptr));
        std::vector<std::string> names;
        for (const auto& entry : map) {
            names.push_back(entry.first);
            if (c.type >= 0) {
                EXPECT_EQ(c.type, entry.second.type);
            }
        }
        EXPECT_EQ(c.names, names);
        if (c.type < 0) {
            EXPECT_EQ(kEntryDirectory, map["reports"].type);
            EXPECT_EQ(5000000000LL, map["big.iso"].size);
            // 12:05AM on 12-24-23 gives 2023-12-24 at hour 0 and minute 5; hour keeps its default
            // of 0.
            FileDate expected;
            expected.year = 2023;
            expected.month = 12;
            expected.day = 24;
            expected.minute = 5;
            EXPECT_EQ(expected, map["big.iso"].date);
        }
    }
}

// After a names-only fall-back the session lists in full again.
TEST(FtpListingReplies, FallBackDoesNotStickToTheSession) {
    FtpPeer ftp;
    write_file(ftp.dir.file("listing"), "garbage line\r\n");
    // With --listing-once the broken text answers the first LIST only, so the second LIST sees the
    // real directory.
    ASSERT_TRUE(ftp.start({"--listing", ftp.dir.file("listing"), "--listing-once"}));
    write_file(ftp.root() + "/real.txt", "12345");

    FtpSessionClass session("127.0.0.1", FtpPeer::kUser, FtpPeer::kPassword, ftp.peer.port());
    FileMap map;
    ASSERT_NE(kRequestFailed, session.list_directory(&map));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(kEntryNameOnly, map["real.txt"].type);
    ASSERT_NE(kRequestFailed, session.list_directory(&map));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(kEntryFile, map["real.txt"].type);
    EXPECT_EQ(5, map["real.txt"].size);
    // The first list_directory fell back to NLST, and the second one goes straight back to LIST
    // instead of repeating the fall-back.
    EXPECT_EQ((std::vector<std::string>{"LIST", "NLST", "LIST"}),
              commands_of(ftp, {"LIST", "NLST"}));

    // A listing nobody waits for reports the fall-back in its type.
    FtpPeer other;
    write_file(other.dir.file("listing"), "garbage line\r\n");
    ASSERT_TRUE(other.start({"--listing", other.dir.file("listing")}));
    int32_t id = urllib_ftp_list_async(other.url(""), nullptr);
    ASSERT_NE(kRequestFailed, id);
    MessagePtr message;
    urllib_get_message(&message);
    // kTypeNames instead of kTypeListing marks a message that came from the names-only fall-back.
    EXPECT_EQ(kTypeNames, message->type);
    EXPECT_EQ(id, message->id);
}

TEST_F(FtpTransfer, RenameAndDeleteWithTheirChecks) {
    write_file(on_server("d/old name.txt"), "content");
    write_file(on_server("d/gone.txt"), "bye");

    // The new name is given bare and applies in the directory of the URL's name.
    ASSERT_NE(kRequestFailed,
              urllib_ftp_rename(ftp.url("d/old name.txt"), "new name.txt", true, nullptr));
    EXPECT_FALSE(file_exists(on_server("d/old name.txt")));
    EXPECT_EQ("content", read_file(on_server("d/new name.txt")));
    ASSERT_NE(kRequestFailed, urllib_ftp_delete(ftp.url("d/gone.txt"), true, nullptr));
    EXPECT_FALSE(file_exists(on_server("d/gone.txt")));
    EXPECT_EQ((std::vector<std::string>{"RNFR old name.txt", "RNTO new name.txt", "DELE gone.txt"}),
              commands_of(ftp, {"RNFR", "RNTO", "DELE"}));

    // Names that are not listed are never sent.
    EXPECT_EQ(kRequestFailed, urllib_ftp_rename(ftp.url("d/missing.txt"), "x", true, nullptr));
    EXPECT_EQ(kRequestFailed, urllib_ftp_delete(ftp.url("d/missing.txt"), true, nullptr));
    EXPECT_EQ(kRequestFailed, urllib_ftp_delete(ftp.url("d/"), true, nullptr));
    EXPECT_EQ(3u, commands_of(ftp, {"RNFR", "RNTO", "DELE"}).size());
}

TEST_F(FtpTransfer, RenameAndDeleteOnASessionInASubdirectory) {
    std::filesystem::create_directories(on_server("a/b"));
    write_file(on_server("a/b/one.txt"), "1");
    write_file(on_server("a/b/two.txt"), "2");
    FtpSessionClass session("127.0.0.1", FtpPeer::kUser, FtpPeer::kPassword, ftp.peer.port());
    FileMap map;
    // The first listing runs at the top; set_directory then points the rename and delete at a/b,
    // and the last listing shows one.txt renamed and two.txt gone.
    ASSERT_NE(kRequestFailed, session.list_directory(&map));  // the session starts at the top
    session.set_directory("a/b");
    ASSERT_NE(kRequestFailed, session.rename("one.txt", "uno.txt", true));
    ASSERT_NE(kRequestFailed, session.delete_file("two.txt", true));
    ASSERT_NE(kRequestFailed, session.list_directory(&map));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(kEntryFile, map["uno.txt"].type);  // full listing again afterwards
    EXPECT_EQ(1, map["uno.txt"].size);
}

// Names that reach FTP commands cannot carry commands of their own.
TEST_F(FtpTransfer, CommandInjectionIsRefused) {
    write_file(on_server("d/victim"), "precious");
    write_file(on_server("d/target"), "target");
    const std::string data = "data";
    FtpSessionClass session("127.0.0.1", FtpPeer::kUser, FtpPeer::kPassword, ftp.peer.port());
    session.change_directory("d");
    const struct {
        const char* why;
        int32_t result;
    } cases[] = {
        {"temporary name", urllib_ftp_put_buffer(ftp.url("d/f"), data.data(), data.size(), true,
                                                 nullptr, "f.tmp\r\nDELE victim")},
        {"final name", urllib_ftp_put_buffer(ftp.url("d/f\r\nDELE victim"), data.data(),
                                             data.size(), true, nullptr, "f.tmp")},
        {"new name", urllib_ftp_rename(ftp.url("d/target"), "t2\r\nDELE victim", true, nullptr)},
        {"new name with NUL",
         urllib_ftp_rename(ftp.url("d/target"), std::string("t2\0x", 4), true, nullptr)},
        {"LF in the URL's name",
         urllib_ftp_delete(ftp.url("d/target\nDELE victim"), true, nullptr)},
        {"NUL in the URL's name", urllib_ftp_delete(ftp.url("d/") + "target%00x", true, nullptr)},
        {"session delete", session.delete_file("target\r\nDELE victim", true)},
        {"session rename", session.rename("target", "victim\rDELE victim", true)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kRequestFailed, c.result) << c.why;
    }
    EXPECT_EQ("precious", read_file(on_server("d/victim")));
    EXPECT_EQ("target", read_file(on_server("d/target")));
    EXPECT_TRUE(commands_of(ftp, {"DELE", "RNFR", "RNTO", "STOR"}).empty());
}

TEST_F(FtpTransfer, WrongPasswordFailsAndNoPasswordIsShown) {
    // Both transfers log to this recorder at level 1; the level is set back to 3 and the logger
    // removed before the checks, so later tests are unaffected.
    RecordingLogger logger;
    urllib_set_logger(&logger);
    urllib_set_log_level(1);
    // Contains ':' and '@', which change when escaped, so both the raw and the escaped forms are
    // searched for below.
    const std::string wrong = "Wr0ng:p@ss";
    FileMap map;
    EXPECT_EQ(kRequestFailed, urllib_ftp_list_map(ftp.url("d/", wrong.c_str()), &map, nullptr));
    EXPECT_EQ(CURLE_LOGIN_DENIED, urllib_last_error());
    // The error text of the failed login is copied now, before the next request runs.
    const std::string text = urllib_error_text();
    // A good transfer traces too.
    EXPECT_NE(kRequestFailed, urllib_ftp_list_map(ftp.url("d/"), &map, nullptr));
    urllib_set_log_level(3);
    urllib_set_logger(nullptr);

    EXPECT_FALSE(text.empty());
    // Neither the wrong nor the real password may appear, raw or escaped, in the error text or in
    // any logged line.
    for (const std::string& secret : {wrong, urllib_escape(wrong), std::string(FtpPeer::kPassword),
                                      urllib_escape(FtpPeer::kPassword)}) {
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
        EXPECT_FALSE(logger.any_line_contains(secret)) << secret;
    }
    // The logged URL names the user but carries no password, and the failed login logs libcurl's
    // code 67.
    EXPECT_TRUE(logger.any_line_contains("urllib: performing request ftp://tester@127.0.0.1:"));
    EXPECT_TRUE(logger.any_line_contains("urllib: curl_easy_perform() failed (67)"));
}

TEST(FtpStalledServer, StalledDownloadIsAborted) {
    FtpPeer ftp;
    ASSERT_TRUE(ftp.start({"--stall", "slow.bin"}));
    write_file(ftp.root() + "/slow.bin", payload(1000));
    // The server stalls on slow.bin, so the low-speed setting aborts the download with a timeout;
    // the setting is put back to 1, 60 afterwards.
    urllib_set_low_speed(1, 1);
    std::vector<char> buffer(2000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kRequestFailed, urllib_get_to_buffer(ftp.url("slow.bin"), buffer.data(),
                                                   buffer.size(), nullptr, true, nullptr));
    auto took = std::chrono::steady_clock::now() - start;
    urllib_set_low_speed(1, 60);
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, urllib_last_error());
    // The abort must take at least a second and come well before the 60 s bound.
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(60));
}

// libcurl reports a failure after the last byte: a download whose announced
// bytes all arrived has succeeded; one whose size was never announced, or an
// upload, has not.
TEST(FtpFailingServer, FailureAfterTheDataCountsOnlyForCompleteDownloads) {
    FtpPeer ftp;
    ASSERT_TRUE(ftp.start({"--fail-after", "sized.bin", "--fail-after-unsized", "unsized.bin"}));
    const std::string data = payload(50000);
    write_file(ftp.root() + "/sized.bin", data);
    write_file(ftp.root() + "/unsized.bin", data);
    std::vector<char> buffer(data.size());
    uint64_t count = 0;
    // sized.bin announced its size and all 50000 bytes arrived, so the late failure is ignored and
    // count holds the full size.
    EXPECT_NE(kRequestFailed, urllib_get_to_buffer(ftp.url("sized.bin"), buffer.data(),
                                                   buffer.size(), &count, true, nullptr));
    EXPECT_EQ(data.size(), count);
    EXPECT_EQ(kRequestFailed, urllib_get_to_buffer(ftp.url("unsized.bin"), buffer.data(),
                                                   buffer.size(), nullptr, true, nullptr));
    EXPECT_EQ(kRequestFailed,
              urllib_ftp_put_buffer(ftp.url("sized.bin"), data.data(), data.size(), true, nullptr));
    // All bytes arrived but one chunk could not be stored: never complete.
    std::vector<char> small(data.size() - 1);
    // small has 49999 bytes for the 50000 sent, so one chunk cannot be stored.
    EXPECT_EQ(kRequestFailed, urllib_get_to_buffer(ftp.url("sized.bin"), small.data(), small.size(),
                                                   nullptr, true, nullptr));
}

}  // namespace
