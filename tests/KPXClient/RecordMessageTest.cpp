// "RecordRequest" parsed into the API request, checked and answered, with a
// client core of the test's own that keeps what the job sends.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/InReply.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "src/KPXClient/RecordSOAPMessage.h"
#include "src/KPXClient/SnapSOAPMessage.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::KPXClientOut::RecordRetrieveRequest;
using PLUV::RecordSOAPMessage;

std::string request(const std::string& header, const std::string& record_request) {
    return "<soap:Envelope><soap:Header>" + header + "</soap:Header><soap:Body>" + record_request +
           "</soap:Body></soap:Envelope>";
}

// Sets up and tears down in mirror order. The field dictionary is loaded after the log fixture and
// unloaded before it, so acronyms such as TRADE_COUNT resolve for the whole test and nothing stays
// loaded between tests.
class RecordMessageTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        httptest::load_dictionary();
    }
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }

    // Runs the request; the sent API request, or null when none was sent.
    std::shared_ptr<RecordRetrieveRequest> run(RecordSOAPMessage& message,
                                               const std::string& body) {
        // dynamic_pointer_cast yields null both when the core sent nothing and when what it sent
        // is not a RecordRetrieveRequest. Either way the callers' non-null checks fail.
        return std::dynamic_pointer_cast<RecordRetrieveRequest>(m_core.run(message, body));
    }

    // Answers the message as its handler would, with record pux (domain 1)
    // holding TRADE_COUNT 4; the reply the message writes, and its status.
    std::string answer_record(RecordSOAPMessage& message, const std::string& pux,
                              std::uint16_t& status) {
        // The reply carries the message's own job id, cast to the signed 32-bit form the reply
        // takes. The single TRADE_COUNT field makes the echoed AcronymList non-empty.
        auto record = std::make_shared<KPXAPI::KPXClientIn::RecordRetrieveReply>(
            static_cast<std::int32_t>(message.get_job_id()));
        record->m_pux = pux;
        record->m_domain = 1;
        record->s_fields.push_back(httptest::make_field("TRADE_COUNT", "4"));
        bool close = false;
        bool restart = false;
        // close and restart are out flags that process_reply may set. They are started false and
        // then discarded; only the return value is checked.
        EXPECT_TRUE(message.process_reply(close, restart, record, "H"));
        // get_reply writes the HTTP status through the reference and returns the whole SOAP text;
        // ReplyHandling shows 200 for a record.
        return message.get_reply(status);
    }

    // Shared by every message the test builds. It keeps each send as a pair whose first member is
    // the handler name, so sent.back() is the latest job. client_state is read by the state check.
    httptest::StubCore m_core;
};

