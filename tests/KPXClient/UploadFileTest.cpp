// Record file names and contents, built in memory.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/KPXClient/PutReconResultsRecordsThread.h"
#include "src/KPXClient/PutSurplusRecordsThread.h"
#include "src/KPXClient/RecordFileName.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::PUXDomainLastUpdateDate;
using KPXAPI::PUXDomainPair;
using PLUV::RecordFileJob;

// Only the date and time fields are set; every other CalendarTime field keeps its default.
platform::CalendarTime at(int year, int month, int day, int hour, int minute, int second) {
    platform::CalendarTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// The parts are prefix, server, "live" or "standby", handler, a yyyyMMddHHmmss stamp, counter and
// job id. The extension keeps its own dot. A job id of -1 is written as unsigned, 2^32 - 1 =
// 4294967295.
TEST(UploadFileName, PartsInOrderWithUtcStampCounterAndUnsignedJobId) {
    struct Case {
        std::string prefix;
        bool live;
        std::uint32_t counter;
        std::int32_t job_id;
        std::string extension;
        platform::CalendarTime time;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"SVC_DEL", true, 3, 17, ".del", at(2014, 3, 2, 12, 4, 9),
         "SVC_DEL_SRV_live_H1_20140302120409_3_17.del"},
        {"SVC_ReconResults", false, 5, 17, ".xml", at(2014, 3, 2, 12, 4, 9),
         "SVC_ReconResults_SRV_standby_H1_20140302120409_5_17.xml"},
        {"S_DEL", false, 0, -1, ".del", at(2031, 12, 31, 23, 59, 59),
         "S_DEL_SRV_standby_H1_20311231235959_0_4294967295.del"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLUV::make_record_file_name(c.prefix, "SRV", c.live, "H1", c.counter, c.job_id,
                                              c.extension, c.time),
                  c.expected);
    }
}

// Slashes, backslashes, control bytes, DEL and NUL each become '_'. Each ".." pair becomes one
// '_': "../../etc" splits into "..", "/", "..", "/", "etc", which gives "____etc". In "..." only
// the first two dots are replaced, giving "_.".
TEST(UploadFileName, NamePartsCannotLeaveTheDirectoryOrHoldControls) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.name-1", "plain.name-1"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"..", "_"},
        {"../../etc", "____etc"},
        {"...", "_."},
        {"x\r\ny", "x__y"},
        {std::string("t\tz\x7f", 4), "t_z_"},
        {std::string("n\0n", 3), "n_n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PLUV::file_name_part(c.first), c.second) << c.first;
    }
}

// The threads log through the process's log manager.
class UploadFileContent : public logtest::LogFixture {};

// Each value here appears word for word in the expected headers and URLs below.
RecordFileJob job() {
    RecordFileJob j;
    j.server_name = "SRV";
    j.handler = "H1";
    j.host = "10.1.2.3";
    j.service = "SVC";
    j.job_id = 17;
    j.live = true;
    return j;
}

// Deleted by hand: these threads are never started.
template <class Thread>
std::string compose(Thread* thread, const std::string& name) {
    // compose is called on a thread that is never run, so the text is built without any upload.
    std::string text = thread->compose(name);
    delete thread;
    return text;
}

TEST_F(UploadFileContent, SurplusFileHeaderThenOneLinePerRecord) {
    const std::string header =
        "! KPXClient SurplusRecords F.del\r\n"
        "! Service:SVC\r\n"
        "! Server:SRV\r\n"
        "! Live:TRUE\r\n"
        "! Handler:H1\r\n"
        "! RemoteHost:10.1.2.3\r\n"
        "! KPX job:17\r\n";
    // Header lines end in CR LF and follow a fixed order: file name, service, server, live flag,
    // handler, remote host, job.
    EXPECT_EQ(compose(new PLUV::PutSurplusRecordsThread(job(), {}), "F.del"), header)
        << "an empty list gives the seven header lines alone";
    EXPECT_EQ(
        compose(new PLUV::PutSurplusRecordsThread(job(), {{"A.B", 1}, {"C'&D", 65535}}), "F.del"),
        header + "A.B 1\r\nC'&D 65535\r\n");

    RecordFileJob standby = job();
    standby.live = false;
    standby.job_id = -2;
    const std::string text = compose(new PLUV::PutSurplusRecordsThread(standby, {}), "F.del");
    EXPECT_NE(text.find("! Live:FALSE\r\n"), std::string::npos);
    // The negative job id -2 is written as unsigned: 2^32 - 2 = 4294967294.
    EXPECT_NE(text.find("! KPX job:4294967294\r\n"), std::string::npos);
}

