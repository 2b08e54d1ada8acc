// Vehicle-maintenance and OTFC notifications end to end: a test handler
// sends them to the program, which posts them to a fake primary web service
// and answers the handler when asked; texts that would break the markup
// are read back with pugixml. QDT (curl) has a handler's cached
// notifications posted again.
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "kpxapi/NoticeRequest.h"
#include "kpxapi/OutReply.h"
#include "kpxapi/RegistrationRequest.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/PostedXml.h"
#include "tests/KPXClient/support/RegistrationFixture.h"
#include "tests/KPXClient/support/SilentPeer.h"
#include "tests/kpxapi/WireBytes.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using KPXAPI::KPXClientOut::Reply;
namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

const char* const kDetails = "ProcessFileMaintenance/FileMaintenance/Details";

class VehicleMaintProgramTest : public RegistrationFixture {
protected:
    void SetUp() override {
        RegistrationFixture::SetUp();
        // Notifications are answered "succeeded" only once the primary
        // accepted them: it answers every post; the DR still holds.
        if (m_primary) {
            answer_everything(*m_primary);
        }
        httptest::load_dictionary();
    }
    void TearDown() override { httptest::unload_dictionary(); }

    // 200 OK for every post; a registration gets the primary's acceptance.
    static void answer_everything(httppeer::FakeWebService& service) {
        service.set_answerer([](const httppeer::Request& request) {
            const auto action = request.headers.find("SOAPAction");
            if (action == request.headers.end() || action->second != "RegisterHeadend") {
                return httppeer::Answer{httppeer::FakeWebService::response(200, "OK", {}, ""),
                                        false};
            }
            const std::string body =
                "<?xml version=\"1.0\"?><soap:Envelope "
                "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                "<RegisterHeadendResponse><job_id>" +
                job_id(request) +
                "</job_id><category>PR</category><executionstatus>true</executionstatus>"
                "</RegisterHeadendResponse></soap:Body></soap:Envelope>";
            return httppeer::Answer{
                httppeer::FakeWebService::response(
                    200, "OK",
                    {{"Content-Type", "text/xml"}, {"SOAPAction", "RegisterHeadendResponse"}},
                    body),
                false};
        });
    }

    bool send_vmn(std::int32_t correlation_id, std::int32_t job_id, const std::string& text,
                  bool answer_wanted) {
        In::VehicleMaintenanceNotificationRequest request(correlation_id, text, "S1", job_id);
        request.m_reply_expected = answer_wanted;
        return m_handler.send(request);
    }
    bool send_vmn2(std::int32_t correlation_id, bool answer_wanted,
                   const KPXAPI::t_dbe_global_field_vector& fields = {}) {
        In::VehicleMaintenanceNotification2Request request(correlation_id, fields, "S2", 0);
        request.m_vmtarget = KPXAPI::VM_TARGET_KPX;
        request.m_vmtype = KPXAPI::VM_TYPE_CLOSING_RUN_NOTIFICATION;
        request.m_reply_expected = answer_wanted;
        return m_handler.send(request);
    }

    // The answer of the type; null (after a failure) when none came.
    std::shared_ptr<Out::Message> answer_of(KPXAPI::t_msgtype type) { return next(type); }

    static void expect_answer(const std::shared_ptr<Out::Message>& message, std::int32_t id,
                              const std::string& text,
                              std::int32_t result = KPXAPI::RESULT_SUCCESS) {
        const auto* reply = dynamic_cast<const Reply*>(message.get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->m_correlation_id, id);
        EXPECT_EQ(reply->m_result, result);
        EXPECT_EQ(reply->m_resultString, text);
    }

    // Occurrences of text in the program's log.
    std::size_t log_count(const std::string& text) {
        const std::string log = m_run.log_text();
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }
    // Waits (bounded, polling the log) until text occurs at least n times.
    bool wait_for_count(const std::string& text, std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + kReply;
        while (log_count(text) < n) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A state enquiry of the category; NOBODY is not connected, so the
    // enquiry itself fails at once.
    void enquire(const char* category) {
        const qdt::Reply reply = soap_post(
            "StateEnquiry", qdt::envelope("<id>s1</id>", std::string("<StateEnquiry "
                                                                     "handler=\"NOBODY\" id=\"3\" "
                                                                     "category=\"") +
                                                             category + "\"/>"));
        EXPECT_EQ(reply.status, 500) << reply.body;
    }

    // The result of the next vehicle-maintenance answer, which must be the
    // one for job; -1 when none came.
    std::int32_t result_for(std::int32_t job) {
        const auto answer = answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP);
        const auto* reply = dynamic_cast<const Reply*>(answer.get());
        if (reply == nullptr) {
            return -1;
        }
        EXPECT_EQ(reply->m_correlation_id, job);
        return reply->m_result;
    }

    // A registration under another name is refused at once; its answer tells
    // that the program has taken in everything sent before it.
    void wait_dispatched() {
        KPXAPI::KPXClientIn::RegistrationRequest registration(99);
        registration.m_handler = "SOMEONE";
        registration.m_service = {"SVC"};
        registration.m_reply_expected = true;
        ASSERT_TRUE(m_handler.send(registration));
        ASSERT_NE(next(KPXAPI::KPXClientOut::REGISTRATION_REP), nullptr);
    }

