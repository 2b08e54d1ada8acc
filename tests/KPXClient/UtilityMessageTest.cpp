// "UtilityMessage" parsing, checks and replies against a stub client core.
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/ChangeKeyRequest.h"
#include "kpxapi/CreateModifyRequest.h"
#include "kpxapi/DeleteRequest.h"
#include "kpxapi/UtilityReply.h"
#include "src/KPXClient/NEWUtilitySOAPMessage.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::KPXClientOut::ChangeKeyRequest;
using KPXAPI::KPXClientOut::CreateModifyRequest;
using KPXAPI::KPXClientOut::DeleteRequest;
using PLUV::NEWUtilitySOAPMessage;

std::string request(const std::string& body) {
    return "<soap:Envelope><soap:Header><id>u1</id></soap:Header><soap:Body>" + body +
           "</soap:Body></soap:Envelope>";
}

class UtilityMessageTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        httptest::load_dictionary();
        // Puts an entry in write_hosts so every test starts with write access;
        // LiveOnlyAndWriteAccess clears the set to get AccessDenied.
        m_core.write_hosts.insert("");
    }
    // Teardown runs in reverse of SetUp: the dictionary is unloaded before the base fixture's log
    // capture ends.
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }

    // Runs the request: the sent API request, or null when it was answered
    // at once (reply() then holds the fault).
    std::shared_ptr<KPXAPI::KPXClientOut::Message> run(NEWUtilitySOAPMessage& message,
                                                       const std::string& body) {
        // The stub core records each dispatched request in m_core.sent, paired with the handler
        // name it was sent to.
        return m_core.run(message, body);
    }

    httptest::StubCore m_core;
};

// One CreateModify carrying every attribute and key element. Boolean attributes are expected as 1
// for "True", "true" and "TRUE" and as 0 for "no" and "false", whatever their case.
TEST_F(UtilityMessageTest, CreateModifyAttributesAndElements) {
    NEWUtilitySOAPMessage message(m_core, nullptr);
    const auto sent = run(
        message,
        request("<CreateModify job=\"12\" handler=\"H\" service=\"SVC\" source=\"kpx\" "
                "create=\"True\" iss=\"EQ\" mktrl_img=\"3\" create_rule=\"4\" close_rule=\"5\" "
                "change_pux=\"true\" change_sic=\"no\" change_issue_type=\"TRUE\" other_rule=\"6\" "
                "ovtout=\"false\" rebuild=\"Verify\" reb_constituents=\"1, 3 22\" "
                "instrument_type=\"8\" move=\"complete\" timestamp=\"2024-03-05\">"
                "<PUX>P.L</PUX><SIC>S1</SIC><DOMAIN>7</DOMAIN><Close rule=\"9\">Thursday</Close>"
                "</CreateModify>"));
    // A null result means the message was answered without sending anything, so the fault text in
    // reply() is printed to explain the failure.
    ASSERT_NE(sent, nullptr) << message.reply();
    // The reference dynamic_cast throws std::bad_cast if some other request type was built; gtest
    // reports that as a test failure.
    const auto& r = dynamic_cast<const CreateModifyRequest&>(*sent);
    // The handler attribute "H" picks where the request goes; the stub keeps that name as the
    // first member of each sent pair.
    EXPECT_EQ(m_core.sent.back().first, "H");
    // The correlation id is the message's own job id narrowed to int32. It is distinct from the
    // job="12" attribute, which is expected in m_KPX_job_id.
    EXPECT_EQ(r.m_correlation_id, static_cast<std::int32_t>(message.get_job_id()));
    EXPECT_EQ(r.m_KPX_job_id, 12);
    EXPECT_EQ(r.s_service, "SVC");
    // source="kpx" is expected as 2; the undelete case in DeleteUndeleteAndChangeKey expects
    // "VUNO" as 1.
    EXPECT_EQ(r.m_source, 2);
    EXPECT_EQ(r.s_create, 1);
    EXPECT_EQ(r.s_iss, "EQ");
    EXPECT_EQ(r.s_mktrl_img, 3);
    EXPECT_EQ(r.s_create_rule, 4);
    EXPECT_EQ(r.s_close_rule, 9);  // the Close element's rule comes later
    EXPECT_EQ(r.s_change_pux, 1);
    EXPECT_EQ(r.s_change_sic, 0);
    // The change_issue_type attribute is expected to land in s_change_rectype.
    EXPECT_EQ(r.s_change_rectype, 1);
    EXPECT_EQ(r.s_other_rule, 6);
    EXPECT_EQ(r.s_apply_ds, 0);
    EXPECT_EQ(r.s_rebuild, 1);
    // "1, 3 22" mixes a comma with spaces; both act as separators, giving 1, 3, 22.
    EXPECT_EQ(r.s_reb_constituents, (std::vector<std::uint16_t>{1, 3, 22}));
    EXPECT_EQ(r.s_instrument_type, 8);
    // move="complete" is expected as 2; move="FAIL" gives 3 in the delete test.
    EXPECT_EQ(r.m_move, 2);
    // Only checks that the date parsed: -1 is what parse_timestamp returns on failure, as
    // ClosingDaysAndTimestamps shows.
    EXPECT_NE(r.s_timestamp, -1);
    EXPECT_EQ(r.m_pux, "P.L");
    EXPECT_EQ(r.m_sic, "S1");
    EXPECT_EQ(r.m_domain, 7);
    // The Close element sets s_close, and its text "Thursday" goes through closing_day to give 5.
    EXPECT_EQ(r.s_close, 1);
    EXPECT_EQ(r.s_closing_day, 5);
}

