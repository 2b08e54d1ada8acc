// Outstanding registration records, the web service's registration answers,
// the notification cache and the notifications' answers when nothing can be
// posted, on the test's own thread with a stub client core.
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "kpxapi/OutReply.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "src/KPXClient/ORR.h"
#include "src/KPXClient/OTFC_msg.h"
#include "src/KPXClient/RegisterHeadendResponse.h"
#include "src/KPXClient/VMN_Cache.h"
#include "src/KPXClient/Vehicle_Maintenance_Notification2_msg.h"
#include "src/KPXClient/Vehicle_Maintenance_Notification_msg.h"
#include "tests/KPXClient/support/PostedXml.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using KPXAPI::KPXClientOut::Reply;

// Renders a record through its operator<<. The expected result strings below are built from this
// text.
std::string text_of(const PLUV::ORR& record) {
    std::ostringstream out;
    out << record;
    return out.str();
}

// ORR ids come from one counter shared across handlers. other, built third, gets first's id + 2
// even though its handler differs.
TEST(OrrTest, TextFormRepliesIdsAndOrder) {
    PLUV::ORR first("H1", 42, "bytes");
    PLUV::ORR second("H1", 43, "");
    PLUV::ORR other("H0", 99, "");
    EXPECT_EQ(second.get_orr_id(), first.get_orr_id() + 1);
    EXPECT_EQ(other.get_orr_id(), first.get_orr_id() + 2);
    EXPECT_GE(first.get_orr_id(), 1u);

    first.set_timestamp(812);
    first.set_pr_reply(true);
    const std::string id = std::to_string(first.get_orr_id());
    // Only PR was set, so PR shows REPLY and STATUS TRUE, while DR stays FALSE. SOLICITED is TRUE
    // by default. The text ends in a newline.
    EXPECT_EQ(text_of(first), "ORR_ID:" + id +
                                  " HANDLER:H1 MSG_ID:42 TIMESTAMP:812 PR(REPLY:TRUE STATUS:TRUE) "
                                  "DR(REPLY:FALSE STATUS:FALSE) SOLICITED:TRUE\n");

    // The correlation id is the message id 42 given at construction. The result string is the text
    // form, then " MSG:", then the argument. The result is SUCCESS with the PR reply set.
    const auto answered = first.create_reply("response");
    EXPECT_EQ(answered->m_msgtype, KPXAPI::KPXClientOut::REGISTRATION_REP);
    EXPECT_EQ(answered->m_correlation_id, 42);
    EXPECT_EQ(answered->m_result, KPXAPI::RESULT_SUCCESS);
    EXPECT_EQ(answered->m_resultString, text_of(first) + " MSG:response");

    // A DR acceptance alone does not make a registration succeed.
    second.set_dr_reply(true);
    // With only DR accepted and the record unsolicited, the reply is FAILED.
    second.set_solicited(false);
    const auto timed_out = second.create_reply("timeout");
    EXPECT_EQ(timed_out->m_result, KPXAPI::RESULT_FAILED);
    EXPECT_NE(timed_out->m_resultString.find("DR(REPLY:TRUE STATUS:TRUE) SOLICITED:FALSE\n MSG:"
                                             "timeout"),
              std::string::npos);

    // Equality holds with a new record of the same handler and message id, despite other bytes, a
    // later ORR id, and first's timestamp and PR flag.
    EXPECT_TRUE(first == PLUV::ORR("H1", 42, "other bytes"));
    EXPECT_FALSE(first == second);
    // Handler sorts first, so H0 comes before H1 even though other has message id 99. Within H1,
    // the record with 42 comes before the one with 43.
    EXPECT_TRUE(other < first);
    EXPECT_TRUE(first < second);
    EXPECT_FALSE(second < first);
}

// Wraps a body element in a SOAP envelope with a header, as a registration answer would arrive.
std::string answer_body(const std::string& inner) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Header><id>1</id></soap:Header><soap:Body>" +
           inner + "</soap:Body></soap:Envelope>";
}

// One answer body and what RegisterHeadendResponse must report after reading it.
struct AnswerCase {
    const char* name;
    std::string body;
    bool present;
    std::uint32_t job_id;
    const char* category;
    bool status;
};

