// Record-file uploads end to end: requests as the client hands them over,
// real FTP servers on 127.0.0.1 and 127.0.0.2, and a real API server with a
// test handler that receives the reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/OutReply.h"
#include "kpxapi/ReconResultsRequest.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "platform/Clock.h"
#include "src/KPXClient/HandlerReplyChannel.h"
#include "src/KPXClient/RecordFileName.h"
#include "src/KPXClient/RecordFileUploads.h"
#include "tests/KPXClient/support/ReconSample.h"
#include "tests/framework/LogFixture.h"
#include "tests/kpxapi/KPXAPIServerSupport.h"
#include "tests/kpxapi/WireBytes.h"
#include "tests/support/FtpServer.h"

namespace {

using KPXAPI::PUXDomainPair;
using KPXAPI::KPXClientIn::ReconResultsRequest;
using KPXAPI::KPXClientIn::SurplusRecordsRequest;
using testsupport::FtpServer;
namespace Out = KPXAPI::KPXClientOut;

// Bound in milliseconds for every wait here: a reply, an idle upload group, a shutdown, a marker.
constexpr int kWaitMs = 30000;

// A loopback TCP port: `silent` keeps a listener that never answers
// (connections wait in its backlog until close()); otherwise nothing
// listens there any more.
class LoopbackPort {
public:
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. A
    // silent port listens with a backlog of 16 but never accepts, so a client's connect completes
    // and then waits for an FTP greeting that never comes. Otherwise the socket is closed at once,
    // leaving a port nothing listens on, so a connect there is refused.
    explicit LoopbackPort(bool silent) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // a{} zeroes sin_port, and a zero port is what asks bind for a kernel-chosen one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        // sin_port is in network byte order; ntohs gives the number the FTP settings take.
        m_port = ntohs(a.sin_port);
        if (silent) {
            EXPECT_EQ(listen(m_fd, 16), 0);
        } else {
            close();
        }
    }
    ~LoopbackPort() { close(); }
    // Setting m_fd to -1 makes a second close, such as the destructor's after an explicit close(),
    // do nothing.
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// The current UTC second as YYYYMMDDhhmmss, the 14-digit form of the stamp in uploaded file names.
// Each field is zero-padded to a fixed width, so comparing two stamps as strings orders them as
// times, which one_file relies on.
std::string utc_stamp() {
    const platform::CalendarTime t = platform::Clock::utc(platform::Clock::wall_us() / 1000000);
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return text;
}

// Each test gets a fresh API server with handler H1 registered, a reply channel over that server,
// and a stamp taken before any upload starts.
class UploadTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        m_served.reset(new apitest::Served);
        m_handler = m_served->registered("H1");
        m_channel = std::make_shared<PLUV::HandlerReplyChannel>(m_served->server.get());
        // Taken last in SetUp, so any file the test causes carries a stamp no earlier than this.
        m_before = utc_stamp();
    }
    // The uploads shut down before the handler and the server go, so no upload thread sends a
    // reply through a channel whose server is deleted; the EXPECT fails if the threads are not
    // done within kWaitMs.
    void TearDown() override {
        if (m_uploads) {
            EXPECT_TRUE(m_uploads->shutdown(kWaitMs));
            m_uploads.reset();
        }
        m_handler.reset();
        m_served.reset();
        LogFixture::TearDown();
    }

    PLUV::RecordUploadSettings settings(const std::string& pr, const std::string& dr,
                                        std::uint16_t port) {
        PLUV::RecordUploadSettings s;
        s.server_name = "SRV";
        s.pr_host = pr;
        s.dr_host = dr;
        s.ftp_port = port;
        s.surplus_records_upload = "in/surplus";
        s.recon_results_records_upload = "recon";
        return s;
    }
    // Replaces any earlier uploads object, so looping tests get a fresh one each pass; the last
    // test sets the running and waiting bounds to 1 and 0.
    PLUV::RecordFileUploads& uploads(const PLUV::RecordUploadSettings& s,
                                     std::size_t max_running = 16, std::size_t max_waiting = 100) {
        m_uploads.reset(new PLUV::RecordFileUploads(s, m_channel, max_running, max_waiting));
        return *m_uploads;
    }
    static void serve_dirs(FtpServer& ftp) {
        std::filesystem::create_directories(ftp.path("in/surplus"));
        std::filesystem::create_directories(ftp.path("recon"));
    }

    // Builds the request as if decoded from a wire header of the current version carrying the
    // correlation id; the job id defaults to 17, the last field of every expected file name.
    static std::shared_ptr<SurplusRecordsRequest> surplus(std::int32_t correlation,
                                                          const std::string& service,
                                                          std::vector<PUXDomainPair> records,
                                                          std::int32_t job_id = 17) {
        const std::string header = kpxapi_test::WireBytes().header(
            KPXAPI::CURRENT_MSG_VER, KPXAPI::KPXClientIn::SURPLUS_RECORDS_REQ, correlation, true);
        auto request = std::make_shared<SurplusRecordsRequest>(KPXAPI::from_wire, header);
        request->m_service = service;
        request->m_surplus_records = std::move(records);
        request->m_KPX_job_id = job_id;
        return request;
    }

    // The next reply of the type that reaches the handler.
    std::shared_ptr<Out::Reply> reply(KPXAPI::t_msgtype type) {
        std::shared_ptr<Out::Message> message;
        EXPECT_EQ(m_handler->wait_for(type, &message, kWaitMs), apihandler::FrameLink::MESSAGE);
        return std::dynamic_pointer_cast<Out::Reply>(message);
    }
    // The replies of the type the handler has received by now: a marker is
    // sent behind them, and everything before it counted.
    int replies_so_far(KPXAPI::t_msgtype type) {
        // The marker is a registration reply with correlation -99 sent to H1 through the same
        // channel as the uploads' replies, so, delivered in order, every earlier reply arrives
        // first. Called after wait_idle, any second answer to a request shows up in the count.
        EXPECT_EQ(m_channel->send("H1", std::make_shared<Out::RegistrationReply>(-99)),
                  PLUV::HandlerReplyChannel::SENT);
        int count = 0;
        for (;;) {
            std::shared_ptr<Out::Message> message;
            if (m_handler->receive(&message, kWaitMs) != apihandler::FrameLink::MESSAGE) {
                ADD_FAILURE() << "the marker never came";
                return count;
            }
            // Only the marker ends the count; no request here uses correlation -99.
            if (message->m_msgtype == Out::REGISTRATION_REP && message->m_correlation_id == -99) {
                return count;
            }
            count += message->m_msgtype == type ? 1 : 0;
        }
    }

    // The one file in a served directory whose name matches; its name.
    std::string one_file(FtpServer& ftp, const std::string& dir, const std::string& pattern) {
        const std::vector<std::string> names = ftp.list(dir);
        EXPECT_EQ(names.size(), 1u) << "files in " << dir << ": " << testing::PrintToString(names);
        if (names.size() != 1) {
            return "";
        }
        std::smatch m;
        EXPECT_TRUE(std::regex_match(names[0], m, std::regex(pattern))) << names[0];
        // m holds more than one entry only when the pattern has a capture group and matched; that
        // group is the stamp, checked to lie between m_before and now.
        if (m.size() > 1) {
            // The UTC stamp lies between the test's start and now.
            EXPECT_GE(m[1].str(), m_before);
            EXPECT_LE(m[1].str(), utc_stamp());
        }
        return names[0];
    }

    // True when any captured log record's summary begins with summary_start; compare(0, n, s) == 0
    // is a prefix test, so callers can pass a URL cut before its stamp.
    bool logged(const std::string& summary_start) {
        for (const std::string& line : log_records()) {
            if (logtest::summary(line).compare(0, summary_start.size(), summary_start) == 0) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<apitest::Served> m_served;
    std::unique_ptr<apihandler::FakeHandler> m_handler;
    std::shared_ptr<PLUV::HandlerReplyChannel> m_channel;
    std::unique_ptr<PLUV::RecordFileUploads> m_uploads;
    std::string m_before;
};

// CRLF-ended header lines naming the file itself, service, server, live flag, handler, the host
// that received the copy and the job, then the records; with no records it is the header alone.
std::string surplus_file(const std::string& name, const std::string& host, const char* live,
                         const std::string& records) {
    return "! KPXClient SurplusRecords " + name +
           "\r\n! Service:SVC\r\n! Server:SRV\r\n! Live:" + live +
           "\r\n! Handler:H1\r\n! RemoteHost:" + host + "\r\n! KPX job:17\r\n" + records;
}

TEST_F(UploadTest, SurplusGoesToBothHostsAndIsAnsweredOnce) {
    FtpServer primary, dr;
    ASSERT_TRUE(FtpServer::start_pair(primary, dr));
    serve_dirs(primary);
    serve_dirs(dr);
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "127.0.0.2", primary.port()));

    // The last argument is the live flag: true gives "live" in the name and Live:TRUE in the
    // header.
    u.handle_surplus_records_request(*surplus(41, "SVC", {{"AB.C", 1}, {"X'&Y", 300}}), "H1", true);
    std::shared_ptr<Out::Reply> answer = reply(Out::SURPLUS_RECORDS_REP);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_correlation_id, 41);
    EXPECT_FALSE(answer->m_reply_expected);
    EXPECT_EQ(answer->m_result, 0);
    EXPECT_EQ(answer->m_resultString,
              "SurplusRecords file uploaded successfully Handler:H1 Service:SVC");
    // Waiting for idle lets the DR upload finish, so a second answer from it would already be
    // queued ahead of the marker.
    ASSERT_TRUE(u.wait_idle(kWaitMs));
    EXPECT_EQ(replies_so_far(Out::SURPLUS_RECORDS_REP), 0) << "the DR copy never answers";

    // Name fields: service, DEL, server, live or standby, handler, UTC stamp, a per-kind request
    // counter (1 for the first surplus request), job id.
    const std::string pattern = R"(SVC_DEL_SRV_live_H1_(\d{14})_1_17\.del)";
    for (FtpServer* ftp : {&primary, &dr}) {
        const std::string name = one_file(*ftp, "in/surplus", pattern);
        EXPECT_EQ(ftp->read("in/surplus/" + name),
                  surplus_file(name, ftp->host(), "TRUE", "AB.C 1\r\nX'&Y 300\r\n"));
        // Stored under a temporary name, then renamed: no reader sees half a file.
        const std::vector<std::string> commands = ftp->commands();
        auto has = [&](const std::string& line) {
            return std::find(commands.begin(), commands.end(), line) != commands.end();
        };
        EXPECT_TRUE(has("STOR " + name + ".tmp")) << testing::PrintToString(commands);
        EXPECT_TRUE(has("RNFR " + name + ".tmp"));
        EXPECT_TRUE(has("RNTO " + name));
        EXPECT_FALSE(has("STOR " + name));
    }
    // The counter counts requests, not uploads: one request sent to two hosts counts once.
    EXPECT_EQ(u.surplus_request_count(), 1u);
}