    // Notifications against a web service whose connects never complete,
    // then the stop: every vehicle-maintenance notification is answered
    // once, "failed", before the handler is disconnected, and every OTFC one
    // logged, on its own line or counted in its kind's line.
    void stop_during_an_outage(const std::function<void()>& stop_program) {
        m_primary.reset();
        SilentPeer silent("127.0.0.1", m_port);
        ASSERT_TRUE(silent.ready());
        // More than the session's send buffer takes: the rest stays queued.
        constexpr int kEach = 1000;
        std::set<std::int32_t> asked;
        for (std::int32_t i = 0; i < kEach; ++i) {
            ASSERT_TRUE(send_vmn(10000 + i, 10000 + i, "at stop", true));
            asked.insert(10000 + i);
            In::OTFCRequest otfc(20000 + i, "at stop");
            ASSERT_TRUE(m_handler.send(otfc));
        }
        ASSERT_NO_FATAL_FAILURE(wait_dispatched());
        stop_program();
        for (int i = 0; i < kEach; ++i) {
            const auto answer = answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP);
            const auto* reply = dynamic_cast<const Reply*>(answer.get());
            ASSERT_NE(reply, nullptr) << i << " answered of " << kEach << "\n" << m_run.log_text();
            EXPECT_EQ(reply->m_result, KPXAPI::RESULT_FAILED);
            EXPECT_EQ(asked.erase(reply->m_correlation_id), 1u) << reply->m_correlation_id;
        }
        EXPECT_EQ(m_run.wait_exit(kShutdown), 0) << m_run.log_text();
        // Each OTFC notification: a line of its own, or counted in its kind's
        // line at stop.
        const std::string log = m_run.log_text();
        std::size_t otfc = log_count("Notification OTFC of handler HANDLER1 not ");
        const std::regex counted(
            "([0-9]+) OTFC notifications of handler HANDLER1 not posted: the "
            "server is stopping");
        std::size_t lines = 0;
        for (auto match = std::sregex_iterator(log.begin(), log.end(), counted);
             match != std::sregex_iterator(); ++match) {
            otfc += std::stoul((*match)[1].str());
            ++lines;
        }
        EXPECT_EQ(otfc, static_cast<std::size_t>(kEach)) << log;
        EXPECT_GE(lines, 1u) << log;
        EXPECT_EQ(log_count(" Vehicle_Maintenance_Notification notifications of handler HANDLER1 "
                            "not posted: the server is stopping"),
                  lines);
    }

    // QDT asking for the handler's cached notifications again.
    qdt::Reply send_notifications(const std::string& handler) {
        return soap_post("RPCInvoke",
                         qdt::envelope("<id>n1</id>", "<Invoke handler=\"" + handler +
                                                          "\" job=\"1\" "
                                                          "target=\"NotificationManager\" "
                                                          "method=\"SendNotifications\"/>"));
    }

    // The answer to it: the plain operation result.
    static std::string operation_result(const std::string& handler) {
        return std::string(qdt::kReplyHead) + "<soap:Header><id>n1</id><hostname>TESTKPX" +
               "</hostname><handler>" + handler +
               "</handler><version>1</version></soap:Header><soap:Body><OperationResult/>" +
               "</soap:Body></soap:Envelope>";
    }

    // An OTFC notification, which is never cached: once it reaches the web
    // service, everything the program had queued before it has been posted.
    httppeer::Request mark(const std::string& text, std::size_t index) {
        In::OTFCRequest otfc(99, text);
        EXPECT_TRUE(m_handler.send(otfc));
        const httppeer::Request posted = request(*m_primary, index);
        EXPECT_EQ(posted.headers.at("SOAPAction"), "OTFC") << posted.body;
        EXPECT_EQ(details_of(posted), text);
        return posted;
    }

    using Clock = std::chrono::steady_clock;
    // Vehicle-maintenance notifications sent (from when their wait counts)
    // and how long after that each was answered "failed".
    struct Failures {
        std::map<std::int32_t, Clock::time_point> sent;
        std::map<std::int32_t, Clock::duration> failed_after;
    };
    // Takes the vehicle-maintenance answer that comes within wait, if any:
    // "failed", once, for a notification sent.
    void take_failed(Clock::duration wait, Failures& failures) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
        std::shared_ptr<Out::Message> message;
        if (m_handler.receive(&message, ms < 1 ? 1 : static_cast<int>(ms)) !=
                apihandler::FrameLink::MESSAGE ||
            message->m_msgtype != Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP) {
            return;
        }
        const auto& reply = dynamic_cast<const Reply&>(*message);
        const auto at = failures.sent.find(reply.m_correlation_id);
        ASSERT_NE(at, failures.sent.end()) << "answered early: " << reply.m_correlation_id;
        EXPECT_EQ(reply.m_result, KPXAPI::RESULT_FAILED) << reply.m_correlation_id;
        EXPECT_TRUE(
            failures.failed_after.emplace(reply.m_correlation_id, Clock::now() - at->second).second)
            << "answered twice: " << reply.m_correlation_id;
    }

    static std::string details_of(const httppeer::Request& posted) {
        pugi::xml_document doc;
        if (!doc.load_string(posted.body.c_str())) {
            ADD_FAILURE() << "not XML: " << posted.body;
            return std::string();
        }
        return httptest::element_text(httptest::body_element(doc, kDetails));
    }
};