TEST_F(UploadFileContent, SurplusValuesCannotAddLines) {
    RecordFileJob j = job();
    j.service = "S\r\nV";
    j.handler = "H\n1";
    const std::string text =
        compose(new PLUV::PutSurplusRecordsThread(j, {{"P\r\n! Injected", 2}}), "F.del");
    // CR and LF are each replaced by '_', so "S\r\nV" becomes "S__V" and the injected text stays
    // inside its record line.
    EXPECT_NE(text.find("! Service:S__V\r\n"), std::string::npos);
    EXPECT_NE(text.find("! Handler:H_1\r\n"), std::string::npos);
    EXPECT_NE(text.find("P__! Injected 2\r\n"), std::string::npos);
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    // The seven header lines plus the one record line give 8 CR LF pairs; any newline left in a
    // value would add to this count.
    EXPECT_EQ(lines, 8u);
    // Only the first line feed is checked: it must be the one that follows the first CR.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "no bare line feed";
}

TEST_F(UploadFileContent, UrlHasTheEscapedDirectoryThenTheWholeNameAsOneSegment) {
    struct Case {
        std::string path;
        std::uint16_t port;
        std::string name;
        std::string url;
    };
    // An empty path leaves only the host. Leading and trailing slashes are trimmed. Port 21 is
    // left out and any other port follows a colon. Spaces become %20 and '%' becomes %25. A '/'
    // inside the name becomes %2F, while slashes in the path stay.
    const std::vector<Case> cases = {
        {"", 21, "F.del", "ftp://10.1.2.3/F.del"},
        {"in/surplus", 21, "F.del", "ftp://10.1.2.3/in/surplus/F.del"},
        {"/in/surplus/", 2121, "F.del", "ftp://10.1.2.3:2121/in/surplus/F.del"},
        {"my dir", 21, "a b%c.del", "ftp://10.1.2.3/my%20dir/a%20b%25c.del"},
        {"in", 21, "x/y.del", "ftp://10.1.2.3/in/x%2Fy.del"},
    };
    for (const Case& c : cases) {
        RecordFileJob j = job();
        j.upload_path = c.path;
        j.port = c.port;
        auto* thread = new PLUV::PutSurplusRecordsThread(j, {});
        EXPECT_EQ(thread->make_url(c.name), c.url) << c.path;
        delete thread;
    }
}

// The declaration and opening root tag, with attributes taken from job() and the remote name
// "F.xml"; every Recon file starts with these two lines.
const char kReconRoot[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<KPXClient_ReconResultsRecords RemoteFileName=\"F.xml\" Service=\"SVC\" Server=\"SRV\" "
    "Live=\"TRUE\" Handler=\"H1\" RemoteHost=\"10.1.2.3\" KPX_Job_ID=\"17\">\r\n";

TEST_F(UploadFileContent, ReconFileListsInOrderBetweenRootTags) {
    // Empty lists leave only the declaration, the opening tag and the closing tag.
    EXPECT_EQ(compose(new PLUV::PutReconResultsRecordsThread(job(), {}, {}, {}), "F.xml"),
              std::string(kReconRoot) + "</KPXClient_ReconResultsRecords>\r\n")
        << "three empty lists give three lines";

    PUXDomainLastUpdateDate inactive;
    inactive.m_pux = "I";
    inactive.m_domain = 4;
    inactive.m_lastup_date_date = "0000-00-00";
    // Dropped records come first, then created ones in list order, then inactive ones. Only
    // inactive records carry a lastactive date.
    EXPECT_EQ(compose(new PLUV::PutReconResultsRecordsThread(job(), {{"D", 1}},
                                                             {{"C", 2}, {"E", 3}}, {inactive}),
                      "F.xml"),
              std::string(kReconRoot) +
                  "<instrument pux='D' domain='1' type='Dropped' />\r\n"
                  "<instrument pux='C' domain='2' type='Created' />\r\n"
                  "<instrument pux='E' domain='3' type='Created' />\r\n"
                  "<instrument pux='I' domain='4' type='Inactive' lastactive='0000-00-00' />\r\n"
                  "</KPXClient_ReconResultsRecords>\r\n");
}

TEST_F(UploadFileContent, ReconValuesAreEscapedAndStayOnTheirLines) {
    RecordFileJob j = job();
    j.service = "S\"<&>";
    j.handler = "O'H";
    PUXDomainLastUpdateDate inactive;
    inactive.m_pux = "x";
    inactive.m_lastup_date_date = "2021'<";
    const std::string text = compose(
        new PLUV::PutReconResultsRecordsThread(j, {{"A'B&C", 1}}, {{"L1\r\nL2", 2}}, {inactive}),
        "F.xml");
    // Double-quoted root attributes escape '"', '<', '&', '>' and '\'' as entities.
    EXPECT_NE(text.find(" Service=\"S&quot;&lt;&amp;&gt;\" Server=\"SRV\" Live=\"TRUE\" "
                        "Handler=\"O&apos;H\" "),
              std::string::npos);
    EXPECT_NE(text.find("<instrument pux='A&apos;B&amp;C' domain='1' type='Dropped' />\r\n"),
              std::string::npos);
    // CR and LF become the character references &#13; and &#10;, so the value cannot break its
    // instrument line.
    EXPECT_NE(text.find("<instrument pux='L1&#13;&#10;L2' domain='2' type='Created' />\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("lastactive='2021&apos;&lt;' />\r\n"), std::string::npos);
}

}  // namespace