// closing_day matches a prefix of a day name in any case, e.g. "mo" gives 2 and "Fr" gives 6. "S"
// could be Sunday or Saturday and gives 0, as do the empty string and "Xy".
TEST_F(UtilityMessageTest, ClosingDaysAndTimestamps) {
    const struct {
        const char* text;
        std::int32_t day;
    } days[] = {{"Sunday", 1}, {"mo", 2},  {"Tuesday", 3}, {"Wed", 4}, {"Thursday", 5},
                {"Fr", 6},     {"Sat", 7}, {"S", 0},       {"", 0},    {"Xy", 0}};
    for (const auto& d : days) {
        EXPECT_EQ(NEWUtilitySOAPMessage::closing_day(d.text), d.day) << d.text;
    }
    // A date missing its day does not parse, so -1 comes back.
    EXPECT_EQ(NEWUtilitySOAPMessage::parse_timestamp("2024-03"), -1);
    // A bare date parses to the same value as midnight of that date.
    EXPECT_EQ(NEWUtilitySOAPMessage::parse_timestamp("2024-03-05"),
              NEWUtilitySOAPMessage::parse_timestamp("2024-03-05 00:00:00"));
    // Seconds are optional and count as zero when absent, so 10:20:30 minus 10:20 is 30, the
    // result being in seconds.
    EXPECT_EQ(NEWUtilitySOAPMessage::parse_timestamp("2024-03-05 10:20:30") -
                  NEWUtilitySOAPMessage::parse_timestamp("2024-03-05 10:20"),
              30);
}

