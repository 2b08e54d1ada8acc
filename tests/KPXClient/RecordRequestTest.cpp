// "RecordRequest" end to end: the program, a scripted handler on its API
// port and curl as QDT. Whole reply bodies are compared with the files in
// expected/.
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "kpxapi/RecordRetrieveReply.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tests/KPXClient/support/RecordHandler.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts

class RecordRequestTest : public ProgramFixture {
protected:
    // Only the dictionary is loaded here; the program itself starts in serve. TearDown stops both
    // scripted handlers before the dictionary is unloaded.
    void SetUp() override { httptest::load_dictionary(); }
    void TearDown() override {
        m_handler.stop();
        m_other.stop();
        httptest::unload_dictionary();
    }

    // The program in LIVE with HANDLER1 serving the script.
    void serve() {
        // The program must be up before the handler connects to its API port; a fatal failure here
        // stops serve early.
        ASSERT_NO_FATAL_FAILURE(start_serving());

        using httptest::make_field;
        // alpha is stored under both "AAA.L" and "AAA", so the PUX lookup and the SIC lookup for
        // AAA find the same record. DSPLY_NAME holds already-escaped text, which the expected
        // files show as sent on.
        RecordHandler::Record alpha;
        alpha.pux = "AAA.L";
        alpha.domain = 7;
        alpha.fields.push_back(make_field("TRADE_COUNT", "42"));
        alpha.fields.push_back(make_field("DSPLY_NAME", "Alpha &amp; &lt;Co&gt;"));
        alpha.fields.push_back(make_field("PROD_PERM", "0", true));
        alpha.fields.push_back(make_field("ACVOL_1", "0"));
        alpha.fields.push_back(make_field("HALTED", "true", false, false));
        m_handler.add("AAA.L", alpha);
        m_handler.add("AAA", alpha);
        // W1 to W3 in domain 9, with TRADE_COUNT 1 to 3, form the walk handed out in order to
        // first and next retrievals. The scan test's retrieval counts rely on that order.
        for (int i = 1; i <= 3; ++i) {
            RecordHandler::Record walk;
            walk.pux = "W" + std::to_string(i);
            walk.domain = 9;
            walk.fields.push_back(make_field("TRADE_COUNT", std::to_string(i)));
            walk.fields.push_back(make_field("DSPLY_NAME", "walk " + std::to_string(i)));
            m_handler.add_to_walk(walk);
        }
        // connect must succeed within kStart before start begins answering requests.
        ASSERT_TRUE(m_handler.connect(m_api_port, kStart));
        m_handler.start();
    }

    qdt::Reply post(const std::string& body, const std::string& extra = "") {
        return soap_post("RecordRequest", body, extra);
    }

    // The reply's body equals the expected file (the actual body is kept in
    // the test's temporary directory when it does not).
    void expect_body(const qdt::Reply& given, const std::string& name) {
        // Job ids count every request the program has seen.
        qdt::Reply reply = given;
        // Masking the digits keeps the expected files independent of how many requests ran before;
        // for example, "jobid:17" becomes "jobid:ID".
        reply.body = std::regex_replace(reply.body, std::regex("jobid:[0-9]+"), "jobid:ID");
        const std::string expected = qdt::expected_file(name);
        // Only a mismatch writes the actual body, under the expected file's name with an actual_
        // prefix, so the two can be compared by hand.
        if (reply.body != expected) {
            std::ofstream(::testing::TempDir() + "actual_" + name, std::ios::binary) << reply.body;
        }
        EXPECT_EQ(reply.body, expected) << name;
    }

    RecordHandler m_handler{"HANDLER1"};
    RecordHandler m_other{"HANDLER2"};
};

struct Case {
    const char* name;
    const char* header;
    const char* body;
    int status;
    const char* expected;
};