TEST_F(VehicleMaintProgramTest, NotificationsArePostedAndAnsweredWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string tricky = "level < 3 ]]> & <b>";

    ASSERT_TRUE(send_vmn(31, 131, tricky, true));
    const httppeer::Request first = request(*m_primary, 0);
    EXPECT_EQ(first.path, "/KPX/HttpServer");
    EXPECT_EQ(first.headers.at("SOAPAction"), "Vehicle_Maintenance_Notification");
    EXPECT_EQ(details_of(first), tricky);
    EXPECT_NE(first.body.find("<HandlerName>HANDLER1</HandlerName>"), std::string::npos);
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 131,
                  "VehicleMaintenanceNotification request processing succeeded. "
                  "Handler:HANDLER1 Service:S1");

    // Without an answer wanted: posted, not answered (the next answer the
    // handler gets is the second version's).
    ASSERT_TRUE(send_vmn(32, 132, "quiet", false));
    EXPECT_EQ(details_of(request(*m_primary, 1)), "quiet");

    ASSERT_TRUE(send_vmn2(33, true));
    const httppeer::Request second = request(*m_primary, 2);
    EXPECT_EQ(second.headers.at("SOAPAction"), "Vehicle_Maintenance_Notification");
    EXPECT_NE(second.body.find("<FileMaintenance><Target>2</Target><Type>1</Type><HostName>"
                               "TESTKPX</HostName>"),
              std::string::npos)
        << second.body;
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION2_REP), 33,
                  "VehicleMaintenanceNotification2 request processing succeeded. "
                  "Handler:HANDLER1 Service:S2");
    ASSERT_TRUE(send_vmn2(34, false));
    request(*m_primary, 3);

    // OTFC: posted as given, never answered.
    In::OTFCRequest otfc(35, tricky);
    ASSERT_TRUE(m_handler.send(otfc));
    const httppeer::Request notice = request(*m_primary, 4);
    EXPECT_EQ(notice.headers.at("SOAPAction"), "OTFC");
    EXPECT_EQ(details_of(notice), tricky);

    // Nothing went to the DR service.
    EXPECT_EQ(m_dr->requests().size(), 0u);
    shut_down();
}

// The primary stops and comes back on its port. A notification posted into
// the lost session is answered "failed" and logged (the session took the
// bytes, the web service never had them); a registration made meanwhile is
// posted again by the registration timer and completed by the restarted
// service; later notifications reach it. The outgoing session never holds
// the service's port (a connect that reaches itself is refused).
TEST_F(VehicleMaintProgramTest, WebServiceStoppedAndRestartedOnItsPort) {
    m_settings["kpxclient.client_registration_timeout"] = "500";
    m_settings["kpxclient.client_registration_timer_interval"] = "500";
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string failed_text =
        "VehicleMaintenanceNotification request processing failed. Handler:HANDLER1 Service:S1";
    const std::string succeeded_text =
        "VehicleMaintenanceNotification request processing succeeded. Handler:HANDLER1 Service:S1";

    ASSERT_TRUE(send_vmn(41, 141, "before", true));
    EXPECT_EQ(details_of(request(*m_primary, 0)), "before");
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 141, succeeded_text);

    m_primary.reset();
    ASSERT_TRUE(send_vmn(42, 142, "while down", true));
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 142, failed_text,
                  KPXAPI::RESULT_FAILED);
    EXPECT_TRUE(
        wait_for_count("Notification Vehicle_Maintenance_Notification of handler HANDLER1 "
                       "not delivered: the web service did not accept it",
                       1))
        << m_run.log_text();

    // A registration while the primary is down: the DR has it, the
    // primary's connect failed.
    // A connect fails at once (ERR_10518) or when it completes (ERR_90201).
    const auto connects_failed = [this] {
        return log_count("Server connection failed") + log_count("Error connecting to Host");
    };
    const std::size_t failed_before = connects_failed();
    KPXAPI::KPXClientIn::RegistrationRequest registration(43);
    registration.m_handler = "HANDLER1";
    registration.m_service = {"SVC"};
    registration.m_reply_expected = true;
    ASSERT_TRUE(m_handler.send(registration));
    const httppeer::Request to_dr = request(*m_dr, 0);
    const auto end = std::chrono::steady_clock::now() + kReply;
    while (connects_failed() <= failed_before && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(connects_failed(), failed_before) << m_run.log_text();

    m_primary.reset(new httppeer::FakeWebService("127.0.0.1", m_port));
    ASSERT_EQ(m_primary->port(), m_port) << "the service's port is held";
    answer_everything(*m_primary);

    // The re-post reaches the restarted primary, whose answer completes it.
    const httppeer::Request reposted = request(*m_primary, 0);
    EXPECT_EQ(reposted.headers.at("SOAPAction"), "RegisterHeadend");
    EXPECT_EQ(job_id(reposted), job_id(to_dr));
    const std::shared_ptr<Out::Message> registered = next(KPXAPI::KPXClientOut::REGISTRATION_REP);
    const auto* reply = dynamic_cast<const Reply*>(registered.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->m_correlation_id, 43);
    EXPECT_EQ(reply->m_result, KPXAPI::RESULT_SUCCESS) << reply->m_resultString;

    ASSERT_TRUE(send_vmn(44, 144, "after", true));
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 144, succeeded_text);
    EXPECT_EQ(details_of(request(*m_primary, 1)), "after");
    EXPECT_EQ(log_count("connected to itself"), 0u) << m_run.log_text();
    shut_down();
}