// Six acronym elements go in and four fields come out, in document order. NO_SUCH_ACRONYM is
// dropped, and the second TRADE_COUNT ("not a number") yields no field.
TEST_F(UtilityMessageTest, FieldValuesFromTheAcronymList) {
    NEWUtilitySOAPMessage message(m_core, nullptr);
    const auto sent = run(message, request("<CreateModify handler=\"H\"><PUX>P</PUX>"
                                           "<DOMAIN>1</DOMAIN><AcronymList>"
                                           "<TRADE_COUNT>42</TRADE_COUNT>"
                                           "<ACVOL_1>#BLANK#</ACVOL_1>"
                                           "<NO_SUCH_ACRONYM>1</NO_SUCH_ACRONYM>"
                                           "<DSPLY_NAME>A &amp; B</DSPLY_NAME>"
                                           "<PROD_PERM/>"
                                           "<TRADE_COUNT>not a number</TRADE_COUNT>"
                                           "</AcronymList></CreateModify>"));
    ASSERT_NE(sent, nullptr) << message.reply();
    const auto& r = dynamic_cast<const CreateModifyRequest&>(*sent);
    ASSERT_EQ(r.s_fields.size(), 4u);
    const auto expected_count = httptest::make_field("TRADE_COUNT", "42");
    EXPECT_EQ(r.s_fields[0].field_number, expected_count.field_number);
    // The encoded value bytes must match what the support helper encodes for TRADE_COUNT with
    // "42".
    EXPECT_EQ(0, std::memcmp(r.s_fields[0].value, expected_count.value, r.s_fields[0].size));
    EXPECT_FALSE(r.s_fields[0].blank);
    EXPECT_EQ(r.s_fields[1].field_number, httptest::fid_of("ACVOL_1"));
    // The #BLANK# text marks the field blank instead of giving it a value.
    EXPECT_TRUE(r.s_fields[1].blank);
    // Only the field number of expected_name is compared; the helper is handed the still-escaped
    // text.
    const auto expected_name = httptest::make_field("DSPLY_NAME", "A &amp; B");
    EXPECT_EQ(r.s_fields[2].field_number, expected_name.field_number);
    // The parser decodes the XML entity &amp;, so the buffer holds the five bytes "A & B".
    ASSERT_EQ(r.s_fields[2].buffer_length(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.s_fields[2].buffer()), 5), "A & B");
    EXPECT_EQ(r.s_fields[3].field_number, httptest::fid_of("PROD_PERM"));
    // The empty element <PROD_PERM/> still yields a field, with all eight subfield modifiers left
    // unchanged.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.s_fields[3].subfield_mod[i], KPXAPI::C_HVN_SUBFIELD_UNCHANGED);
    }
}