TEST_F(RecordRequestTest, LookupsRetrievalsSelectionsAndFaults) {
    ASSERT_NO_FATAL_FAILURE(serve());
    // The cases run in order against one running program, and the lookup by PUX must stay first
    // because the checks below read seen[0]. The last five lead to faults before any retrieval
    // reaches HANDLER1: a bad host, a handler name with no connection, and DOMAIN 0.
    const Case cases[] = {
        {"lookup by PUX", "<id>q1</id>",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"lookup\" job=\"77\">"
         "<PUX>AAA.L</PUX><DOMAIN>7</DOMAIN></RecordRequest>",
         200, "record_lookup_pux.xml"},
        {"retrieve by SIC, SIC wins over PUX, whitespace kept",
         "<strip_whitespace>no</strip_whitespace>",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"RETRIEVE\">"
         "<PUX>ZZZ.L</PUX><SIC>AAA</SIC><DOMAIN>7</DOMAIN></RecordRequest>",
         200, "record_retrieve_sic.xml"},
        {"acronym list selects", "",
         "<RecordRequest handler=\"HANDLER1\"><PUX>AAA.L</PUX><DOMAIN>7</DOMAIN>"
         "<AcronymList><HALTED/><NO_SUCH_ACRONYM/><TRADE_COUNT/></AcronymList></RecordRequest>",
         200, "record_acronyms.xml"},
        {"acronym list excludes, not_null leaves out empty fields", "",
         "<RecordRequest handler=\"HANDLER1\" not_null=\"TRUE\"><PUX>AAA.L</PUX>"
         "<DOMAIN>7</DOMAIN><AcronymList exclude=\"true\"><HALTED/></AcronymList>"
         "</RecordRequest>",
         200, "record_exclude_not_null.xml"},
        {"unknown record", "",
         "<RecordRequest handler=\"HANDLER1\"><PUX>NONE.L</PUX><DOMAIN>7</DOMAIN>"
         "</RecordRequest>",
         500, "record_not_found.xml"},
        {"domain empty", "",
         "<RecordRequest handler=\"HANDLER1\"><PUX>AAA.L</PUX><DOMAIN></DOMAIN>"
         "</RecordRequest>",
         500, "record_domain_short.xml"},
        {"domain not numeric", "",
         "<RecordRequest handler=\"HANDLER1\"><PUX>AAA.L</PUX><DOMAIN>x1</DOMAIN>"
         "</RecordRequest>",
         500, "record_domain_not_numeric.xml"},
        {"no domain", "", "<RecordRequest handler=\"HANDLER1\"><PUX>AAA.L</PUX></RecordRequest>",
         500, "record_no_domain.xml"},
        {"first without iterator", "", "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\"/>",
         500, "record_no_iterator.xml"},
        {"access mode scan", "", "<RecordRequest handler=\"HANDLER1\" accessmode=\"scan\"/>", 500,
         "record_bad_accessmode.xml"},
        {"query operator XOR", "",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\" iterator_id=\"5\">"
         "<Query type=\"AND\"><Query type=\"XOR\"/></Query></RecordRequest>",
         500, "record_query_xor.xml"},
        {"unknown acronym in a query", "",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\" iterator_id=\"5\">"
         "<Query><NO_SUCH>1</NO_SUCH></Query></RecordRequest>",
         500, "record_query_unknown.xml"},
        {"host name of another server", "",
         "<RecordRequest handler=\"HANDLER1\" hostname=\"testkpx\"><PUX>AAA.L</PUX>"
         "<DOMAIN>7</DOMAIN></RecordRequest>",
         500, "record_hostname.xml"},
        {"handler not connected", "",
         "<RecordRequest handler=\"NOBODY\" hostname=\"TESTKPX\"><PUX>AAA.L</PUX>"
         "<DOMAIN>7</DOMAIN></RecordRequest>",
         500, "record_not_connected.xml"},
        {"request texts echoed escaped", "<id>a&lt;b&amp;'c'</id>",
         "<RecordRequest handler=\"H&amp;&lt;&gt;\"><PUX>AAA.L</PUX><DOMAIN>0</DOMAIN>"
         "</RecordRequest>",
         500, "record_escaped_echo.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is wrapped by qdt::envelope and posted. Both the status and the whole body,
        // with job ids masked, must match.
        const qdt::Reply reply = post(qdt::envelope(c.header, c.body));
        EXPECT_EQ(reply.status, c.status) << reply.body;
        expect_body(reply, c.expected);
    }
    // The lookup carried its key, domain and job id to the handler.
    const auto seen = m_handler.wait_requests(1, kReply);
    ASSERT_FALSE(seen.empty());
    // 'R' marks the PUX key, accmode 0 comes from accessmode="lookup", and 77 comes from the job
    // attribute.
    EXPECT_EQ(seen[0].key_field, 'R');
    EXPECT_EQ(seen[0].key, "AAA.L");
    EXPECT_EQ(seen[0].domain, 7);
    EXPECT_EQ(seen[0].job_id, 77);
    EXPECT_EQ(seen[0].accmode, 0);
    // Logged by the NOBODY case; the job id that follows is the one masked in its body.
    EXPECT_NE(m_run.log_text().find("Handler not connected for jobid:"), std::string::npos);
}

TEST_F(RecordRequestTest, MalformedAndMissingBodies) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const struct {
        const char* name;
        const char* body;
        const char* expected;
    } cases[] = {
        {"not well-formed", "<soap:Envelope><soap:Body><RecordRequest></soap:Body>",
         "record_malformed.xml"},
        {"no body at all", "", "record_empty_body.xml"},
        {"another envelope prefix", "<e:Envelope><e:Body><RecordRequest/></e:Body></e:Envelope>",
         "record_other_prefix.xml"},
    };
    // These bodies are posted as given, not wrapped by qdt::envelope. Each gives 500, including
    // the well-formed one that uses the e: prefix instead of soap:.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qdt::Reply reply = post(c.body);
        EXPECT_EQ(reply.status, 500);
        expect_body(reply, c.expected);
    }
}