// process_message returns true for every case, even an empty body. Child order does not matter.
// Only "true"/"TRUE" give status true, so "1" reads false. "42abc" yields job id 42. Missing parts
// leave 0, "UNKNOWN" and false.
TEST(OrrTest, RegistrationAnswersAreRead) {
    runtime_test::ensure_log_manager();
    const AnswerCase cases[] = {
        {"in order",
         answer_body("<RegisterHeadendResponse><job_id>7</job_id><category>PR</category>"
                     "<executionstatus>true</executionstatus></RegisterHeadendResponse>"),
         true, 7, "PR", true},
        {"other order, TRUE",
         answer_body("<RegisterHeadendResponse><executionstatus>TRUE</executionstatus>"
                     "<category>DR</category><job_id>9</job_id></RegisterHeadendResponse>"),
         true, 9, "DR", true},
        {"status 1, id with a tail",
         answer_body("<RegisterHeadendResponse><job_id>42abc</job_id><category>PR</category>"
                     "<executionstatus>1</executionstatus></RegisterHeadendResponse>"),
         true, 42, "PR", false},
        {"no children", answer_body("<RegisterHeadendResponse/>"), true, 0, "UNKNOWN", false},
        {"no answer element", answer_body("<Other/>"), false, 0, "UNKNOWN", false},
        {"empty body", "", false, 0, "UNKNOWN", false},
    };
    for (const AnswerCase& c : cases) {
        std::unique_ptr<PLUV::RegisterHeadendResponse> answer(new PLUV::RegisterHeadendResponse());
        EXPECT_TRUE(
            answer->process_message(c.body.data(), static_cast<std::uint32_t>(c.body.size())))
            << c.name;
        EXPECT_EQ(answer->is_response_present(), c.present) << c.name;
        EXPECT_EQ(answer->get_job_id(), c.job_id) << c.name;
        EXPECT_EQ(answer->get_category(), c.category) << c.name;
        EXPECT_EQ(answer->get_execution_status(), c.status) << c.name;
    }
    // A body pugixml cannot load still gives true above; its failure shows only as this log line.
    EXPECT_GE(runtime_test::count_log_lines({"pugixml:load_buffer() failed, error description: "}),
              1);
}

// The cache is process-wide: each test starts from an empty one at the
// default limit.
class VmnCacheTest : public ::testing::Test {
protected:
    void SetUp() override { KPXMSG::VMN_Cache::clear(); }
    // The limit is restored as well as the queues cleared, because tests lower it and the cache
    // outlives each test.
    void TearDown() override {
        KPXMSG::VMN_Cache::clear();
        KPXMSG::VMN_Cache::set_message_limit(KPXMSG::VMN_Cache::kDefaultLimit);
    }
    // Builds a notice carrying id in both its first and last arguments.
    static std::shared_ptr<KPXAPI::KPXClientIn::Message> notice(int id) {
        return std::make_shared<KPXAPI::KPXClientIn::VehicleMaintenanceNotificationRequest>(
            id, "text", "SVC", id);
    }
};

TEST_F(VmnCacheTest, LimitHeldAtEveryAddKeepingTheNewest) {
    // The cache stamps with time()'s seconds: the age-0 purge keeps only
    // what was made in the second it runs, so a round in which the second
    // turned is run again (one of three cannot straddle two turns).
    bool within_a_second = false;
    for (int round = 0; round < 3 && !within_a_second; ++round) {
        KPXMSG::VMN_Cache::clear();
        const std::time_t first = std::time(nullptr);
        KPXMSG::VMN_Cache::set_message_limit(2);
        for (int i = 1; i <= 5; ++i) {
            KPXMSG::VMN_Cache::add("H1", notice(i));
            // With the limit at 2, five adds to H1 never leave more than 2 queued after any add.
            EXPECT_LE(KPXMSG::VMN_Cache::size("H1"), 2) << "after add " << i;
        }
        KPXMSG::VMN_Cache::add("H2", notice(6));
        // size() counts notices over all handlers: 2 for H1 plus 1 for H2 gives 3. size() of an
        // unknown handler returns -1.
        EXPECT_EQ(KPXMSG::VMN_Cache::size(), 3u);
        EXPECT_EQ(KPXMSG::VMN_Cache::size("H1"), 2);
        EXPECT_EQ(KPXMSG::VMN_Cache::size("H3"), -1);

        // A lower limit takes effect at the next purge; age 0 keeps what
        // was made this second.
        KPXMSG::VMN_Cache::set_message_limit(1);
        // With the limit now 1, the purge trims H1 from 2 to 1 and leaves H2's single notice.
        KPXMSG::VMN_Cache::purge(0);
        if (std::time(nullptr) != first) {
            // The second turned during this round, so its counts prove nothing and the round runs
            // again.
            continue;
        }
        within_a_second = true;
        EXPECT_EQ(KPXMSG::VMN_Cache::size("H1"), 1);
        EXPECT_EQ(KPXMSG::VMN_Cache::size("H2"), 1);
    }
    // Fails only if all three rounds straddled a second.
    ASSERT_TRUE(within_a_second);
    // Nothing is younger than -1 s: every queue empties, its entry stays.
    KPXMSG::VMN_Cache::purge(-1);
    EXPECT_EQ(KPXMSG::VMN_Cache::size(), 0u);
    // 0 rather than -1 shows the handler still has an entry, only an empty one.
    EXPECT_EQ(KPXMSG::VMN_Cache::size("H1"), 0);
}