// The web-service alarm: raised by the failed connects of an outage, kept
// through a DR state enquiry and through a PR one while the primary is still
// away, cleared once (CLR_90201) by the PR enquiry that finds it back.
TEST_F(VehicleMaintProgramTest, TheWebServiceAlarmClearsOnceAfterItsReturn) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string cleared = "Server connection recovered";
    ASSERT_TRUE(send_vmn(61, 161, "before", true));
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 161,
                  "VehicleMaintenanceNotification request processing succeeded. "
                  "Handler:HANDLER1 Service:S1");

    const std::string session_ended =
        "changing to : DISCONNECTED on 127.0.0.1, " + std::to_string(m_port);
    const std::size_t ended = log_count(session_ended);
    m_primary.reset();
    // Until the program has seen its session end, a notification still goes
    // into it (and fails there, with no connect to fail): wait for the end.
    ASSERT_TRUE(wait_for_count(session_ended, ended + 1)) << m_run.log_text();
    ASSERT_TRUE(send_vmn(62, 162, "while down", true));
    EXPECT_EQ(
        dynamic_cast<const Reply&>(*answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP)).m_result,
        KPXAPI::RESULT_FAILED);
    // The session connects again (and fails) only when it had written the
    // notification before it saw the service go, and a write may wait up to
    // 15 ms for more; otherwise the next notification's connect fails.
    ASSERT_TRUE(send_vmn(62, 163, "still down", true));
    EXPECT_EQ(
        dynamic_cast<const Reply&>(*answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP)).m_result,
        KPXAPI::RESULT_FAILED);
    ASSERT_TRUE(wait_for_count("ERR_90201", 1)) << m_run.log_text();
    enquire("DR");
    // The PR enquiry tries the primary, which is still away.
    const std::size_t failed = log_count("ERR_90201");
    enquire("PR");
    ASSERT_TRUE(wait_for_count("ERR_90201", failed + 1)) << m_run.log_text();
    EXPECT_EQ(log_count(cleared), 0u) << m_run.log_text();

    m_primary.reset(new httppeer::FakeWebService("127.0.0.1", m_port));
    ASSERT_EQ(m_primary->port(), m_port) << "the service's port is held";
    answer_everything(*m_primary);
    // Notifications reach it again once the second after the last failed
    // connect has passed; those before are answered "failed" at once.
    std::int32_t job = 170;
    bool succeeded = false;
    const auto end = std::chrono::steady_clock::now() + kStart;
    while (!succeeded && std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(send_vmn(63, ++job, "back", true));
        const auto answer = answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP);
        ASSERT_NE(answer, nullptr);
        succeeded = dynamic_cast<const Reply&>(*answer).m_result == KPXAPI::RESULT_SUCCESS;
    }
    ASSERT_TRUE(succeeded) << m_run.log_text();
    EXPECT_EQ(log_count(cleared), 0u) << m_run.log_text();
    enquire("PR");
    ASSERT_TRUE(wait_for_count("CLR_90201", 1)) << m_run.log_text();
    enquire("PR");
    enquire("DR");
    EXPECT_EQ(log_count(cleared), 1u) << m_run.log_text();
    EXPECT_EQ(log_count("CLR_90201"), 1u) << m_run.log_text();
    shut_down();
}

// QDT's web service goes silent: a connect to it neither completes nor
// fails. It counts as failed after the bound (3 s, under the fixture's 30 s
// inactivity time-out) however many notifications are written into the
// connecting session meanwhile: ERR_90201, each vehicle-maintenance
// notification answered "failed" once, each OTFC one logged; the connect is
// tried again after the retry time; once the service answers, later
// notifications reach it and a PR enquiry clears the alarm.
TEST_F(VehicleMaintProgramTest, AConnectThatNeverCompletesFailsWithinTheBound) {
    ASSERT_NO_FATAL_FAILURE(serve());
    m_primary.reset();
    auto silent = std::make_unique<SilentPeer>("127.0.0.1", m_port);
    ASSERT_TRUE(silent->ready());
    const std::string timed_out = "Server connection failed: 127.0.0.1:" + std::to_string(m_port) +
                                  ", not connected within 3000 ms";
    // Far short of the inactivity time-out, and far beyond the bound, so
    // that no stall of a loaded machine reaches it.
    const auto within = std::chrono::seconds(12);
    const auto began = std::chrono::steady_clock::now();
    std::set<std::int32_t> asked;
    constexpr int kEach = 25;
    for (std::int32_t i = 0; i < kEach; ++i) {
        ASSERT_TRUE(send_vmn(300 + i, 300 + i, "silent", true));
        asked.insert(300 + i);
        In::OTFCRequest otfc(400 + i, "silent");
        ASSERT_TRUE(m_handler.send(otfc));
    }
    while (log_count(timed_out) == 0 && std::chrono::steady_clock::now() - began < within) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(log_count(timed_out), 1u) << m_run.log_text();
    for (int i = 0; i < kEach; ++i) {
        const auto answer = answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP);
        const auto* reply = dynamic_cast<const Reply*>(answer.get());
        ASSERT_NE(reply, nullptr) << i;
        EXPECT_EQ(reply->m_result, KPXAPI::RESULT_FAILED);
        EXPECT_EQ(asked.erase(reply->m_correlation_id), 1u) << reply->m_correlation_id;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, within);
    EXPECT_TRUE(wait_for_count("Notification OTFC of handler HANDLER1 not ", kEach))
        << m_run.log_text();

    // After the retry time a notification connects again, and that connect
    // fails in its turn; each is answered "failed" once meanwhile.
    std::int32_t job = 500;
    const auto retry_end = std::chrono::steady_clock::now() + kStart;
    while (log_count(timed_out) < 2 && std::chrono::steady_clock::now() < retry_end) {
        ++job;
        ASSERT_TRUE(send_vmn(job, job, "still silent", true));
        ASSERT_EQ(result_for(job), KPXAPI::RESULT_FAILED);
    }
    ASSERT_EQ(log_count(timed_out), 2u) << m_run.log_text();

    // The service answers again.
    silent.reset();
    m_primary.reset(new httppeer::FakeWebService("127.0.0.1", m_port));
    ASSERT_EQ(m_primary->port(), m_port) << "the service's port is held";
    answer_everything(*m_primary);
    std::int32_t result = KPXAPI::RESULT_FAILED;
    const auto back_end = std::chrono::steady_clock::now() + kStart;
    while (result != KPXAPI::RESULT_SUCCESS && std::chrono::steady_clock::now() < back_end) {
        ++job;
        ASSERT_TRUE(send_vmn(job, job, "back", true));
        result = result_for(job);
        ASSERT_NE(result, -1);
    }
    ASSERT_EQ(result, KPXAPI::RESULT_SUCCESS) << m_run.log_text();
    const std::vector<httppeer::Request> posted = m_primary->requests();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(details_of(posted.back()), "back");
    EXPECT_EQ(log_count("CLR_90201"), 0u);
    enquire("PR");
    EXPECT_TRUE(wait_for_count("CLR_90201", 1)) << m_run.log_text();
    shut_down();
}