// Two separate messages name the same unknown acronym, yet the warning line must appear exactly
// once in the whole log.
TEST_F(UtilityMessageTest, AnUnknownAcronymIsWarnedAboutOnce) {
    for (int i = 0; i < 2; ++i) {
        NEWUtilitySOAPMessage message(m_core, nullptr);
        ASSERT_NE(run(message, request("<CreateModify handler=\"H\"><PUX>P</PUX><DOMAIN>1</DOMAIN>"
                                       "<AcronymList><ONCE_ONLY_ACRONYM/></AcronymList>"
                                       "</CreateModify>")),
                  nullptr);
    }
    const std::string log = log_text();
    const std::string line = "ONCE_ONLY_ACRONYM unknown in DataDictionary, seen in PUX: P";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from just past the first hit must find no second occurrence.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

// The set of warned acronyms lives as long as the process, so a stream of
// made-up names must not grow it without bound: once full, nothing more is
// warned about, old names included.
TEST_F(UtilityMessageTest, TheSetOfWarnedAcronymsIsBounded) {
    // Builds self-closing elements for prefix plus i, for i from `from` up to but not including
    // `to`; ("BOUND_", 0, 2) gives <BOUND_0/><BOUND_1/>.
    const auto names = [](const char* prefix, int from, int to) {
        std::string list;
        for (int i = from; i < to; ++i) {
            list += "<" + std::string(prefix) + std::to_string(i) + "/>";
        }
        return list;
    };
    // Each send uses a fresh message. An ASSERT inside this void lambda ends only the lambda, not
    // the test.
    const auto send = [&](const std::string& list) {
        NEWUtilitySOAPMessage message(m_core, nullptr);
        ASSERT_NE(run(message, request("<CreateModify handler=\"H\"><PUX>P</PUX><DOMAIN>1</DOMAIN>"
                                       "<AcronymList>" +
                                       list + "</AcronymList></CreateModify>")),
                  nullptr);
    };
    // Warnings per name of the prefix, in the order logged.
    const auto warned = [&](const std::string& prefix) {
        std::vector<std::string> found;
        // Group 1 captures the acronym name from each warning line; the log is read in full on
        // every call, so earlier warnings are counted too.
        const std::regex line("ACRONYM: (" + prefix + "[0-9]+) unknown in DataDictionary");
        const std::string log = log_text();
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            found.push_back((*it)[1].str());
        }
        return found;
    };

    // Not yet full: each name once, however often it comes.
    send(names("BOUND_", 0, 10));
    // The second send repeats the same ten names, so the count stays at ten rather than twenty.
    send(names("BOUND_", 0, 10));
    ASSERT_EQ(warned("BOUND_").size(), 10u);

    // Fill it: the names are warned about in order until the bound is met.
    // Other tests of this process may have warned about a few names before.
    const int more = static_cast<int>(NEWUtilitySOAPMessage::kMaxReportedAcronyms) + 100;
    send(names("BOUND_", 0, more));
    const std::vector<std::string> filled = warned("BOUND_");
    ASSERT_LE(filled.size(), NEWUtilitySOAPMessage::kMaxReportedAcronyms);
    // Allows up to 16 slots already taken by names warned about in other tests of this process,
    // such as ONCE_ONLY_ACRONYM.
    ASSERT_GE(filled.size(), NEWUtilitySOAPMessage::kMaxReportedAcronyms - 16);
    // The warnings must run BOUND_0, BOUND_1 and so on with no gaps: the ten from the first sends,
    // then the new ones in send order until the bound stops them.
    for (std::size_t i = 0; i < filled.size(); ++i) {
        ASSERT_EQ(filled[i], "BOUND_" + std::to_string(i));
    }

    // Full: neither new names nor the ones already warned about are logged.
    send(names("LATE_", 0, 50) + names("BOUND_", 0, 20));
    EXPECT_TRUE(warned("LATE_").empty());
    EXPECT_EQ(warned("BOUND_").size(), filled.size());
}

// Each case sends one body through a fresh message, then casts the sent request to its expected
// type and checks the flags.
TEST_F(UtilityMessageTest, DeleteUndeleteAndChangeKey) {
    struct Case {
        const char* name;
        std::string body;
        void (*check)(const KPXAPI::KPXClientOut::Message&);
    };
    // The first case has no purge or cls_rec flags, so action 0 is expected with both db and ds
    // applied. With purge and cls_rec both set, cls_rec wins and gives action 2; del_db="false"
    // and del_ds="true" set the apply flags directly.
    const Case cases[] = {
        {"delete without flags deletes from both",
         request("<DeleteRecord handler=\"H\"><PUX>P</PUX><DOMAIN>2</DOMAIN></DeleteRecord>"),
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const DeleteRequest&>(m);
             EXPECT_EQ(r.m_action, 0);
             EXPECT_TRUE(r.m_apply_db);
             EXPECT_TRUE(r.m_apply_ds);
         }},
        {"purge and cls_rec: cls_rec wins",
         request("<DeleteRecord handler=\"H\" purge=\"true\" cls_rec=\"true\" del_db=\"false\" "
                 "del_ds=\"true\" move=\"FAIL\"><SIC>S</SIC><DOMAIN>2</DOMAIN></DeleteRecord>"),
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const DeleteRequest&>(m);
             EXPECT_EQ(r.m_action, 2);
             EXPECT_FALSE(r.m_apply_db);
             EXPECT_TRUE(r.m_apply_ds);
             EXPECT_EQ(r.m_move, 3);
         }},
        {"undelete",
         request("<UnDeleteRecord handler=\"H\" source=\"VUNO\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
                 "</UnDeleteRecord>"),
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const DeleteRequest&>(m);
             EXPECT_EQ(r.m_action, 1);
             EXPECT_TRUE(r.m_apply_db);
             EXPECT_FALSE(r.m_apply_ds);
             EXPECT_EQ(r.m_source, 1);
         }},
        {"change key to a SIC",
         request("<ChangeKey handler=\"H\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
                 "<Key type=\"sic\">NEW</Key></ChangeKey>"),
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const ChangeKeyRequest&>(m);
             EXPECT_EQ(r.s_key_type, 'S');
             EXPECT_EQ(r.s_key, "NEW");
         }},
        {"change key of type PUX; CreateModify before it is replaced",
         request("<CreateModify handler=\"H\"><PUX>P</PUX><DOMAIN>2</DOMAIN></CreateModify>"
                 "<ChangeKey handler=\"H\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
                 "<Key type=\"PUX\">NEW</Key></ChangeKey>"),
         [](const KPXAPI::KPXClientOut::Message& m) {
             const auto& r = dynamic_cast<const ChangeKeyRequest&>(m);
             EXPECT_EQ(r.s_key_type, 'R');
         }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure with the case name, because all cases share this loop.
        SCOPED_TRACE(c.name);
        NEWUtilitySOAPMessage message(m_core, nullptr);
        const auto sent = run(message, c.body);
        ASSERT_NE(sent, nullptr) << message.reply();
        c.check(*sent);
    }
}

