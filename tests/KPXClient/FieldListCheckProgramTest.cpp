// The field-list check and reload through the whole program: newer lists on
// the primary FTP host are downloaded on the check timer and loaded on the
// reload timer, and the next RecordRequest names a field the old dictionary
// did not know.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/FieldTypePoolManager.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/HttpClient.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tests/KPXClient/support/RecordHandler.h"
#include "tests/support/FtpServer.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using testsupport::FtpServer;

const char kPassword[] = "field-list-s3cret";
const char kNewField[] = "NEW_FIELD       -102   INT32\n";

void set_mtime(const std::string& path, std::int64_t seconds) {
    ASSERT_TRUE(FtpServer::set_time(path, seconds)) << path;
}

class FieldListCheckProgramTest : public ProgramFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_ftp.start({"--user", "Anonymous", "--password", kPassword}));
        std::filesystem::create_directories(m_ftp.path("lists"));
        m_main = FtpServer::read_file(KPX_ETC_DIR "/znqb_field_list");
        m_private = FtpServer::read_file(KPX_ETC_DIR "/private_field_list");
        m_stamp = static_cast<std::int64_t>(time(nullptr)) / 60 * 60 - 600;
        const std::string local = m_dir.path() + "/local";
        std::filesystem::create_directories(local);
        for (const char* name : {"main.fl", "private.fl"}) {
            const std::string path = local + "/" + name;
            FtpServer::write_file(path, name[0] == 'm' ? m_main : m_private);
            ASSERT_NO_FATAL_FAILURE(set_mtime(path, m_stamp - 86400));
        }
        // The test's own dictionary already knows the new field, so its
        // handler can send it.
        const std::string newer = m_dir.path() + "/newer_private";
        FtpServer::write_file(newer, m_private + kNewField);
        QOR_NAMESPACE::FieldTypePoolManager::init(KPX_ETC_DIR "/znqb_field_list", newer);

        m_settings["kpxclient.znqb_field_list"] = local + "/main.fl";
        m_settings["kpxclient.private_field_list"] = local + "/private.fl";
        m_settings["kpxclient.znqb_field_list_source"] = "lists/main.fl";
        m_settings["kpxclient.private_field_list_source"] = "lists/private.fl";
        m_settings["kpxclient.ftp_port"] = std::to_string(m_ftp.port());
        m_settings["kpxclient.field_list_ftp_password"] = kPassword;
        // The reload waits while a check runs: checks far enough apart
        // leave it room.
        m_settings["kpxclient.field_list_check_interval"] = "3";
        m_settings["kpxclient.field_list_reload_interval"] = "1";
        ASSERT_NO_FATAL_FAILURE(start_serving());

        RecordHandler::Record record;
        record.pux = "AAA.L";
        record.domain = 7;
        record.fields.push_back(httptest::make_field("TRADE_COUNT", "42"));
        record.fields.push_back(httptest::make_field("NEW_FIELD", "5"));
        m_handler.add("AAA.L", record);
        ASSERT_TRUE(m_handler.connect(m_api_port, kStart));
        // Requests go to it once the server has taken its first message.
        ASSERT_TRUE(m_run.wait_for_log("Added new handler (HANDLER1,", kStart));
        m_handler.start();
    }
    void TearDown() override {
        m_handler.stop();
        httptest::unload_dictionary();
    }

    // A lookup of AAA.L; the reply's body ("" when none came).
    std::string lookup() {
        httptest::HttpClient client(m_soap_port);
        EXPECT_TRUE(client.connected());
        const std::string body =
            "<?xml version=\"1.0\"?><soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><id>q1</id>"
            "</soap:Header><soap:Body><RecordRequest handler=\"HANDLER1\" accessmode=\"lookup\" "
            "job=\"77\"><PUX>AAA.L</PUX><DOMAIN>7</DOMAIN></RecordRequest></soap:Body>"
            "</soap:Envelope>";
        client.send(
            httptest::HttpClient::post("RecordRequest", body, "Content-Type: text/xml\r\n"));
        const httptest::Reply reply = client.read();
        EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK") << reply.head << reply.body;
        return reply.body;
    }

    FtpServer m_ftp;
    RecordHandler m_handler{"HANDLER1"};
    std::string m_main;
    std::string m_private;
    std::int64_t m_stamp = 0;
};

TEST_F(FieldListCheckProgramTest, ANewerListOnTheHostIsLoadedAndNamesTheNewField) {
    // Nothing on the host yet: the field is known by its number only.
    std::string body = lookup();
    EXPECT_NE(body.find("<TRADE_COUNT>42</TRADE_COUNT>"), std::string::npos) << body;
    EXPECT_EQ(body.find("NEW_FIELD"), std::string::npos) << body;

    m_ftp.write("lists/main.fl", m_main);
    m_ftp.write("lists/private.fl", m_private + kNewField);
    ASSERT_NO_FATAL_FAILURE(set_mtime(m_ftp.path("lists/main.fl"), m_stamp));
    ASSERT_NO_FATAL_FAILURE(set_mtime(m_ftp.path("lists/private.fl"), m_stamp));
    ASSERT_TRUE(m_run.wait_for_log("reload field list complete", kStart)) << m_run.log_text();
    EXPECT_NE(m_run.log_text().find("Updated Field list from 127.0.0.1"), std::string::npos);

    body = lookup();
    EXPECT_NE(body.find("<TRADE_COUNT>42</TRADE_COUNT><NEW_FIELD>5</NEW_FIELD>"), std::string::npos)
        << body;
    EXPECT_EQ(FtpServer::read_file(m_dir.path() + "/local/private.fl"), m_private + kNewField);

    // The login is the anonymous one with the configured password, which no
    // log line shows.
    const std::vector<std::string> commands = m_ftp.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "USER Anonymous"), commands.end())
        << testing::PrintToString(commands);
    EXPECT_EQ(m_run.log_text().find(kPassword), std::string::npos);
    EXPECT_EQ(m_run.stdout_text().find(kPassword), std::string::npos);
}

}  // namespace