TEST_F(RecordRequestTest, ScansFollowTheHandlerUntilAMatchOrItsEnd) {
    ASSERT_NO_FATAL_FAILURE(serve());
    struct Scan {
        const char* name;
        const char* request;
        int status;
        const char* expected;
        std::size_t requests;  // retrievals the handler sees for it
    };
    // requests counts retrievals. The first scan sees W1 (TRADE_COUNT 1, no match), then W2 (2, a
    // match): 2. The no-match scan walks W1 to W3 and one more next that ends in NextInvalid: 4. A
    // negated empty query and no query both take W1: 1 each.
    const Scan scans[] = {
        {"first until TRADE_COUNT 2",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\" iterator_id=\"11\" "
         "row_start=\"4294967295\" row_count=\"5\"><Query type=\"or\"><TRADE_COUNT>2</TRADE_COUNT>"
         "<Query negate=\"false\"><TRADE_COUNT>99</TRADE_COUNT></Query></Query></RecordRequest>",
         200, "record_scan_match.xml", 2},
        {"first with no match runs to NextInvalid",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\" iterator_id=\"12\">"
         "<Query><TRADE_COUNT>99</TRADE_COUNT></Query></RecordRequest>",
         500, "record_scan_end.xml", 4},
        {"negated empty query matches the first record",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\" iterator_id=\"13\">"
         "<Query negate=\"true\"/></RecordRequest>",
         200, "record_scan_negated.xml", 1},
        {"first without a query returns the record as it is",
         "<RecordRequest handler=\"HANDLER1\" accessmode=\"first\" iterator_id=\"14\"/>", 200,
         "record_scan_negated.xml", 1},
    };
    // total is the running count of retrievals across scans, so each scan's own retrievals start
    // at index first of the handler's list.
    std::size_t total = 0;
    for (const Scan& s : scans) {
        SCOPED_TRACE(s.name);
        const qdt::Reply reply = post(qdt::envelope("", s.request));
        EXPECT_EQ(reply.status, s.status) << reply.body;
        expect_body(reply, s.expected);
        const std::size_t first = total;
        total += s.requests;
        const auto seen = m_handler.wait_requests(total, kReply);
        ASSERT_GE(seen.size(), total);
        // Each scan opens with a first retrieval (accmode 2) that carries its iterator, key and
        // rows.
        EXPECT_EQ(seen[first].accmode, 2);
        for (std::size_t i = first + 1; i < total; ++i) {
            // Follow-ups: next, same iterator and job id, no key.
            EXPECT_EQ(seen[i].accmode, 3);
            EXPECT_EQ(seen[i].iterator_id, seen[first].iterator_id);
            EXPECT_EQ(seen[i].correlation_id, seen[first].correlation_id);
            EXPECT_EQ(seen[i].key, "");
            EXPECT_EQ(seen[i].row_start, seen[first].row_start);
        }
    }
    // The first scan's row_start of 4294967295 reached the handler unchanged.
    EXPECT_EQ(m_handler.wait_requests(total, kReply)[0].row_start, 4294967295u);
}