// QDT's web service takes connections and requests and answers nothing (its
// process hangs while the host still accepts). A steady stream of
// notifications, vehicle-maintenance and OTFC in turn at 20 a second for
// more than twice the 5 s inactivity time-out: each vehicle-maintenance one
// is answered "failed" within the time-out (and a little) of its being
// sent, not once the stream ends; each session that times out so is a
// failed server connection (ERR_90201), after which the notifications
// connect again; each OTFC one is logged. No PR enquiry clears the alarm
// while the service answers nothing: not one every second, not one that
// finds the session up with notifications awaited, not one just after a
// session failed (no session then: a connect would be accepted and prove
// nothing). Once the service answers, the next answer clears it; an idle
// session then still times out, with no alarm.
TEST_F(VehicleMaintProgramTest, AServiceThatTakesRequestsAndNeverAnswersFailsWithinTheTimeout) {
    m_settings["kpxclient.session_inactivity_timeout"] = "500";
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto timeout = std::chrono::seconds(5);
    const std::string hung = "Server connection failed: 127.0.0.1:" + std::to_string(m_port) +
                             ", nothing answered within 5000 ms";
    Failures failures;

    hold_answers(*m_primary);
    std::size_t otfc = 0;
    bool enquired_awaiting = false;
    std::size_t enquired_failures = 0;
    const auto began = Clock::now();
    auto last_enquiry = began;
    std::int32_t id = 1000;
    const auto enquire_during_hang = [&](const char* when) {
        enquire("PR");
        last_enquiry = Clock::now();
        EXPECT_EQ(log_count("CLR_90201"), 0u) << "cleared by an enquiry " << when;
    };
    for (auto due = began; due - began < 2 * timeout + std::chrono::seconds(2);
         due += std::chrono::milliseconds(50)) {
        while (Clock::now() < due) {
            ASSERT_NO_FATAL_FAILURE(take_failed(due - Clock::now(), failures));
        }
        const auto posted = m_primary->requests();
        const std::size_t failed_sessions = log_count(hung);
        if (failed_sessions > enquired_failures) {
            // Within the retry hold after the failure: no session.
            enquire_during_hang("just after a session failed");
            enquired_failures = failed_sessions;
        } else if (!enquired_awaiting && !posted.empty() && posted.back().connection >= 1) {
            // The first session failed (the alarm is up) and the next one,
            // just made, holds a notification it waits 5 s for.
            enquire_during_hang("finding a notification awaited");
            enquired_awaiting = true;
        } else if (Clock::now() - last_enquiry >= std::chrono::seconds(1)) {
            enquire_during_hang("during the hang");
        }
        ++id;
        if (id % 2 == 0) {
            ASSERT_TRUE(send_vmn(id, id, "hung", true));
            failures.sent[id] = Clock::now();
        } else {
            In::OTFCRequest notice(id, "hung");
            ASSERT_TRUE(m_handler.send(notice));
            ++otfc;
        }
    }
    EXPECT_TRUE(enquired_awaiting);
    EXPECT_GE(enquired_failures, 1u);
    const auto end = Clock::now() + timeout + kReply;
    while (failures.failed_after.size() < failures.sent.size() && Clock::now() < end) {
        ASSERT_NO_FATAL_FAILURE(take_failed(std::chrono::milliseconds(100), failures));
    }
    ASSERT_EQ(failures.failed_after.size(), failures.sent.size()) << m_run.log_text();
    std::vector<Clock::duration> times;
    // Room for a loaded machine's stalls; held to the stream's end, the
    // first ones would wait more than twice the time-out.
    for (const auto& entry : failures.failed_after) {
        times.push_back(entry.second);
        EXPECT_LT(entry.second, timeout + std::chrono::seconds(5))
            << "notification " << entry.first << " answered after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(entry.second).count() << " ms";
    }
    std::sort(times.begin(), times.end());
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::cout << "send to \"failed\": min " << ms(times.front()) << " ms, median "
              << ms(times[times.size() / 2]) << " ms, max " << ms(times.back()) << " ms\n";

    // Each time-out a failed connection; the notifications connected again.
    ASSERT_TRUE(wait_for_count(hung, 2)) << m_run.log_text();
    EXPECT_EQ(log_count("ERR_90201"), log_count(hung)) << m_run.log_text();
    EXPECT_GE(m_primary->connections(), 2);
    EXPECT_TRUE(wait_for_count("Notification OTFC of handler HANDLER1 not ", otfc))
        << m_run.log_text();
    EXPECT_EQ(log_count("CLR_90201"), 0u) << m_run.log_text();

    // A notification the service takes and holds; one sent while the retry
    // hold after the last failure refuses it is answered "failed" at once.
    httppeer::Request held;
    const auto held_end = Clock::now() + kStart;
    while (held.path.empty() && Clock::now() < held_end) {
        ++id;
        const std::size_t before = m_primary->requests().size();
        ASSERT_TRUE(send_vmn(id, id, "held", true));
        std::shared_ptr<Out::Message> refused;
        while (held.path.empty() && !refused && Clock::now() < held_end) {
            if (m_primary->requests().size() > before) {
                held = m_primary->requests().back();
            } else if (m_handler.receive(&refused, 20) != apihandler::FrameLink::MESSAGE) {
                refused.reset();
            }
        }
        if (refused) {
            ASSERT_EQ(refused->m_msgtype, Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP);
            EXPECT_EQ(dynamic_cast<const Reply&>(*refused).m_correlation_id, id);
        }
    }
    ASSERT_EQ(details_of(held), "held") << m_run.log_text();
    enquire("PR");
    EXPECT_EQ(log_count("CLR_90201"), 0u) << "cleared while the notification is awaited";

    // The service answers again: its answer clears the alarm.
    answer_everything(*m_primary);
    ASSERT_TRUE(
        m_primary->send(held.connection, httppeer::FakeWebService::response(200, "OK", {}, "")));
    EXPECT_EQ(result_for(id), KPXAPI::RESULT_SUCCESS);
    EXPECT_TRUE(wait_for_count("CLR_90201", 1)) << m_run.log_text();
    ++id;
    ASSERT_TRUE(send_vmn(id, id, "back", true));
    EXPECT_EQ(result_for(id), KPXAPI::RESULT_SUCCESS);
    EXPECT_EQ(details_of(m_primary->requests().back()), "back");

    // Nothing awaited: the session goes after the time-out, as ever, and
    // that is no failure.
    const std::size_t errors = log_count("ERR_90201");
    EXPECT_TRUE(m_primary->wait_for_closed(m_primary->connections() - 1)) << m_run.log_text();
    EXPECT_EQ(log_count("ERR_90201"), errors) << m_run.log_text();
    EXPECT_EQ(log_count("CLR_90201"), 1u) << m_run.log_text();
    shut_down();
}

