// Handler registrations end to end: the program forwards them to fake
// primary and DR web services, keeps each until the primary answers, posts
// an unanswered one once more and then answers "timeout", and refuses a
// registration under another connection's name.
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/OutReply.h"
#include "kpxapi/RegistrationRequest.h"
#include "tests/KPXClient/support/RegistrationFixture.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using KPXAPI::KPXClientOut::REGISTRATION_REP;
using KPXAPI::KPXClientOut::Reply;

class RegistrationProgramTest : public RegistrationFixture {
protected:
    bool register_as(const std::string& name, std::int32_t correlation_id, bool reply_expected) {
        KPXAPI::KPXClientIn::RegistrationRequest request(correlation_id);
        request.m_handler = name;
        request.m_service = {"SVC"};
        request.m_reply_expected = reply_expected;
        return m_handler.send(request);
    }

    const Reply* registration_reply() {
        m_last = next(REGISTRATION_REP);
        return dynamic_cast<const Reply*>(m_last.get());
    }

    static bool ends_with(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::shared_ptr<KPXAPI::KPXClientOut::Message> m_last;
};

TEST_F(RegistrationProgramTest, AnswersFromThePrimaryCompleteRegistrations) {
    ASSERT_NO_FATAL_FAILURE(serve());

    // Both services get the registration under one job id; the primary's
    // acceptance completes it.
    ASSERT_TRUE(register_as("HANDLER1", 11, true));
    const httppeer::Request pr1 = request(*m_primary, 0);
    const httppeer::Request dr1 = request(*m_dr, 0);
    EXPECT_EQ(pr1.headers.at("SOAPAction"), "RegisterHeadend");
    ASSERT_FALSE(job_id(pr1).empty()) << pr1.body;
    EXPECT_EQ(job_id(pr1), job_id(dr1));
    answer(*m_primary, pr1, "PR", true);
    const Reply* reply = registration_reply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->m_correlation_id, 11);
    EXPECT_EQ(reply->m_result, KPXAPI::RESULT_SUCCESS);
    EXPECT_EQ(
        reply->m_resultString.rfind("ORR_ID:" + job_id(pr1) + " HANDLER:HANDLER1 MSG_ID:11 ", 0),
        0u)
        << reply->m_resultString;
    EXPECT_NE(reply->m_resultString.find("PR(REPLY:TRUE STATUS:TRUE) DR(REPLY:FALSE STATUS:FALSE)"),
              std::string::npos);
    EXPECT_TRUE(ends_with(reply->m_resultString, ") SOLICITED:TRUE\n MSG:response"))
        << reply->m_resultString;

    // The DR's answer comes too late: the record is gone.
    answer(*m_dr, dr1, "DR", true);
    EXPECT_TRUE(m_run.wait_for_log(
        "process_ORR: Failed to find ORR ORR_id:" + job_id(pr1) + " discarding", kReply))
        << m_run.log_text();

    // DR first, then a refusing primary: the reply shows both and fails.
    ASSERT_TRUE(register_as("HANDLER1", 12, true));
    const httppeer::Request pr2 = request(*m_primary, 1);
    const httppeer::Request dr2 = request(*m_dr, 1);
    EXPECT_NE(job_id(pr2), job_id(pr1));
    answer(*m_dr, dr2, "DR", true);
    EXPECT_TRUE(m_run.wait_for_log("process_ORR: matched ORR ORR_ID:" + job_id(pr2), kReply));
    answer(*m_primary, pr2, "PR", false);
    reply = registration_reply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->m_correlation_id, 12);
    EXPECT_EQ(reply->m_result, KPXAPI::RESULT_FAILED);
    EXPECT_NE(reply->m_resultString.find("PR(REPLY:TRUE STATUS:FALSE) DR(REPLY:TRUE STATUS:TRUE)"),
              std::string::npos)
        << reply->m_resultString;

    // Another connection's name is refused, and nothing is posted for it.
    ASSERT_TRUE(register_as("HANDLER2", 13, true));
    reply = registration_reply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->m_correlation_id, 13);
    EXPECT_EQ(reply->m_result, KPXAPI::RESULT_FAILED);
    EXPECT_EQ(reply->m_resultString,
              "Registration for handler HANDLER2 refused: the connection is handler HANDLER1");
    EXPECT_TRUE(m_run.wait_for_log(
        "Registration for handler HANDLER2 refused: the connection is handler HANDLER1", kReply));
    EXPECT_EQ(m_primary->requests().size(), 2u);
    EXPECT_EQ(m_dr->requests().size(), 2u);

    // Shutdown clears what is still outstanding, without replies.
    ASSERT_TRUE(register_as("HANDLER1", 14, true));
    const httppeer::Request pending = request(*m_primary, 2);
    shut_down();
    EXPECT_NE(m_run.log_text().find("clear_ORR: removing ORR_ID:" + job_id(pending)),
              std::string::npos)
        << m_run.log_text();
}

TEST_F(RegistrationProgramTest, UnansweredRegistrationsArePostedOnceMoreThenTimedOut) {
    m_settings["kpxclient.client_registration_timeout"] = "500";
    m_settings["kpxclient.client_registration_timer_interval"] = "500";
    ASSERT_NO_FATAL_FAILURE(serve());

    // Unsolicited and unanswered: re-posted, then dropped without a reply.
    ASSERT_TRUE(register_as("HANDLER1", 21, false));
    const httppeer::Request first = request(*m_primary, 0);
    const httppeer::Request again = request(*m_primary, 1);
    EXPECT_EQ(job_id(again), job_id(first));
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(request(*m_dr, 1).body, first.body);
    EXPECT_TRUE(m_run.wait_for_log("timeout_ORRs: timeout count 1 ORR_ID:" + job_id(first), kStart))
        << m_run.log_text();

    // Solicited and unanswered: re-posted, then answered "timeout"; the
    // first reply the handler sees is this one, so the first got none.
    ASSERT_TRUE(register_as("HANDLER1", 22, true));
    const httppeer::Request solicited = request(*m_primary, 2);
    const httppeer::Request resent = request(*m_primary, 3);
    EXPECT_EQ(job_id(resent), job_id(solicited));
    const Reply* reply = registration_reply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->m_correlation_id, 22);
    EXPECT_EQ(reply->m_result, KPXAPI::RESULT_FAILED);
    EXPECT_TRUE(ends_with(reply->m_resultString, " MSG:timeout")) << reply->m_resultString;
    EXPECT_NE(reply->m_resultString.find("PR(REPLY:FALSE"), std::string::npos);

    // Answers after that are logged and dropped.
    answer(*m_primary, resent, "PR", true);
    EXPECT_TRUE(m_run.wait_for_log(
        "process_ORR: Failed to find ORR ORR_id:" + job_id(resent) + " discarding", kReply));

    shut_down();
}

}  // namespace