TEST_F(UploadTest, ReconGoesToBothHostsWithTheirOwnRemoteHostAndIsAnsweredOnce) {
    FtpServer primary, dr;
    ASSERT_TRUE(FtpServer::start_pair(primary, dr));
    serve_dirs(primary);
    serve_dirs(dr);
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "127.0.0.2", primary.port()));

    // Live false: the name says standby and the header Live:FALSE.
    u.handle_recon_results_request(uploadtest::recon_sample(52), "H1", false);
    std::shared_ptr<Out::Reply> answer = reply(Out::RECON_RESULTS_REP);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_correlation_id, 52);
    EXPECT_EQ(answer->m_result, 0);
    EXPECT_EQ(answer->m_resultString,
              "ReconResultsRecords file uploaded successfully Handler:H1 Service:SVC");
    ASSERT_TRUE(u.wait_idle(kWaitMs));
    EXPECT_EQ(replies_so_far(Out::RECON_RESULTS_REP), 0);

    for (FtpServer* ftp : {&primary, &dr}) {
        const std::string name =
            one_file(*ftp, "recon", R"(SVC_ReconResults_SRV_standby_H1_(\d{14})_1_17\.xml)");
        EXPECT_EQ(ftp->read("recon/" + name),
                  uploadtest::recon_sample_file(name, "SRV", "FALSE", ftp->host()));
    }
}