// The service closes the connection holding a notification it has not
// answered; the session connects again and sends it once more, and the
// service takes it and hangs. The notification's wait counts from that
// connect: it is answered "failed" the 5 s time-out after the close, not
// after its first sending 2 s before, and however many notifications are
// queued behind it meanwhile. The wait is measured from just before the
// close, which the reconnect can only follow: a stall anywhere can only
// lengthen it.
TEST_F(VehicleMaintProgramTest, AResentRequestWaitsTheTimeoutFromItsReconnect) {
    m_settings["kpxclient.session_inactivity_timeout"] = "500";
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto timeout = std::chrono::seconds(5);
    Failures failures;
    hold_answers(*m_primary);
    ASSERT_TRUE(send_vmn(1, 1, "resent", true));
    ASSERT_EQ(details_of(request(*m_primary, 0)), "resent");
    // Nothing answers it while it is held; 3 s are left of its first wait.
    const auto close_at = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < close_at) {
        ASSERT_NO_FATAL_FAILURE(take_failed(close_at - Clock::now(), failures));
    }

    failures.sent[1] = Clock::now();
    m_primary->close(0);
    const httppeer::Request again = request(*m_primary, 1);
    ASSERT_EQ(again.connection, 1);
    EXPECT_EQ(details_of(again), "resent");
    // Notifications behind it, four a second, until it is answered: each
    // would put the time-out off if it counted from the newest.
    std::int32_t id = 1;
    const auto longest = timeout + std::chrono::seconds(8);
    for (auto due = Clock::now();
         failures.failed_after.count(1) == 0 && due - failures.sent[1] < longest;
         due += std::chrono::milliseconds(250)) {
        while (Clock::now() < due) {
            ASSERT_NO_FATAL_FAILURE(take_failed(due - Clock::now(), failures));
        }
        ++id;
        ASSERT_TRUE(send_vmn(id, id, "behind", true));
        failures.sent[id] = Clock::now();
    }
    ASSERT_EQ(failures.failed_after.count(1), 1u) << "not answered with notifications behind it";
    // Counted from its first sending, it would have failed 3 s after the close.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(failures.failed_after[1]).count();
    std::cout << "close to \"failed\": " << waited << " ms\n";
    EXPECT_GE(waited, 4900) << "counted from its first sending";
    const auto posted = m_primary->requests();
    EXPECT_GT(std::count_if(posted.begin(), posted.end(),
                            [](const httppeer::Request& r) { return r.connection == 1; }),
              2)
        << "nothing was queued behind it";
    EXPECT_EQ(log_count("ERR_90201"), 1u) << m_run.log_text();
    EXPECT_EQ(log_count("Server connection failed: 127.0.0.1:" + std::to_string(m_port) +
                        ", nothing answered within 5000 ms"),
              1u)
        << m_run.log_text();
    shut_down();
}

