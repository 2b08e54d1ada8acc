// Record-file uploads through the whole program: a handler on the API port
// sends surplus-records and recon-results messages, the files arrive on the
// primary (127.0.0.1) and DR (127.0.0.2) FTP servers, and the handler gets
// one answer per message.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/OutReply.h"
#include "kpxapi/ReconResultsRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tests/KPXClient/support/ReconSample.h"
#include "tests/KPXClient/support/RecordHandler.h"
#include "tests/kpxapi/WireBytes.h"
#include "tests/support/FtpServer.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using KPXAPI::PUXDomainPair;
using testsupport::FtpServer;
namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

constexpr int kWaitMs = 30000;

class UploadProgramTest : public ProgramFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(FtpServer::start_pair(m_primary, m_dr));
        for (FtpServer* ftp : {&m_primary, &m_dr}) {
            std::filesystem::create_directories(ftp->path("in/surplus"));
            std::filesystem::create_directories(ftp->path("recon"));
        }
        m_settings["kpxclient.ws.dr_ip"] = "127.0.0.2";
        m_settings["kpxclient.ftp_port"] = std::to_string(m_primary.port());
        m_settings["kpxclient.surplus_records_upload"] = "in/surplus";
        m_settings["kpxclient.recon_results_records_upload"] = "recon";
        ASSERT_NO_FATAL_FAILURE(start_serving());
        ASSERT_TRUE(m_link.connect(m_api_port, kStart));
    }

    apihandler::FakeHandler& handler() { return m_link.fake(); }

    // Registers the handler in the mode given (LIVE names its files "live").
    void register_as(KPXAPI::t_state state) {
        In::RegistrationRequest registration(5);
        registration.m_handler = handler().name();
        registration.m_service = {"SVC"};
        registration.m_state = state;
        ASSERT_TRUE(handler().send(registration));
    }

    bool send_surplus(std::int32_t correlation, const std::string& service,
                      std::vector<PUXDomainPair> records) {
        const std::string header = kpxapi_test::WireBytes().header(
            KPXAPI::CURRENT_MSG_VER, In::SURPLUS_RECORDS_REQ, correlation, true);
        In::SurplusRecordsRequest request(KPXAPI::from_wire, header);
        request.m_service = service;
        request.m_surplus_records = std::move(records);
        request.m_KPX_job_id = 17;
        return handler().send(request);
    }

    // Receives until the reply of the type arrives; `others` counts the
    // replies of the type `other` received on the way.
    std::shared_ptr<Out::Reply> reply(KPXAPI::t_msgtype type, KPXAPI::t_msgtype other = 0,
                                      int* others = nullptr) {
        for (;;) {
            std::shared_ptr<Out::Message> message;
            if (handler().receive(&message, kWaitMs) != apihandler::FrameLink::MESSAGE) {
                ADD_FAILURE() << "no reply of type " << type;
                return nullptr;
            }
            if (message->m_msgtype == type) {
                return std::dynamic_pointer_cast<Out::Reply>(message);
            }
            if (others != nullptr && message->m_msgtype == other) {
                ++*others;
            }
        }
    }

    // The complete files (no temporary name) of a served directory once it
    // holds `count` of them, polled within a bounded wait: the DR copy sends
    // no answer to wait for.
    static std::vector<std::string> wait_files(FtpServer& ftp, const std::string& dir,
                                               std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            std::vector<std::string> names = ftp.list(dir);
            const bool partial = std::any_of(names.begin(), names.end(), [](const std::string& n) {
                return n.find(".tmp") != std::string::npos;
            });
            if ((names.size() == count && !partial) || std::chrono::steady_clock::now() >= end) {
                EXPECT_EQ(names.size(), count) << dir << ": " << testing::PrintToString(names);
                return names;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    static std::string wait_file(FtpServer& ftp, const std::string& dir) {
        const std::vector<std::string> names = wait_files(ftp, dir, 1);
        return names.size() == 1 ? names[0] : std::string();
    }

    FtpServer m_primary;
    FtpServer m_dr;
    RecordHandler m_link{"H1"};
};

TEST_F(UploadProgramTest, SurplusAndReconFilesReachBothHostsWithOneAnswerEach) {
    register_as(KPXAPI::STATE_LIVE);
    ASSERT_TRUE(send_surplus(41, "SVC", {{"AB.C", 1}, {"X'&Y", 300}}));
    std::shared_ptr<Out::Reply> answer = reply(Out::SURPLUS_RECORDS_REP);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_correlation_id, 41);
    EXPECT_EQ(answer->m_result, 0);
    EXPECT_EQ(answer->m_resultString,
              "SurplusRecords file uploaded successfully Handler:H1 Service:SVC");
    for (FtpServer* ftp : {&m_primary, &m_dr}) {
        const std::string name = wait_file(*ftp, "in/surplus");
        EXPECT_TRUE(
            std::regex_match(name, std::regex(R"(SVC_DEL_TESTKPX_live_H1_\d{14}_1_17\.del)")))
            << name;
        EXPECT_EQ(ftp->read("in/surplus/" + name),
                  "! KPXClient SurplusRecords " + name +
                      "\r\n! Service:SVC\r\n! Server:TESTKPX\r\n! Live:TRUE\r\n! Handler:H1\r\n! "
                      "RemoteHost:" +
                      ftp->host() + "\r\n! KPX job:17\r\nAB.C 1\r\nX'&Y 300\r\n");
    }

    // A recon with "'", "&" and CR LF in its PUXs; the surplus message was
    // answered once (no second surplus answer comes before this one).
    In::ReconResultsRequest recon = uploadtest::recon_sample(52);
    ASSERT_TRUE(handler().send(recon));
    int surplus_answers = 0;
    answer = reply(Out::RECON_RESULTS_REP, Out::SURPLUS_RECORDS_REP, &surplus_answers);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(surplus_answers, 0);
    EXPECT_EQ(answer->m_correlation_id, 52);
    EXPECT_EQ(answer->m_result, 0);
    EXPECT_EQ(answer->m_resultString,
              "ReconResultsRecords file uploaded successfully Handler:H1 Service:SVC");
    for (FtpServer* ftp : {&m_primary, &m_dr}) {
        const std::string name = wait_file(*ftp, "recon");
        EXPECT_TRUE(std::regex_match(
            name, std::regex(R"(SVC_ReconResults_TESTKPX_live_H1_\d{14}_1_17\.xml)")))
            << name;
        EXPECT_EQ(ftp->read("recon/" + name),
                  uploadtest::recon_sample_file(name, "TESTKPX", "TRUE", ftp->host()));
    }

    // A service name with "/" and "..": the file stays in its directory.
    ASSERT_TRUE(send_surplus(43, "../../x/y", {{"Z", 3}}));
    int recon_answers = 0;
    answer = reply(Out::SURPLUS_RECORDS_REP, Out::RECON_RESULTS_REP, &recon_answers);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(recon_answers, 0);
    EXPECT_EQ(answer->m_result, 0);
    for (FtpServer* ftp : {&m_primary, &m_dr}) {
        const std::vector<std::string> names = wait_files(*ftp, "in/surplus", 2);
        EXPECT_EQ(std::count_if(
                      names.begin(), names.end(),
                      [](const std::string& name) {
                          return std::regex_match(
                              name, std::regex(R"(____x_y_DEL_TESTKPX_live_H1_\d{14}_2_17\.del)"));
                      }),
                  1)
            << testing::PrintToString(names);
        EXPECT_EQ(ftp->list(""), (std::vector<std::string>{"in", "recon"}));
    }
}

// A handler that never registered counts as not live. With the primary host
// unreachable the answer reports the failure; the DR copy still arrives.
TEST_F(UploadProgramTest, AnUnreachablePrimaryIsAnsweredAsAFailure) {
    const std::uint16_t port = m_primary.port();
    m_primary.stop();
    ASSERT_TRUE(send_surplus(7, "SVC", {}));
    std::shared_ptr<Out::Reply> answer = reply(Out::SURPLUS_RECORDS_REP);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_correlation_id, 7);
    EXPECT_EQ(answer->m_result, 1);
    EXPECT_EQ(answer->m_resultString, "SurplusRecords file upload failed. Handler:H1 Service:SVC");
    EXPECT_TRUE(m_run.wait_for_log("Failed to upload to ftp://127.0.0.1:" + std::to_string(port) +
                                       "/in/surplus/SVC_DEL_TESTKPX_standby_H1_",
                                   kReply))
        << m_run.log_text();
    const std::string name = wait_file(m_dr, "in/surplus");
    EXPECT_TRUE(
        std::regex_match(name, std::regex(R"(SVC_DEL_TESTKPX_standby_H1_\d{14}_1_17\.del)")))
        << name;
}

}  // namespace