// Every case must be answered at once, with no request sent, and its reply must contain the given
// fault text.
TEST_F(UtilityMessageTest, FaultsOfParsingAndValidation) {
    const struct {
        const char* name;
        std::string body;
        const char* fault;
    } cases[] = {
        {"no operation", request("<Other/>"),
         "<faultcode>soap:Client.ValidationFailed</faultcode>"},
        {"domain 65536",
         request("<CreateModify handler=\"H\"><PUX>P</PUX><DOMAIN>65536</DOMAIN></CreateModify>"),
         "Domain was invalid (0 or missing) in CreateModify message"},
        {"domain abc",
         request("<DeleteRecord handler=\"H\"><PUX>P</PUX><DOMAIN>abc</DOMAIN></DeleteRecord>"),
         "Domain was invalid (0 or missing) in DeleteRecord message"},
        {"no domain", request("<UnDeleteRecord handler=\"H\"><PUX>P</PUX></UnDeleteRecord>"),
         "Domain was invalid (0 or missing) in UnDeleteRecord message"},
        {"change key without domain", request("<ChangeKey><PUX>P</PUX></ChangeKey>"),
         "Domain was invalid (0 or missing) in ChangeKey message"},
        {"bad rebuild",
         request("<CreateModify rebuild=\"full\"><PUX>P</PUX><DOMAIN>1</DOMAIN></CreateModify>"),
         "Invalid rebuild type specified"},
        {"create with PUX only",
         request("<CreateModify create=\"true\"><PUX>P</PUX><DOMAIN>1</DOMAIN></CreateModify>"),
         "A SIC and PUX and domain must be specified on record create"},
        {"modify without key", request("<CreateModify><DOMAIN>1</DOMAIN></CreateModify>"),
         "A SIC or PUX and DOMAIN must be specified on record modifications"},
        {"delete without key", request("<DeleteRecord><DOMAIN>1</DOMAIN></DeleteRecord>"),
         "SIC or PUX and DOMAIN must be specified"},
        {"change key without key",
         request("<ChangeKey><PUX>P</PUX><DOMAIN>1</DOMAIN><Key type=\"sic\"/></ChangeKey>"),
         "Original SIC or PUX must be specified, and new key type and value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NEWUtilitySOAPMessage message(m_core, nullptr);
        EXPECT_EQ(run(message, c.body), nullptr);
        EXPECT_NE(message.reply().find(c.fault), std::string::npos) << message.reply();
    }
}

TEST_F(UtilityMessageTest, LiveOnlyAndWriteAccess) {
    const std::string body =
        request("<DeleteRecord handler=\"H\"><PUX>P</PUX><DOMAIN>2</DOMAIN></DeleteRecord>");
    // With client_state 7 the request is refused as StateInvalid, even though write access is
    // still granted from SetUp.
    m_core.client_state = 7;
    {
        NEWUtilitySOAPMessage message(m_core, nullptr);
        EXPECT_EQ(run(message, body), nullptr);
        EXPECT_NE(message.reply().find("soap:Client.StateInvalid"), std::string::npos);
    }
    // Back at state 6, removing every write host makes the same request fail with AccessDenied
    // instead.
    m_core.client_state = 6;
    m_core.write_hosts.clear();
    {
        NEWUtilitySOAPMessage message(m_core, nullptr);
        EXPECT_EQ(run(message, body), nullptr);
        EXPECT_NE(message.reply().find("soap:Client.AccessDenied"), std::string::npos);
    }
}

// Each case sends a DeleteRecord first so the message waits for an answer. A scripted UtilityReply
// is then fed through process_reply, and the HTTP reply built from it is checked.
TEST_F(UtilityMessageTest, RepliesShowWhatTheHandlerDid) {
    const struct {
        const char* name;
        std::int32_t result;
        void (*set)(KPXAPI::KPXClientIn::UtilityReply&);
        const char* body;
        int status;
    } cases[] = {
        {"created only", 0, [](KPXAPI::KPXClientIn::UtilityReply& r) { r.s_dri_created = 1; },
         "<soap:Body><OperationResult created=\"true\" ></OperationResult></soap:Body>", 200},
        {"nothing", 0, [](KPXAPI::KPXClientIn::UtilityReply&) {},
         "<soap:Body><OperationResult ></OperationResult></soap:Body>", 200},
        {"old PUX escaped", 0,
         [](KPXAPI::KPXClientIn::UtilityReply& r) {
             r.s_dri_deleted = 1;
             r.s_dri_chg_pux = 1;
             // The old PUX is escaped into the attribute: & becomes &amp; and " becomes &quot;.
             r.s_dri_old_pux = "A&\"B";
             r.s_dri_chg_rectype = 1;
         },
         "<OperationResult deleted=\"true\" changed_pux=\"true\" old_pux=\"A&amp;&quot;B\" "
         "changed_issue_type=\"true\" ></OperationResult>",
         200},
        {"failure", 2,
         [](KPXAPI::KPXClientIn::UtilityReply& r) { r.m_resultString = "no <record>"; },
         "<faultcode>RecordNotFound</faultcode>", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NEWUtilitySOAPMessage message(m_core, nullptr);
        ASSERT_NE(run(message, request("<DeleteRecord handler=\"H\"><PUX>P</PUX><DOMAIN>2</DOMAIN>"
                                       "</DeleteRecord>")),
                  nullptr);
        auto reply = std::make_shared<KPXAPI::KPXClientIn::UtilityReply>(1, 5);
        reply->m_result = c.result;
        c.set(*reply);
        bool close = false;
        bool restart = false;
        // process_reply accepts each of these replies; the close and restart outputs are not
        // checked.
        EXPECT_TRUE(message.process_reply(close, restart, reply, "H"));
        std::uint16_t status = 0;
        const std::string text = message.get_reply(status);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(text.find(c.body), std::string::npos) << text;
        // A success reply echoes the request id u1, and adds the stub's host name kpxhost, handler
        // H and version 1 to the header.
        if (c.status == 200) {
            EXPECT_NE(text.find("<soap:Header><id>u1</id><hostname>kpxhost</hostname><handler>H"
                                "</handler><version>1</version></soap:Header>"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_NE(text.find("no &lt;record&gt;"), std::string::npos) << text;
        }
    }
}

}  // namespace