TEST_F(RecordMessageTest, AttributesAndElementsFillTheRequest) {
    struct Case {
        const char* name;
        std::string body;
        void (*check)(const RecordRetrieveRequest&);
    };
    // Each case pairs a body with a check of the fields it must set. A SIC sets key field 'S' and
    // wins over PUX. Without a SIC the field is 'R', even in next mode with no key at all. No
    // accessmode leaves mode 0; FIRST gives 2 and next gives 3, so mode names match in any case.
    // The expected_state header maps standby to 2 and live to 1. ret_constituents "1, 2,,3" skips
    // the blank and empty items, giving {1, 2, 3}.
    const Case cases[] = {
        {"SIC wins over PUX; job; domain with trailing text",
         request("",
                 "<RecordRequest handler=\"H\" job=\"31\"><PUX>P.L</PUX><SIC>S1</SIC>"
                 "<DOMAIN>12abc</DOMAIN></RecordRequest>"),
         [](const RecordRetrieveRequest& r) {
             EXPECT_EQ(r.c_rrq_key_field, 'S');
             EXPECT_EQ(r.s_rrq_key_value, "S1");
             EXPECT_EQ(r.u_rrq_key_domain, 12);
             EXPECT_EQ(r.m_KPX_job_id, 31);
             EXPECT_EQ(r.e_rrq_accmode, 0);
         }},
        {"rows in table order whatever the document's order; the first of a name counts",
         request("<id>x</id><!-- note --><id>y</id>",
                 "<RecordRequest job=\"4\" handler=\"H\"><DOMAIN>9</DOMAIN>text<SIC>S2</SIC>"
                 "<PUX>P.L</PUX><DOMAIN>abc</DOMAIN><SIC>S3</SIC></RecordRequest>"),
         [](const RecordRetrieveRequest& r) {
             EXPECT_EQ(r.c_rrq_key_field, 'S');
             EXPECT_EQ(r.s_rrq_key_value, "S2");
             EXPECT_EQ(r.u_rrq_key_domain, 9);
             EXPECT_EQ(r.m_KPX_job_id, 4);
         }},
        {"first in capitals, constituents, rows, underlying, expected state",
         request("<expected_state>standby</expected_state>",
                 "<RecordRequest handler=\"H\" accessmode=\"FIRST\" iterator_id=\"9\" "
                 "ret_constituents=\"1, 2,,3\" row_start=\"5\" row_count=\"4\" "
                 "underlying=\"True\"/>"),
         [](const RecordRetrieveRequest& r) {
             EXPECT_EQ(r.e_rrq_accmode, 2);
             EXPECT_EQ(r.u_rrq_request_id, 9u);
             EXPECT_EQ(r.s_ret_constituents, (std::vector<std::uint16_t>{1, 2, 3}));
             EXPECT_EQ(r.u_row_start, 5u);
             EXPECT_EQ(r.u_row_count, 4u);
             EXPECT_TRUE(r.b_inc_underlying);
             EXPECT_EQ(r.m_expected_state, 2);
         }},
        {"next with an empty constituents list and expected state LIVE",
         request("<expected_state>live</expected_state>",
                 "<RecordRequest handler=\"H\" accessmode=\"next\" iterator_id=\"2\" "
                 "ret_constituents=\"\"/>"),
         [](const RecordRetrieveRequest& r) {
             EXPECT_EQ(r.e_rrq_accmode, 3);
             EXPECT_TRUE(r.s_ret_constituents.empty());
             EXPECT_EQ(r.m_expected_state, 1);
             EXPECT_EQ(r.c_rrq_key_field, 'R');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh message each round, since one message carries one job. The stub core is shared,
        // so sent.back() is this round's send.
        RecordSOAPMessage message(m_core, nullptr);
        const auto sent = run(message, c.body);
        // On failure this prints the reply the message wrote, which holds the fault that stopped
        // the send.
        ASSERT_NE(sent, nullptr) << message.reply();
        EXPECT_EQ(m_core.sent.back().first, "H");
        // The correlation id is the message's own job id, which is how a reply finds its job. The
        // job attribute goes separately into m_KPX_job_id, as case one shows with 31.
        EXPECT_EQ(sent->m_correlation_id, static_cast<std::int32_t>(message.get_job_id()));
        c.check(*sent);
    }
}

// The DOMAIN text is read as C's sscanf "%hu" reads it (blanks and a sign
// first, trailing text ignored, kept to 16 bits); no number is a fault.
TEST_F(RecordMessageTest, DomainTextIsReadAsAnUnsignedShort) {
    const struct {
        const char* text;
        int value;  // -1: the "not numeric" fault
    } rows[] = {
        {"7", 7},          {"0", 0},
        {"007", 7},        {"12abc", 12},
        {"65535", 65535},  {"65536", 0},
        {"70000", 4464},   {"99999", 34463},
        {"123456", 57920}, {" 7", 7},
        {"+7", 7},         {"-1", 65535},
        {"1 2", 1},        {"99999999999999999999999", 65535},
        {"abc", -1},       {"-", -1},
        {"+", -1},
    };
    // Worked wraps kept to 16 bits: 70000 is 65536 + 4464, so it reads as 4464. 123456 - 65536
    // gives 57920. "-1" negates 1 to 65535. "65536" wraps to 0 and then meets the zero refusal
    // below. Leading blanks and a '+' are skipped, and "1 2" stops at the blank, giving 1.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("DOMAIN ") + row.text);
        RecordSOAPMessage record(m_core, nullptr);
        // PUX P is present, so only the DOMAIN text decides whether the request goes out.
        const auto sent = run(record, request("", std::string("<RecordRequest handler=\"H\">"
                                                              "<PUX>P</PUX><DOMAIN>") +
                                                      row.text + "</DOMAIN></RecordRequest>"));
        // Texts with no digits, such as "abc" or a lone sign, fail while parsing, and no request
        // reaches the core.
        if (row.value < 0) {
            EXPECT_EQ(sent, nullptr);
            EXPECT_NE(record.reply().find("Specified DOMAIN is not numeric"), std::string::npos)
                << record.reply();
        } else if (row.value == 0) {
            // Read, then refused: a lookup needs a domain.
            EXPECT_EQ(sent, nullptr);
            EXPECT_NE(record.reply().find("SIC or PUX and DOMAIN must be specified"),
                      std::string::npos)
                << record.reply();
        } else {
            ASSERT_NE(sent, nullptr) << record.reply();
            EXPECT_EQ(sent->u_rrq_key_domain, row.value);
        }
    }
}

// Row texts are read as C's atoi reads them, kept in 32 unsigned bits, by
// record and snap requests alike: QDT may send "-1" and gets 4294967295
// back. Beyond the long range the text clamps first, then wraps.
TEST_F(RecordMessageTest, RowTextsAreReadAsAtoiByRecordAndSnapRequests) {
    const struct {
        const char* text;
        std::uint32_t value;
    } rows[] = {
        {"0", 0},
        {"7", 7},
        {" 12 ", 12},
        {"\t+3", 3},
        {"4294967295", 4294967295u},
        {"-1", 4294967295u},
        {"-2147483649", 2147483647u},
        {"4294967296", 0},
        {"4294967297", 1},
        {"99999999999999999999", 4294967295u},  // LONG_MAX's low bits
        {"-99999999999999999999", 0},           // LONG_MIN's low bits
        {"12abc", 12},
        {"1.5", 1},
        {"abc", 0},
        {"", 0},
        {" ", 0},
    };
    // Each attribute runs through every row. The same text is checked in three places: the record
    // request sent, the attribute echoed in its reply, and a snap request with its key.
    for (const char* attribute : {"row_start", "row_count"}) {
        const bool start = std::string(attribute) == "row_start";
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(attribute) + "=\"" + row.text + "\"");
            const std::string given = std::string(attribute) + "=\"" + row.text + "\"";

            RecordSOAPMessage record(m_core, nullptr);
            // PUX P and DOMAIN 1 make a valid lookup, so only the row attribute varies between
            // rounds.
            const auto sent = run(record, request("", "<RecordRequest handler=\"H\" " + given +
                                                          "><PUX>P</PUX><DOMAIN>1</DOMAIN>"
                                                          "</RecordRequest>"));
            ASSERT_NE(sent, nullptr) << record.reply();
            // Worked example: "-2147483649" fits a long wider than 32 bits, and its low 32 bits
            // are 0x7FFFFFFF, hence 2147483647. "4294967297" keeps 1 once bit 32 is dropped. "1.5"
            // and "12abc" stop at the first non-digit.
            EXPECT_EQ(start ? sent->u_row_start : sent->u_row_count, row.value);
            std::uint16_t status = 0;
            // The reply echoes the stored value in decimal, not the text sent. So "-1" comes back
            // as 4294967295, and "" or "abc" as 0.
            const std::string echoed = answer_record(record, "P", status);
            EXPECT_NE(
                echoed.find(std::string(attribute) + "=\"" + std::to_string(row.value) + "\""),
                std::string::npos)
                << echoed;

            // A snap and its cancel read them into the API request and the
            // snap's key.
            for (const char* element : {"SnapRequest", "CancelSnapRequest"}) {
                SCOPED_TRACE(element);
                PLUV::SnapSOAPMessage snap(m_core, nullptr);
                // Each snap form needs the id header and an interval attribute as well. validate
                // must pass for every row, so no row text, not even an empty one, makes a snap or
                // its cancel invalid.
                std::string text = request(
                    "<id>5</id>", std::string("<") + element + " handler=\"H\" interval=\"1\" " +
                                      given + "><PUX>P</PUX><DOMAIN>1</DOMAIN></" + element + ">");
                // parse and validate are called directly, without the core, so no job runs. The
                // parsed request and the snap key are then read back and must agree on the value.
                snap.parse(text.data(), static_cast<std::uint32_t>(text.size()));
                std::string reason;
                EXPECT_TRUE(snap.validate(reason)) << reason;
                EXPECT_EQ(start ? snap.request().u_row_start : snap.request().u_row_count,
                          row.value);
                EXPECT_EQ(start ? snap.key().row_start : snap.key().row_count, row.value);
            }
        }
    }
}

