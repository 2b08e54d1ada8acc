// The field-list checker against a real FTP server, and the dictionary
// reload that follows it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/FieldTypePoolManager.h"
#include "kpxapi/FieldPrototypes.h"
#include "src/KPXClient/CheckFieldListThread.h"
#include "src/KPXClient/FieldListUpdater.h"
#include "src/KPXClient/FileTimeStamp.h"
#include "tests/framework/LogFixture.h"
#include "tests/support/FtpServer.h"

namespace {

using testsupport::FtpServer;

constexpr int kWaitMs = 30000;
const char kPassword[] = "field-list-s3cret";
// The old and new lists differ in acronyms only where the reload tests look: field 1 is OLDNAME or
// NEWNAME, field 100 is PRIV or PRIVNEW, and EXTRA exists only in the new main list, so `known()`
// shows which dictionary is in use.
const char kOldMain[] = "OLDNAME 1 INT32\nSHARED 2 INT32\n";
const char kNewMain[] = "NEWNAME 1 INT32\nSHARED 2 INT32\nEXTRA 3 FLOAT64\n";
const char kOldPrivate[] = "PRIV 100 INT32\n";
const char kNewPrivate[] = "PRIVNEW 100 INT32\n";

// ASSERT_TRUE inside a void helper returns from this helper only, not from the calling test; the
// path is printed with the failure.
void set_mtime(const std::string& path, std::int64_t seconds) {
    ASSERT_TRUE(FtpServer::set_time(path, seconds)) << path;
}

// Whole seconds since the epoch, the base for every remote and local modification time set below.
std::int64_t now_seconds() {
    return static_cast<std::int64_t>(time(nullptr));
}

// Each test gets a local download directory under the log fixture's directory and an empty "lists"
// directory at the FTP root; the remote sources in `settings()` are relative to that root.
class FieldListCheckTest : public logtest::LogFixture {
protected:
    // LogFixture::SetUp must run first because it provides `dir_`.
    void SetUp() override {
        LogFixture::SetUp();
        m_local = dir_ + "/local";
        std::filesystem::create_directory(m_local);
        std::filesystem::create_directory(m_ftp.path("lists"));
    }
    // The field-type pools and the global field cache are cleared so that a dictionary loaded by
    // one test is never seen by the next.
    void TearDown() override {
        QOR_NAMESPACE::FieldTypePoolManager::clean_up();
        KPXAPI::clear_global_field_cache();
        LogFixture::TearDown();
    }

    // Extra server options come after the login options, for example `--listing` to serve a fixed
    // directory listing.
    bool start_ftp(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> options = {"--user", "Anonymous", "--password", kPassword};
        options.insert(options.end(), extra.begin(), extra.end());
        return m_ftp.start(options);
    }

    // The port is read from the running server, so `start_ftp()` must succeed before this is
    // called; `dr_host` is a second loopback address that `NoHostMeansNoCheck` expects never to be
    // contacted.
    PLUV::FieldListSettings settings() const {
        PLUV::FieldListSettings s;
        s.znqb_field_list_source = "lists/main.fl";
        s.private_field_list_source = "lists/private.fl";
        s.znqb_field_list = local("main.fl");
        s.private_field_list = local("private.fl");
        s.pr_host = "127.0.0.1";
        s.dr_host = "127.0.0.2";
        s.ftp_port = m_ftp.port();
        s.ftp_password = kPassword;
        return s;
    }
    std::string local(const std::string& name) const { return m_local + "/" + name; }

    // Remote and local copies of one list with their times.
    void remote(const std::string& name, const std::string& text, std::int64_t mtime) {
        // The file is written first and its time set after, since writing would move the time to
        // now; the times decide which copy counts as newer.
        m_ftp.write("lists/" + name, text);
        set_mtime(m_ftp.path("lists/" + name), mtime);
    }
    void local_file(const std::string& name, const std::string& text, std::int64_t mtime) {
        // Same as `remote()`, for the local copy that a download may replace.
        FtpServer::write_file(local(name), text);
        set_mtime(local(name), mtime);
    }

    // One check run on the test's thread.
    void check_now(const PLUV::FieldListSettings& s,
                   const std::shared_ptr<PLUV::FieldListFlags>& flags) {
        // Runs one check synchronously for the primary host only, without the updater's thread;
        // `flags->changed` records whether any list was taken.
        PLUV::CheckFieldListThread* checker = new PLUV::CheckFieldListThread(s, flags);
        checker->check_field_lists(s.pr_host);
        delete checker;
    }