TEST_F(UploadTest, NoDrHostMeansOneUpload) {
    for (const char* none : {"0.0.0.0", ""}) {
        SCOPED_TRACE(std::string("DR host '") + none + "'");
        FtpServer primary;
        ASSERT_TRUE(primary.start());
        serve_dirs(primary);
        PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", none, primary.port()));
        u.handle_surplus_records_request(*surplus(1, "SVC", {}), "H1", false);
        ASSERT_NE(reply(Out::SURPLUS_RECORDS_REP), nullptr);
        u.handle_recon_results_request(ReconResultsRequest(2, {}, {}, {}, "SVC", 17), "H1", false);
        ASSERT_NE(reply(Out::RECON_RESULTS_REP), nullptr);
        ASSERT_TRUE(u.wait_idle(kWaitMs));
        const std::string name =
            one_file(primary, "in/surplus", R"(SVC_DEL_SRV_standby_H1_(\d{14})_1_17\.del)");
        EXPECT_EQ(primary.read("in/surplus/" + name), surplus_file(name, "127.0.0.1", "FALSE", ""))
            << "an empty list gives the header alone";
        EXPECT_EQ(primary.list("recon").size(), 1u);
        // The surplus answer was already taken by reply(), so zero means no second one came.
        EXPECT_EQ(replies_so_far(Out::SURPLUS_RECORDS_REP), 0);
    }
}