TEST_F(RecordRequestTest, ReplyFromAnotherHandlerIsDroppedAndALateReplyIsIgnored) {
    // A one-second timeout and clean interval let the held job expire within the test's waits.
    m_settings["kpxclient.outstanding_jobs_timeout_in_seconds"] = "1";
    m_settings["kpxclient.outstanding_jobs_clean_interval_in_seconds"] = "1";
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_TRUE(m_other.connect(m_api_port, kStart));
    const std::string lookup =
        qdt::envelope("",
                      "<RecordRequest handler=\"HANDLER1\"><PUX>AAA.L</PUX><DOMAIN>7</DOMAIN>"
                      "</RecordRequest>");

    // HANDLER2 answers HANDLER1's job first, with a record of its own.
    m_handler.hold();
    qdt::Reply reply;
    // post blocks until the program answers, so it runs on its own thread while the test drives
    // the handlers.
    std::thread client([&] { reply = post(lookup); });
    auto seen = m_handler.wait_requests(1, kReply);
    ASSERT_EQ(seen.size(), 1u);
    // The forged reply takes HANDLER1's correlation id, so it names the held job, but it arrives
    // on HANDLER2's connection.
    KPXAPI::KPXClientIn::RecordRetrieveReply forged(seen[0].correlation_id);
    forged.m_pux = "FORGED";
    forged.m_domain = 7;
    forged.s_fields.push_back(httptest::make_field("TRADE_COUNT", "666"));
    ASSERT_TRUE(m_other.fake().send(forged));
    // The program logs the drop and keeps the job open. HANDLER1's real reply, released next,
    // answers it.
    EXPECT_TRUE(m_run.wait_for_log("dropped: the job addressed handler HANDLER1", kReply));
    m_handler.release();
    client.join();
    EXPECT_EQ(reply.status, 200);
    // The body is the plain lookup of AAA.L, not the forged record.
    expect_body(reply, "record_lookup_plain.xml");

    // A reply that comes after its job was cleaned up goes nowhere; the
    // request was answered with the time-out fault meanwhile.
    m_handler.hold();
    // The held handler keeps its answer back past the one-second timeout, so this thread gets the
    // JobTimeout fault.
    std::thread late([&] { reply = post(lookup); });
    seen = m_handler.wait_requests(2, kReply);
    ASSERT_EQ(seen.size(), 2u);
    // The join comes before the release, so the fault must arrive while the handler still holds
    // its reply.
    late.join();
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("soap:Server.JobTimeout"), std::string::npos) << reply.body;
    // Releasing now sends the reply for the job that was already cleaned up, and it has nowhere to
    // go.
    m_handler.release();
    // The program goes on serving.
    seen = m_handler.wait_requests(2, kReply);
    // A third lookup after the late reply still gets the plain record, with status 200.
    reply = post(lookup);
    EXPECT_EQ(reply.status, 200);
    expect_body(reply, "record_lookup_plain.xml");
}

}  // namespace