    // Counts log records whose summary starts with `summary_start`: `compare` returns 0 on a
    // prefix match and the bool adds as 0 or 1. Callers take the count before a run so that only
    // the difference is tested.
    int logged(const std::string& summary_start) {
        int n = 0;
        for (const std::string& line : log_records()) {
            n += logtest::summary(line).compare(0, summary_start.size(), summary_start) == 0;
        }
        return n;
    }

    FtpServer m_ftp;
    std::string m_local;
};

TEST(FieldListCheckTime, LocalTimesToTheMinuteAndStrictOrder) {
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/f";
    FtpServer::write_file(file, "12345");
    // 2014-03-02 12:04:59 UTC.
    set_mtime(file, 1393761899);
    PLUV::FileTimeStamp stamp;
    // 1393761899 is 12:04:59, and the stamp keeps minute 4, so the 59 seconds are dropped rather
    // than rounded up.
    ASSERT_TRUE(PLUV::get_file_time(file, stamp));
    EXPECT_EQ(stamp.year, 2014);
    EXPECT_EQ(stamp.month, 3);
    EXPECT_EQ(stamp.day, 2);
    EXPECT_EQ(stamp.hour, 12);
    EXPECT_EQ(stamp.minute, 4);
    // The size is the byte count of "12345".
    EXPECT_EQ(PLUV::get_file_size(file), 5u);

    // A missing file gives false for its time and 0 for its size.
    EXPECT_FALSE(PLUV::get_file_time(dir.path() + "/missing", stamp));
    EXPECT_EQ(PLUV::get_file_size(dir.path() + "/missing"), 0u);
    EXPECT_FALSE(PLUV::get_file_time(dir.path(), stamp)) << "a directory has no file time";

    // Builds a stamp from plain ints, narrowing to the stamp's field widths.
    auto ts = [](int y, int mo, int d, int h, int mi) {
        PLUV::FileTimeStamp t;
        t.year = static_cast<std::uint16_t>(y);
        t.month = static_cast<std::uint8_t>(mo);
        t.day = static_cast<std::uint8_t>(d);
        t.hour = static_cast<std::uint8_t>(h);
        t.minute = static_cast<std::uint8_t>(mi);
        return t;
    };
    struct Case {
        PLUV::FileTimeStamp a, b;
        bool earlier;
    };
    // Equal stamps are not earlier, so `is_earlier` is strict; the other cases cross year, month,
    // day and hour boundaries in both directions, which only a field-by-field comparison from the
    // year down gets right.
    const std::vector<Case> cases = {
        {ts(2014, 3, 2, 12, 4), ts(2014, 3, 2, 12, 4), false},
        {ts(2014, 3, 2, 12, 4), ts(2014, 3, 2, 12, 5), true},
        {ts(2013, 12, 31, 23, 59), ts(2014, 1, 1, 0, 0), true},
        {ts(2014, 2, 28, 23, 59), ts(2014, 3, 1, 0, 0), true},
        {ts(2014, 3, 2, 13, 0), ts(2014, 3, 2, 12, 59), false},
        {ts(2015, 1, 1, 0, 0), ts(2014, 12, 31, 23, 59), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLUV::is_earlier(c.a, c.b), c.earlier);
    }
}

// Which remote copies replace the local one. A recent remote time is listed
// without a year ("Mar 02 12:04"), an older one with a year and no time
// ("Jun 15  2020").
TEST_F(FieldListCheckTest, OnlyANewerRemoteCopyOfAnExistingLocalFileIsTaken) {
    ASSERT_TRUE(start_ftp());
    // For example, now = 1700003725 gives 1700000125, rounded down to 1700000100, so `minute + 5`
    // and `minute + 50` fall in the same minute.
    const std::int64_t minute = (now_seconds() - 3600) / 60 * 60;  // an hour ago, :00
    // Old enough to be listed with a year and no time of day, so only its date can be compared.
    const std::int64_t june_2020 = 1592217000;                     // 2020-06-15 10:30 UTC
    enum Local { FILE_AT, MISSING, DIRECTORY };
    struct Case {
        const char* what;
        std::int64_t remote_time;
        Local local;
        std::int64_t local_time;
        bool taken;
    };
    // "same minute, seconds apart" is not taken because the listing time has minute resolution;
    // the case with a local copy from later on 2020-06-15 is not taken because the remote listing
    // gives only that date.
    const std::vector<Case> cases = {
        {"newer, listed without a year", minute, FILE_AT, minute - 86400, true},
        {"same minute, seconds apart", minute + 50, FILE_AT, minute + 5, false},
        {"local newer", minute, FILE_AT, minute + 120, false},
        {"newer, listed with a year", june_2020, FILE_AT, 1546300800 /* 2019-01-01 */, true},
        {"listed with a year, local later that day", june_2020, FILE_AT,
         1592222400 /* 2020-06-15 12:00 */, false},
        {"no local file", minute, MISSING, 0, false},
        {"a directory of the local name", minute, DIRECTORY, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left, file or directory.
        std::filesystem::remove_all(local("main.fl"));
        remote("main.fl", kNewMain, c.remote_time);
        if (c.local == FILE_AT) {
            local_file("main.fl", kOldMain, c.local_time);
        } else if (c.local == DIRECTORY) {
            std::filesystem::create_directory(local("main.fl"));
        }
        // The count before this run, so that only this run's update is tested.
        const int updates = logged("INFO: Updated Field list from 127.0.0.1");
        auto flags = std::make_shared<PLUV::FieldListFlags>();
        check_now(settings(), flags);
        EXPECT_EQ(flags->changed.load(), c.taken);
        EXPECT_EQ(logged("INFO: Updated Field list from 127.0.0.1"), updates + (c.taken ? 1 : 0));
        if (c.local == FILE_AT) {
            EXPECT_EQ(FtpServer::read_file(local("main.fl")), c.taken ? kNewMain : kOldMain);
        } else if (c.local == MISSING) {
            // A download never creates a missing local file.
            EXPECT_FALSE(std::filesystem::exists(local("main.fl"))) << "never created";
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(local("main.fl")));
        }
    }
    // The login: the fixed anonymous user with the configured password.
    const std::vector<std::string> commands = m_ftp.commands();
    // The server's record of received commands, used to check the login user.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "USER Anonymous"), commands.end());
    EXPECT_EQ(log_text().find(kPassword), std::string::npos) << "the password is never logged";
}

// Listing entries that must not be taken, whatever their dates say: the
// server's listing is replaced by the test's.
TEST_F(FieldListCheckTest, OnlyAPlainFileOfTheListedSizeIsTaken) {
    // The server answers listings with this file's contents, which each case rewrites.
    const std::string listing = m_ftp.scratch("listing");
    ASSERT_TRUE(start_ftp({"--listing", listing}));
    // The listed size must equal the byte count actually downloaded for the file to be taken.
    const std::string size = std::to_string(std::string(kNewMain).size());
    struct Case {
        const char* what;
        std::string line;
        bool taken;
    };
    // Every entry is dated 2030, later than any local time, so the date alone would always favour
    // the remote copy; only the entry's type, size and exact name decide. "Main.fl" shows that the
    // name match is case-sensitive.
    const std::vector<Case> cases = {
        {"plain file of the right size", "-rw-r--r--   1 o g " + size + " Jun 15  2030 main.fl",
         true},
        {"size differs from the download", "-rw-r--r--   1 o g 999 Jun 15  2030 main.fl", false},
        {"size 0", "-rw-r--r--   1 o g 0 Jun 15  2030 main.fl", false},
        {"a directory", "drwxr-xr-x   2 o g 4096 Jun 15  2030 main.fl", false},
        {"a link", "lrwxrwxrwx   1 o g 7 Jun 15  2030 main.fl -> other", false},
        {"another name only", "-rw-r--r--   1 o g " + size + " Jun 15  2030 Main.fl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer::write_file(listing, c.line + "\r\n");
        m_ftp.write("lists/main.fl", kNewMain);
        // Dated 2019-01-01, older than the listed 2030.
        local_file("main.fl", kOldMain, 1546300800);
        auto flags = std::make_shared<PLUV::FieldListFlags>();
        check_now(settings(), flags);
        EXPECT_EQ(flags->changed.load(), c.taken);
        EXPECT_EQ(FtpServer::read_file(local("main.fl")), c.taken ? kNewMain : kOldMain);
    }
}

TEST_F(FieldListCheckTest, ADownloadedListThatDoesNotLoadNeverReplacesTheLocalOne) {
    ASSERT_TRUE(start_ftp());
    // Ten minutes ago at a whole minute, with the local copy a day older, so the remote copy is
    // newer by date.
    const std::int64_t t = now_seconds() / 60 * 60 - 600;
    // The remote content is newer but is not a field list, so the test expects it to be refused,
    // with one warning logged.
    remote("main.fl", "NOT A FIELD LIST\n", t);
    local_file("main.fl", kOldMain, t - 86400);
    auto flags = std::make_shared<PLUV::FieldListFlags>();
    check_now(settings(), flags);
    EXPECT_FALSE(flags->changed.load());
    EXPECT_EQ(FtpServer::read_file(local("main.fl")), kOldMain);
    EXPECT_EQ(logged("WRN_0: Field list from 127.0.0.1 not taken, it does not load: "), 1);
}

TEST_F(FieldListCheckTest, NoHostMeansNoCheck) {
    ASSERT_TRUE(start_ftp());
    PLUV::FieldListSettings s = settings();
    s.pr_host = "0.0.0.0";
    PLUV::FieldListUpdater updater(s);
    updater.check_field_list();
    // `wait_idle` returns true once the updater is idle within the bound.
    ASSERT_TRUE(updater.wait_idle(kWaitMs));
    EXPECT_TRUE(updater.idle());
    EXPECT_FALSE(updater.changed());
    EXPECT_TRUE(m_ftp.commands().empty()) << "the DR host is never used either";
}

TEST_F(FieldListCheckTest, NothingStartsUnlessBothSourcesAreSet) {
    ASSERT_TRUE(start_ftp());
    // Pass 0 clears the main list's source and pass 1 the private one; either alone stops every
    // check and reload.
    for (int empty = 0; empty < 2; ++empty) {
        PLUV::FieldListSettings s = settings();
        (empty == 0 ? s.znqb_field_list_source : s.private_field_list_source).clear();
        PLUV::FieldListUpdater updater(s);
        updater.check_field_list();
        EXPECT_TRUE(updater.idle());
        // With no check run there is no change, so the reload reports false.
        EXPECT_TRUE(updater.wait_idle(kWaitMs));
        EXPECT_FALSE(updater.reload_field_list());
    }
    EXPECT_TRUE(m_ftp.commands().empty());
}

// Both local lists are a day older than the remote ones, and the dictionary in use is loaded from
// the old local lists before each test.
class FieldListReloadTest : public FieldListCheckTest {
protected:
    void SetUp() override {
        FieldListCheckTest::SetUp();
        ASSERT_TRUE(start_ftp());
        const std::int64_t t = now_seconds() / 60 * 60 - 600;
        local_file("main.fl", kOldMain, t - 86400);
        local_file("private.fl", kOldPrivate, t - 86400);
        remote("main.fl", kNewMain, t);
        remote("private.fl", kNewPrivate, t);
        KPXAPI::reload_field_dictionary(local("main.fl"), local("private.fl"));
        // Proves the old dictionary is in use before any check.
        ASSERT_NE(KPXAPI::get_global_field_by_acronym("OLDNAME"), nullptr);
    }
    // True when the global dictionary currently in use has the acronym.
    static bool known(const char* acronym) {
        return KPXAPI::get_global_field_by_acronym(acronym) != nullptr;
    }
};

TEST_F(FieldListReloadTest, BothListsReplacedThenOneReloadShowsTheNewNames) {
    // Unlike `check_now()`, the updater runs the check on its own thread, so every check is
    // followed by `wait_idle`.
    PLUV::FieldListUpdater updater(settings());
    EXPECT_FALSE(updater.reload_field_list()) << "nothing changed yet";
    updater.check_field_list();
    ASSERT_TRUE(updater.wait_idle(kWaitMs));
    EXPECT_TRUE(updater.idle());
    EXPECT_TRUE(updater.changed());
    // Two updates: the main list and the private list.
    EXPECT_EQ(logged("INFO: Updated Field list from 127.0.0.1"), 2);
    // The files on disk are replaced, but the global dictionary stays the old one until
    // `reload_field_list()`.
    EXPECT_TRUE(known("OLDNAME")) << "the dictionary in use is untouched until the reload";

    // The reload consumes the change, so `changed()` is false after it.
    EXPECT_TRUE(updater.reload_field_list());
    EXPECT_FALSE(updater.changed());
    EXPECT_EQ(logged("INFO: field list change detected, reload field list started"), 1);
    EXPECT_EQ(logged("INFO: field list change detected, reload field list complete"), 1);
    EXPECT_FALSE(known("OLDNAME"));
    EXPECT_FALSE(known("PRIV"));
    EXPECT_TRUE(known("NEWNAME"));
    EXPECT_TRUE(known("EXTRA"));
    EXPECT_TRUE(known("PRIVNEW"));
    // The renamed field keeps its number 1.
    EXPECT_EQ(KPXAPI::get_global_field_by_acronym("NEWNAME")->field_number, 1);
    EXPECT_FALSE(updater.reload_field_list()) << "one reload per change";

    // Nothing newer remains: the next check takes nothing.
    updater.check_field_list();
    // The local lists now match the remote ones, so nothing is newer and `changed()` stays false.
    ASSERT_TRUE(updater.wait_idle(kWaitMs));
    EXPECT_FALSE(updater.changed());
    EXPECT_EQ(log_text().find(kPassword), std::string::npos);
}

// The check and reload timers of one period expire together, the check
// first: were a check started each time, the reload would never find the
// checker idle and the new list would never be used.
TEST_F(FieldListReloadTest, AChangeWaitingForItsReloadHoldsTheNextCheck) {
    PLUV::FieldListUpdater updater(settings());
    updater.check_field_list();
    ASSERT_TRUE(updater.wait_idle(kWaitMs));
    ASSERT_TRUE(updater.changed());
    // A snapshot of the command count, used to prove that the held check sent nothing.
    const std::size_t commands = m_ftp.commands().size();

    // While a change waits for its reload, this call starts nothing, so the updater stays idle.
    updater.check_field_list();
    EXPECT_TRUE(updater.idle()) << "a check started while the change waits for its reload";
    EXPECT_TRUE(updater.reload_field_list());
    EXPECT_TRUE(known("NEWNAME"));
    // No FTP command was sent between the first check and the reload.
    EXPECT_EQ(m_ftp.commands().size(), commands);

    updater.check_field_list();  // checks resume once the change is taken
    ASSERT_TRUE(updater.wait_idle(kWaitMs));
    EXPECT_GT(m_ftp.commands().size(), commands);
}

TEST_F(FieldListReloadTest, AReloadOfAListThatDoesNotLoadKeepsTheDictionaryInUse) {
    PLUV::FieldListUpdater updater(settings());
    updater.check_field_list();
    ASSERT_TRUE(updater.wait_idle(kWaitMs));
    ASSERT_TRUE(updater.changed());
    // The private list is damaged after it was taken and before the reload.
    FtpServer::write_file(local("private.fl"), "BROKEN\n");  // spoilt after the download

    // The reload fails and drops the change, so the old dictionary remains and there is no retry.
    EXPECT_FALSE(updater.reload_field_list());
    EXPECT_TRUE(known("OLDNAME")) << "the old dictionary stays";
    EXPECT_FALSE(known("NEWNAME"));
    EXPECT_EQ(logged("WRN_0: field list reload failed, the loaded field list stays: "), 1);
    EXPECT_FALSE(updater.changed()) << "not retried until the next change";
}

TEST_F(FieldListCheckTest, ShutdownWaitsForARunningCheckAndRefusesNewOnes) {
    // A host whose FTP server never greets: the check hangs until it goes.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, read back with `getsockname`. The socket listens
    // but never accepts, so the client's connection completes in the backlog and no greeting ever
    // comes.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    PLUV::FieldListSettings s = settings();
    // The checker is pointed at the silent listener instead of the FTP server.
    s.ftp_port = ntohs(a.sin_port);
    // The local copy is old, so any download would replace it; its unchanged content at the end
    // shows that no download happened.
    local_file("main.fl", kOldMain, 1546300800);

    PLUV::FieldListUpdater updater(s);
    updater.check_field_list();
    // The check hangs on the greeting, so the updater is busy.
    EXPECT_FALSE(updater.idle());
    updater.check_field_list();  // still running: nothing new starts
    EXPECT_FALSE(updater.reload_field_list());
    // With a zero bound, shutdown cannot wait for the hung check and reports false.
    EXPECT_FALSE(updater.shutdown(0));
    // Closing the listener lets the hung check end, so the next shutdown can succeed.
    close(fd);
    EXPECT_TRUE(updater.shutdown(kWaitMs));
    EXPECT_TRUE(updater.idle());
    // After shutdown, a new check request starts nothing.
    updater.check_field_list();
    EXPECT_TRUE(updater.idle()) << "no check after shutdown";
    EXPECT_EQ(FtpServer::read_file(local("main.fl")), kOldMain);
}

}  // namespace