// StubCore has no session to post through. Each process call logs "not posted", and a FAILED reply
// goes to the handler only when the flag is true.
TEST_F(VmnCacheTest, WithoutASessionNothingIsPostedAndAnAskingHandlerHearsFailed) {
    runtime_test::ensure_log_manager();
    httptest::StubCore core;
    const int before = runtime_test::count_log_lines(
        {"Notification Vehicle_Maintenance_Notification of handler H<1> not posted"});

    auto first = std::make_shared<KPXAPI::KPXClientIn::VehicleMaintenanceNotificationRequest>(
        5, "note", "SVC", 77);
    KPXMSG::Vehicle_Maintenance_Notification_msg one(core, "H<1>", first);
    EXPECT_EQ(one.get_soap_action(), "Vehicle_Maintenance_Notification");
    one.process(core, true);
    // Three process calls with two true flags give the two replies counted below.
    one.process(core, false);

    auto second = std::make_shared<KPXAPI::KPXClientIn::VehicleMaintenanceNotification2Request>(
        6, KPXAPI::t_dbe_global_field_vector(), "SVC2", 78);
    KPXMSG::Vehicle_Maintenance_Notification2_msg two(core, "H<1>", second);
    EXPECT_EQ(two.get_soap_action(), "Vehicle_Maintenance_Notification");
    two.process(core, true);

    ASSERT_EQ(core.sent.size(), 2u);
    const auto* reply1 = dynamic_cast<const Reply*>(core.sent[0].second.get());
    ASSERT_NE(reply1, nullptr);
    EXPECT_EQ(core.sent[0].first, "H<1>");
    EXPECT_EQ(reply1->m_msgtype, KPXAPI::KPXClientOut::VEHICLE_MAINTENANCE_NOTIFICATION_REP);
    // The first request type's correlation id is its last constructor argument (77).
    EXPECT_EQ(reply1->m_correlation_id, 77);
    EXPECT_EQ(reply1->m_result, KPXAPI::RESULT_FAILED);
    EXPECT_EQ(reply1->m_resultString,
              "VehicleMaintenanceNotification request processing failed. Handler:H<1> Service:SVC");
    EXPECT_FALSE(reply1->m_reply_expected);
    const auto* reply2 = dynamic_cast<const Reply*>(core.sent[1].second.get());
    ASSERT_NE(reply2, nullptr);
    EXPECT_EQ(reply2->m_msgtype, KPXAPI::KPXClientOut::VEHICLE_MAINTENANCE_NOTIFICATION2_REP);
    // The second type's correlation id is its first constructor argument (6), not 78.
    EXPECT_EQ(reply2->m_correlation_id, 6);
    EXPECT_EQ(reply2->m_result, KPXAPI::RESULT_FAILED);
    EXPECT_EQ(reply2->m_resultString,
              "VehicleMaintenanceNotification2 request processing failed. Handler:H<1> "
              "Service:SVC2");
    // Three process calls give three log lines, with the handler name logged as given, unescaped.
    EXPECT_EQ(runtime_test::count_log_lines(
                  {"Notification Vehicle_Maintenance_Notification of handler H<1> not posted"}),
              before + 3);
}

// OTFC builds the same ProcessFileMaintenance body as IFFM. Its first argument stays out of the
// text, and the host, handler and details, markup and "]]>" included, must read back whole.
TEST(OtfcTest, MarkupAndCdataEndsStayInsideTheirElements) {
    runtime_test::ensure_log_manager();
    httptest::StubCore core;
    const std::string details = "a < b ]]> c & d";
    KPXMSG::OTFC_msg notice(core, "TYPE-TEXT", "host<&>", "H<\"1\">", details);
    EXPECT_EQ(notice.get_soap_action(), "OTFC");
    const std::string text = notice.reply();
    EXPECT_EQ(text.find("TYPE-TEXT"), std::string::npos);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str())) << text;
    EXPECT_EQ(httptest::element_text(
                  httptest::body_element(doc, "ProcessFileMaintenance/FileMaintenance/Details")),
              details);
    EXPECT_EQ(httptest::element_text(httptest::body_element(
                  doc, "ProcessFileMaintenance/FileMaintenance/HandlerName")),
              "H<\"1\">");
    EXPECT_EQ(httptest::element_text(
                  httptest::body_element(doc, "ProcessFileMaintenance/FileMaintenance/HostName")),
              "host<&>");
}

}  // namespace