TEST_F(UploadTest, CountersAreSeparateAndNameRequestsOfOneSecondApart) {
    FtpServer primary;
    ASSERT_TRUE(primary.start());
    serve_dirs(primary);
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "0.0.0.0", primary.port()));
    u.handle_surplus_records_request(*surplus(1, "SVC", {{"A", 1}}), "H1", true);
    u.handle_surplus_records_request(*surplus(2, "SVC", {{"B", 2}}), "H1", true);
    u.handle_recon_results_request(ReconResultsRequest(3, {}, {}, {}, "SVC", 17), "H1", true);
    ASSERT_TRUE(u.wait_idle(kWaitMs));
    EXPECT_EQ(u.surplus_request_count(), 2u);
    EXPECT_EQ(u.recon_request_count(), 1u);

    // Uploads run side by side, so the list order is not fixed; the counters are sorted before
    // comparing.
    const std::vector<std::string> surplus_names = primary.list("in/surplus");
    ASSERT_EQ(surplus_names.size(), 2u);
    std::vector<std::string> counters;
    for (const std::string& name : surplus_names) {
        std::smatch m;
        ASSERT_TRUE(
            std::regex_match(name, m, std::regex(R"(SVC_DEL_SRV_live_H1_\d{14}_(\d)_17\.del)")));
        counters.push_back(m[1]);
    }
    std::sort(counters.begin(), counters.end());
    EXPECT_EQ(counters, (std::vector<std::string>{"1", "2"}));
    // The recon counter starts at 1 on its own despite the two surplus requests before it.
    one_file(primary, "recon", R"(SVC_ReconResults_SRV_live_H1_(\d{14})_1_17\.xml)");
    // No reply was taken in this test, so both surplus answers are still queued ahead of the
    // marker.
    EXPECT_EQ(replies_so_far(Out::SURPLUS_RECORDS_REP), 2);
}

TEST_F(UploadTest, NamesFromHandlersNeverLeaveTheUploadDirectory) {
    FtpServer primary;
    ASSERT_TRUE(primary.start());
    serve_dirs(primary);
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "0.0.0.0", primary.port()));
    // The odd handler name is registered so the answer to it can be delivered.
    auto odd_handler = m_served->registered("../H");
    u.handle_surplus_records_request(*surplus(1, "../../x/y\\z", {{"A", 1}}), "../H", false);
    std::shared_ptr<Out::Message> answer;
    ASSERT_EQ(odd_handler->wait_for(Out::SURPLUS_RECORDS_REP, &answer, kWaitMs),
              apihandler::FrameLink::MESSAGE);
    ASSERT_TRUE(u.wait_idle(kWaitMs));
    // Nothing was created outside the configured upload directories.
    EXPECT_EQ(primary.list(""), (std::vector<std::string>{"in", "recon"}));
    EXPECT_EQ(primary.list("in"), std::vector<std::string>{"surplus"});
    // In the name "../../x/y\z" became "____x_y_z" and "../H" became "__H", so no separator or
    // ".." reaches the FTP path.
    const std::string name =
        one_file(primary, "in/surplus", R"(____x_y_z_DEL_SRV_standby___H_(\d{14})_1_17\.del)");
    const std::string text = primary.read("in/surplus/" + name);
    EXPECT_NE(text.find("! Service:../../x/y\\z\r\n"), std::string::npos)
        << "inside the file the names stay as received";
    EXPECT_NE(text.find("! Handler:../H\r\n"), std::string::npos);
}