TEST_F(RecordMessageTest, RunsInLiveAndStandbyOnly) {
    const std::string body =
        request("", "<RecordRequest handler=\"H\"><PUX>P</PUX><DOMAIN>1</DOMAIN></RecordRequest>");
    const struct {
        int state;
        bool sent;
    } states[] = {{6, true}, {7, true}, {5, false}, {3, false}};
    for (const auto& s : states) {
        m_core.client_state = s.state;
        RecordSOAPMessage message(m_core, nullptr);
        // The state number is printed on failure to tell the rounds apart.
        EXPECT_EQ(run(message, body) != nullptr, s.sent) << s.state;
        if (!s.sent) {
            EXPECT_NE(message.reply().find("soap:Client.StateInvalid"), std::string::npos);
        }
    }
}

TEST_F(RecordMessageTest, QueryDepthIsCappedWhateverTheDocumentsDepth) {
    // 33 nested Query levels already exceed the cap, and 100000 is refused the same way. Both give
    // SOAPParseFailed and no send.
    for (const int depth : {33, 100000}) {
        std::string query;
        for (int i = 0; i < depth; ++i) {
            query += "<Query>";
        }
        for (int i = 0; i < depth; ++i) {
            query += "</Query>";
        }
        RecordSOAPMessage message(m_core, nullptr);
        EXPECT_EQ(run(message, request("",
                                       "<RecordRequest handler=\"H\" accessmode=\"first\" "
                                       "iterator_id=\"1\">" +
                                           query + "</RecordRequest>")),
                  nullptr);
        EXPECT_NE(message.reply().find("soap:Client.SOAPParseFailed"), std::string::npos) << depth;
    }
    // Within the cap the query is built.
    RecordSOAPMessage message(m_core, nullptr);
    // One Query wrapping a lowercase query of type Or with a single field test stays under the
    // cap. The request is sent, and get_query returns the built query.
    EXPECT_NE(run(message, request("",
                                   "<RecordRequest handler=\"H\" accessmode=\"first\" "
                                   "iterator_id=\"1\"><Query><query type=\"Or\">"
                                   "<TRADE_COUNT>1</TRADE_COUNT></query></Query>"
                                   "</RecordRequest>")),
              nullptr);
    EXPECT_NE(message.get_query(), nullptr);
}