// A console stop during an outage of the silent kind: the notifications
// written into the session that never connected, and those still queued,
// are each answered (vehicle maintenance, before the handler is
// disconnected) or logged (OTFC); none is dropped without a line.
TEST_F(VehicleMaintProgramTest, AStopDuringAnOutageAnswersOrLogsEveryNotification) {
    ASSERT_NO_FATAL_FAILURE(serve());
    stop_during_an_outage([this] {
        LineClient console;
        ASSERT_TRUE(console.connect(m_console_port));
        console.read_until(kPrompt, kReply);
        ASSERT_TRUE(console.send("SH\r\n"));
    });
}

// The same for SIGTERM, which ends the process at once after a short grace
// for this: the service's stop, and in console mode.
TEST_F(VehicleMaintProgramTest, AServiceStopDuringAnOutageAnswersOrLogsEveryNotification) {
    m_run.as_service();
    ASSERT_NO_FATAL_FAILURE(start_serving({"-service"}));
    m_console_port = m_run.wait_for_port("Control console listening on localhost:", kStart);
    ASSERT_TRUE(connect_handler(m_handler, m_api_port, kStart));
    stop_during_an_outage([this] { m_run.terminate(); });
}

TEST_F(VehicleMaintProgramTest, ASigtermDuringAnOutageAnswersOrLogsEveryNotification) {
    ASSERT_NO_FATAL_FAILURE(serve());
    stop_during_an_outage([this] { m_run.terminate(); });
}

// SIGTERM while a console stop waits for an upload to a host that never
// answers: the client thread cannot account for what came in after its first
// accounting, so the grace runs out; the handlers' messages left are counted
// in one line, the end of a handler's connection left beside them is not.
TEST_F(VehicleMaintProgramTest, AStopWhoseGraceRunsOutCountsWhatWasLeft) {
    const std::uint16_t ftp_port = free_port();
    SilentPeer ftp("127.0.0.1", ftp_port);
    ASSERT_TRUE(ftp.ready());
    m_settings["kpxclient.ftp_port"] = std::to_string(ftp_port);
    ASSERT_NO_FATAL_FAILURE(serve());
    apihandler::FakeHandler leaving("HANDLER2");
    ASSERT_TRUE(connect_handler(leaving, m_api_port, kStart));
    const std::string header =
        kpxapi_test::WireBytes().header(KPXAPI::CURRENT_MSG_VER, In::SURPLUS_RECORDS_REQ, 7, true);
    In::SurplusRecordsRequest surplus(KPXAPI::from_wire, header);
    surplus.m_service = "S1";
    surplus.m_surplus_records = {{"AAA.L", 7}};
    ASSERT_TRUE(m_handler.send(surplus));
    ASSERT_NO_FATAL_FAILURE(wait_dispatched());

    LineClient console;
    ASSERT_TRUE(console.connect(m_console_port));
    console.read_until(kPrompt, kReply);
    // The client's own debug lines tell when the shutdown's first accounting
    // is done; the upload then holds the client thread.
    ASSERT_TRUE(console.send("LM 65\r\n"));
    console.read_until(kPrompt, kReply);
    ASSERT_TRUE(console.send("SH\r\n"));
    ASSERT_TRUE(
        m_run.wait_for_log("KPXClient process_shutdown(): inbound messages accounted for", kReply))
        << m_run.log_text();
    // Queued behind that accounting: the heartbeat's answer (from the API
    // server itself) tells when the notifications are, the server's line
    // when the end of the other handler's connection is.
    constexpr std::size_t kLate = 5;
    for (std::size_t i = 0; i < kLate; ++i) {
        In::OTFCRequest otfc(static_cast<std::int32_t>(30000 + i), "late");
        ASSERT_TRUE(m_handler.send(otfc));
    }
    ASSERT_TRUE(m_handler.heartbeat());
    ASSERT_NE(next(KPXAPI::KPXClientOut::HEARTBEAT_REP), nullptr);
    leaving.link().close();
    ASSERT_TRUE(m_run.wait_for_log("Handler disconnected (HANDLER2,", kReply)) << m_run.log_text();
    m_run.terminate();
    EXPECT_EQ(m_run.wait_exit(kShutdown), 0) << m_run.log_text();
    EXPECT_EQ(log_count(std::to_string(kLate) +
                        " messages of handlers not accounted for: the server is stopping and "
                        "its grace of 2000 ms ran out"),
              1u)
        << m_run.log_text();
    EXPECT_EQ(log_count("notifications of handler HANDLER1 not posted"), 0u) << m_run.log_text();
}

// The primary named by a host name: its address is looked up off the
// client thread (localhost: the hosts file, no name server asked), the
// notifications wait in the session meanwhile and reach the service; a name
// that cannot be resolved is a failed connect, and its notifications are
// answered "failed".
TEST_F(VehicleMaintProgramTest, APrimaryNamedByAHostIsConnectedOnceItsAddressIsKnown) {
    m_settings["kpxclient.ws.pr_ip"] = "localhost";
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_TRUE(send_vmn(71, 171, "by name", true));
    EXPECT_EQ(result_for(171), KPXAPI::RESULT_SUCCESS);
    EXPECT_EQ(details_of(request(*m_primary, 0)), "by name");
    mark("by name too", 1);
    EXPECT_EQ(log_count("ERR_90201"), 0u) << m_run.log_text();
    shut_down();
}