TEST_F(UploadTest, FailuresAreReportedInTheReply) {
    FtpServer primary;
    ASSERT_TRUE(primary.start());
    serve_dirs(primary);
    // Connects to this port are refused, so a primary configured on it is unreachable.
    LoopbackPort closed(false);

    struct Case {
        const char* what;
        bool reachable;
        bool failure_flag;
        const char* text;
    };
    // The failure flag decides the text: a flagged request reports processing failed whether or
    // not the upload worked, an unflagged one reports upload failed only when it did not; all
    // three answer with result 1.
    const std::vector<Case> cases = {
        {"unreachable host", false, false,
         "SurplusRecords file upload failed. Handler:H1 Service:SVC"},
        {"list not read whole, still uploaded", true, true,
         "SurplusRecords request processing failed. Handler:H1 Service:SVC"},
        {"both", false, true, "SurplusRecords request processing failed. Handler:H1 Service:SVC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint16_t port = c.reachable ? primary.port() : closed.port();
        PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "0.0.0.0", port));
        auto request = surplus(77, "SVC", {{"A", 1}});
        request->m_failure = c.failure_flag;
        u.handle_surplus_records_request(*request, "H1", false);
        std::shared_ptr<Out::Reply> answer = reply(Out::SURPLUS_RECORDS_REP);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_result, 1);
        EXPECT_EQ(answer->m_resultString, c.text);
        ASSERT_TRUE(u.wait_idle(kWaitMs));
        // Only a failed upload attempt logs its URL; the expected text is cut before the stamp.
        if (!c.reachable) {
            EXPECT_TRUE(logged("WRN_90220: Failed to upload to ftp://127.0.0.1:" +
                               std::to_string(port) + "/in/surplus/SVC_DEL_SRV_standby_H1_"));
        }
    }
    // Of the three cases only the reachable one could write, so one file here means the flagged
    // request was uploaded.
    EXPECT_EQ(primary.list("in/surplus").size(), 1u) << "a flagged request is still uploaded";

    // The recon texts.
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "0.0.0.0", closed.port()));
    u.handle_recon_results_request(ReconResultsRequest(5, {}, {}, {}, "SVC", 17), "H1", false);
    std::shared_ptr<Out::Reply> answer = reply(Out::RECON_RESULTS_REP);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_result, 1);
    EXPECT_EQ(answer->m_resultString,
              "ReconResultsRecords file upload failed. Handler:H1 Service:SVC");
}

TEST_F(UploadTest, AHandlerGoneBeforeTheReplyIsLoggedAndTheFileStays) {
    FtpServer primary;
    ASSERT_TRUE(primary.start());
    serve_dirs(primary);
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "0.0.0.0", primary.port()));
    // Handler GONE never registered, so its reply cannot be delivered.
    u.handle_surplus_records_request(*surplus(-5, "SVC", {{"A", 1}}), "GONE", false);
    ASSERT_TRUE(u.wait_idle(kWaitMs));
    // The correlation -5 is logged as an unsigned 32-bit number: -5 + 4294967296 = 4294967291.
    EXPECT_TRUE(logged("WRN_90223: Handler not connected for jobid:4294967291"));
    EXPECT_EQ(primary.list("in/surplus").size(), 1u);
}

TEST_F(UploadTest, RequestsBeyondTheBoundAreAnsweredAtOnceAndShutdownStopsLateReplies) {
    LoopbackPort silent(true);
    // One running slot and no queue: the first request takes the slot and blocks in the silent
    // listener's backlog, so the second has nowhere to go and is answered with a failure at once.
    PLUV::RecordFileUploads& u = uploads(settings("127.0.0.1", "0.0.0.0", silent.port()), 1, 0);
    // The first upload waits for a greeting that never comes.
    u.handle_surplus_records_request(*surplus(1, "SVC", {{"A", 1}}), "H1", false);
    u.handle_surplus_records_request(*surplus(2, "SVC2", {{"B", 2}}), "H1", false);
    std::shared_ptr<Out::Reply> answer = reply(Out::SURPLUS_RECORDS_REP);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_correlation_id, 2);
    EXPECT_EQ(answer->m_result, 1);
    EXPECT_EQ(answer->m_resultString, "SurplusRecords file upload failed. Handler:H1 Service:SVC2");
    EXPECT_TRUE(logged("WRN_90220: Too many record-file uploads waiting"));

    // Shutdown: the reply channel goes first, so the held upload, once it
    // fails, answers nobody; the API server can then go.
    EXPECT_FALSE(u.shutdown(0));
    m_served->server.reset();
    // Closing the listener ends the held connection, so the first upload fails and its thread can
    // finish.
    silent.close();
    EXPECT_TRUE(u.shutdown(kWaitMs));
    // Its failure reply found no channel and is logged with correlation 1 as the job id.
    EXPECT_TRUE(logged("WRN_90223: Handler not connected for jobid:1"));
}

}  // namespace
