// Vehicle-maintenance and OTFC notifications end to end: a test handler
// sends them to the program, which posts them to a fake primary web service
// and answers the handler when asked; texts that would break the markup
// are read back with pugixml.
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "kpxapi/NoticeRequest.h"
#include "kpxapi/OutReply.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "tests/KPXClient/support/PostedXml.h"
#include "tests/KPXClient/support/RegistrationFixture.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using KPXAPI::KPXClientOut::Reply;
namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

const char* const kDetails = "ProcessFileMaintenance/FileMaintenance/Details";

class VehicleMaintProgramTest : public RegistrationFixture {
protected:
    bool send_vmn(std::int32_t correlation_id, std::int32_t job_id, const std::string& text,
                  bool answer_wanted) {
        In::VehicleMaintenanceNotificationRequest request(correlation_id, text, "S1", job_id);
        request.m_reply_expected = answer_wanted;
        return m_handler.send(request);
    }
    bool send_vmn2(std::int32_t correlation_id, bool answer_wanted) {
        In::VehicleMaintenanceNotification2Request request(
            correlation_id, KPXAPI::t_dbe_global_field_vector(), "S2", 0);
        request.m_vmtarget = KPXAPI::VM_TARGET_KPX;
        request.m_vmtype = KPXAPI::VM_TYPE_CLOSING_RUN_NOTIFICATION;
        request.m_reply_expected = answer_wanted;
        return m_handler.send(request);
    }

    // The answer of the type; null (after a failure) when none came.
    std::shared_ptr<Out::Message> answer_of(KPXAPI::t_msgtype type) { return next(type); }

    static void expect_answer(const std::shared_ptr<Out::Message>& message, std::int32_t id,
                              const std::string& text) {
        const auto* reply = dynamic_cast<const Reply*>(message.get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->m_correlation_id, id);
        EXPECT_EQ(reply->m_result, KPXAPI::RESULT_SUCCESS);
        EXPECT_EQ(reply->m_resultString, text);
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

}  // namespace