TEST_F(RecordMessageTest, ReplyHandling) {
    // A query in lookup mode is never evaluated: the record comes back.
    RecordSOAPMessage lookup(m_core, nullptr);
    ASSERT_NE(run(lookup, request("",
                                  "<RecordRequest handler=\"H\"><PUX>P</PUX><DOMAIN>1</DOMAIN>"
                                  "<Query><TRADE_COUNT>5</TRADE_COUNT></Query>"
                                  "</RecordRequest>")),
              nullptr);
    // A PUX with a DOMAIN makes this a lookup. is_scanning stays false and the Query is kept but
    // never applied to the record that comes back.
    EXPECT_FALSE(lookup.is_scanning());
    std::uint16_t status = 0;
    // The pux "P&Q" is escaped to P&amp;Q. row_start and row_count echo 0 because the request gave
    // neither. The header names the host and the handler the reply arrived from.
    EXPECT_EQ(answer_record(lookup, "P&Q", status),
              "<?xml version=\"1.0\"?><soap:Envelope "
              "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><hostname>"
              "kpxhost</hostname><handler>H</handler><version>1</version></soap:Header>"
              "<soap:Body><RecordReply pux=\"P&amp;Q\" domain=\"1\" hostname=\"kpxhost\" "
              "handler=\"H\" row_start=\"0\" row_count=\"0\"><AcronymList><TRADE_COUNT>4"
              "</TRADE_COUNT></AcronymList></RecordReply></soap:Body></soap:Envelope>");
    EXPECT_EQ(status, 200);

    // A record without fields: an empty body, status 200.
    RecordSOAPMessage empty(m_core, nullptr);
    ASSERT_NE(run(empty, request("",
                                 "<RecordRequest handler=\"H\"><PUX>P</PUX><DOMAIN>1</DOMAIN>"
                                 "</RecordRequest>")),
              nullptr);
    // A record reply for job 1 with no pux and no fields gives only an empty soap:Body, not an
    // empty RecordReply element.
    auto bare = std::make_shared<KPXAPI::KPXClientIn::RecordRetrieveReply>(1);
    bool close = false;
    bool restart = false;
    EXPECT_TRUE(empty.process_reply(close, restart, bare, "H"));
    EXPECT_EQ(empty.get_reply(status),
              "<?xml version=\"1.0\"?><soap:Envelope "
              "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><hostname>"
              "kpxhost</hostname><handler>H</handler><version>1</version></soap:Header>"
              "<soap:Body></soap:Body></soap:Envelope>");
    EXPECT_EQ(status, 200);

    // Result codes become fault codes; the handler's text is escaped.
    const struct {
        int result;
        const char* code;
    } results[] = {{1, "Failed"},
                   {2, "RecordNotFound"},
                   {3, "NextInvalid"},
                   {4, "RecordDeleted"},
                   {9, "Unknown"}};
    for (const auto& r : results) {
        RecordSOAPMessage failed(m_core, nullptr);
        ASSERT_NE(run(failed, request("",
                                      "<RecordRequest handler=\"H\"><PUX>P</PUX>"
                                      "<DOMAIN>1</DOMAIN></RecordRequest>")),
                  nullptr);
        // A plain Reply, not a record reply, carries the failure. Only its result code and text
        // are set.
        auto reply = std::make_shared<KPXAPI::KPXClientIn::Reply>(1, 0);
        reply->m_result = r.result;
        reply->m_resultString = "why <not>";
        EXPECT_TRUE(failed.process_reply(close, restart, reply, "H"));
        EXPECT_NE(failed.get_reply(status).find(
                      "<faultcode>" + std::string(r.code) +
                      "</faultcode><faultstring>Record retrieval failed</faultstring><details>"
                      "why &lt;not&gt;</details>"),
                  std::string::npos)
            << r.result;
        EXPECT_EQ(status, 500);
    }
}

}  // namespace