TEST_F(VehicleMaintProgramTest, APrimaryWhoseNameCannotBeResolvedIsAFailedConnect) {
    // An empty label: refused by the resolver itself, no name server asked.
    m_settings["kpxclient.ws.pr_ip"] = "unresolvable..invalid";
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_TRUE(send_vmn(72, 172, "nowhere", true));
    EXPECT_EQ(result_for(172), KPXAPI::RESULT_FAILED);
    EXPECT_TRUE(wait_for_count(
        "Server connection failed: unresolvable..invalid:" + std::to_string(m_port) + ", ", 1))
        << m_run.log_text();
    shut_down();
}

TEST_F(VehicleMaintProgramTest, SendNotificationsPostsTheHandlersCachedOnesAgain) {
    m_settings["kpxclient.write_access_hosts"] = "(127.0.0.1)";
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_TRUE(send_vmn(41, 141, "first", true));
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 141,
                  "VehicleMaintenanceNotification request processing succeeded. "
                  "Handler:HANDLER1 Service:S1");
    ASSERT_TRUE(send_vmn2(42, false));
    // Both are cached once the mark behind them is posted.
    mark("cached", 2);

    // A handler without notifications: nothing is posted again.
    qdt::Reply reply = send_notifications("NOBODY");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, operation_result("NOBODY"));
    mark("nothing for NOBODY", 3);

    // HANDLER1's two, oldest first, as they were posted the first time.
    reply = send_notifications("HANDLER1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, operation_result("HANDLER1"));
    const std::vector<httppeer::Request> first = m_primary->requests();
    const httppeer::Request again = request(*m_primary, 4);
    EXPECT_EQ(again.headers.at("SOAPAction"), "Vehicle_Maintenance_Notification");
    EXPECT_EQ(details_of(again), "first");
    EXPECT_EQ(again.body, first[0].body);
    const httppeer::Request again2 = request(*m_primary, 5);
    EXPECT_NE(again2.body.find("<FileMaintenance><Target>2</Target><Type>1</Type>"),
              std::string::npos)
        << again2.body;
    EXPECT_EQ(again2.body, first[1].body);
    mark("after the re-sends", 6);

    // The re-sent ones ask for no answer: the next answer is the new one's.
    ASSERT_TRUE(send_vmn(43, 143, "new", true));
    expect_answer(answer_of(Out::VEHICLE_MAINTENANCE_NOTIFICATION_REP), 143,
                  "VehicleMaintenanceNotification request processing succeeded. "
                  "Handler:HANDLER1 Service:S1");
    EXPECT_EQ(details_of(request(*m_primary, 7)), "new");
    // The re-sent ones were cached again: a second request posts all three.
    reply = send_notifications("HANDLER1");
    EXPECT_EQ(reply.body, operation_result("HANDLER1"));
    EXPECT_EQ(details_of(request(*m_primary, 8)), "first");
    EXPECT_EQ(request(*m_primary, 9).body, first[1].body);
    EXPECT_EQ(details_of(request(*m_primary, 10)), "new");
    mark("end", 11);
    EXPECT_EQ(m_dr->requests().size(), 0u);
    shut_down();
}

// The clean-up timer drops what is older than the configured age (its size
// line shows the cache emptying) and a dropped notification is not sent
// again; one still cached at shutdown is let go cleanly.
TEST_F(VehicleMaintProgramTest, TheCacheTimerPurgesByAgeAndShutdownLetsTheRestGo) {
    m_settings["kpxclient.write_access_hosts"] = "(127.0.0.1)";
    m_settings["kpxclient.notification_cache_duration_in_seconds"] = "1";
    m_settings["kpxclient.notification_cache_clean_interval_in_seconds"] = "1";
    ASSERT_NO_FATAL_FAILURE(serve());
    LineClient console;
    ASSERT_TRUE(console.connect(m_console_port));
    console.read_until(kPrompt, kReply);
    ASSERT_TRUE(console.send("LM 73\r\n"));
    console.read_until(kPrompt, kReply);

    ASSERT_TRUE(send_vmn(51, 151, "aged", false));
    mark("cached", 1);
    // Each expiry logs the size, then purges.
    const std::string size_line = "Notification Cache Map Size/Count: ";
    const std::size_t cached = m_run.wait_for_log_from(size_line + "1", 0, kStart);
    ASSERT_NE(cached, std::string::npos) << m_run.log_text();
    ASSERT_NE(m_run.wait_for_log_from(size_line + "0", cached, kStart), std::string::npos)
        << m_run.log_text();
    EXPECT_EQ(send_notifications("HANDLER1").body, operation_result("HANDLER1"));
    mark("nothing re-sent", 2);

    // Shutdown with a notification of both versions just cached, one with
    // field values.
    const KPXAPI::t_dbe_global_field_vector fields{httptest::make_field("DSPLY_NAME", "at exit"),
                                                   httptest::make_field("TRADE_COUNT", "7")};
    ASSERT_TRUE(send_vmn2(52, false, fields));
    EXPECT_NE(request(*m_primary, 3).body.find("at exit"), std::string::npos);
    ASSERT_TRUE(send_vmn(53, 153, "at exit too", false));
    mark("cached at exit", 5);
    // The console takes one client at a time: shut down through this one.
    ASSERT_TRUE(console.send("SH\r\n"));
    EXPECT_EQ(m_run.wait_exit(kShutdown), 0) << m_run.log_text();
}

}  // namespace
