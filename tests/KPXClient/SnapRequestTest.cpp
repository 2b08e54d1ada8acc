// "SnapRequest" and "CancelSnapRequest" end to end: the program, a handler
// on its API port whose record changes from one retrieval to the next, curl
// as QDT and a fake web service on QDT's address taking the pushes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/HandlerConnect.h"
#include "tests/KPXClient/support/ProgramFixture.h"
#include "tools/apihandler/FakeHandler.h"
#include "tools/httppeer/FakeWebService.h"

namespace {

using namespace clienttest;  // NOLINT: the fixture's waits and texts
using KPXAPI::t_dbe_global_field_vector;

// A handler that answers the n-th retrieval of a key with the n-th record of
// that key's script (the last one once the script runs out); keys without a
// script get "RecordNotFound". It can hold its answers, and drop its
// connection.
class ScriptedHandler {
public:
    // One record the handler can answer with: its PUX, domain and fields.
    struct Step {
        std::string pux;
        std::uint16_t domain = 0;
        t_dbe_global_field_vector fields;
    };

    // What a retrieval asked for.
    struct Seen {
        std::int32_t job_id = 0;
        std::uint32_t request_id = 0;
        std::int32_t accmode = 0;
        char key_field = 0;
        std::uint16_t domain = 0;
        std::vector<std::uint16_t> ret_constituents;
    };

    explicit ScriptedHandler(const std::string& name) : m_handler(name) {}
    ~ScriptedHandler() { stop(); }

    // If connect_handler fails, no reading thread is started.
    bool connect(std::uint16_t port) {
        if (!connect_handler(m_handler, port, kStart)) {
            return false;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }
    // Replaces any earlier script for the key. run reads scripts under the same mutex.
    void script(const std::string& key, std::vector<Step> steps) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts[key] = std::move(steps);
    }
    // While held, run records each retrieval but does not answer it. The notify wakes run when the
    // hold is lifted.
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = on;
        m_changed.notify_all();
    }
    // Retrievals seen for the key so far, waiting (bounded) for at least n.
    std::size_t wait_seen(const std::string& key, std::size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // m_seen[key] creates an empty entry if needed. After a timeout the smaller count is
        // returned, so callers compare it themselves.
        m_changed.wait_for(lock, kReply, [&] { return m_seen[key].size() >= n; });
        return m_seen[key].size();
    }
    std::vector<Seen> seen(const std::string& key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen[key];
    }
    // Drops the connection to the program (the reading thread ends first).
    void disconnect() {
        // stop joins the reading thread first, so nothing is reading from the link when it closes.
        stop();
        m_handler.link().close();
    }
    void stop() {
        // m_stop is set before hold(false), so run's wait predicate sees it and returns. stop can
        // run twice (TearDown, then the destructor); the second join is skipped because the thread
        // is no longer joinable.
        m_stop = true;
        hold(false);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void run() {
        while (!m_stop) {
            std::shared_ptr<KPXAPI::KPXClientOut::Message> message;
            // Receive timeouts and frames other than record requests are skipped. The bounded
            // receive lets the loop check m_stop regularly.
            if (m_handler.receive(&message, 100) != apihandler::FrameLink::MESSAGE ||
                message->m_msgtype != KPXAPI::KPXClientOut::RECORD_REQUEST_REQ) {
                continue;
            }
            const auto& request =
                static_cast<const KPXAPI::KPXClientOut::RecordRetrieveRequest&>(*message);
            KPXAPI::KPXClientIn::RecordRetrieveReply reply(request.m_correlation_id);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Retrievals are recorded under the key value, whichever key field was used.
                auto& seen = m_seen[request.s_rrq_key_value];
                seen.push_back(Seen{request.m_KPX_job_id, request.u_rrq_request_id,
                                    request.e_rrq_accmode, request.c_rrq_key_field,
                                    request.u_rrq_key_domain, request.s_ret_constituents});
                // The notify comes before the hold wait, so wait_seen sees a retrieval even while
                // its answer is held.
                m_changed.notify_all();
                // Waiting releases the mutex, so the test's script, hold and seen calls keep
                // working meanwhile.
                m_changed.wait(lock, [&] { return !m_hold || m_stop; });
                const auto script = m_scripts.find(request.s_rrq_key_value);
                if (script == m_scripts.end() || script->second.empty()) {
                    reply.m_result = KPXAPI::RESULT_RECORD_NOT_FOUND;
                    reply.m_resultString = "no record " + request.s_rrq_key_value;
                } else {
                    const auto& steps = script->second;
                    // seen already counts this retrieval, so its size is at least 1. With two
                    // steps, retrievals 1, 2, 3 pick min(1,2)-1 = 0, min(2,2)-1 = 1 and min(3,2)-1
                    // = 1.
                    const Step& step = steps[std::min(seen.size(), steps.size()) - 1];
                    reply.m_pux = step.pux;
                    reply.m_domain = step.domain;
                    reply.s_fields = step.fields;
                }
            }
            // The reply is sent after the lock is released.
            m_handler.send(reply);
        }
    }

    apihandler::FakeHandler m_handler;
    std::thread m_thread;
    // Atomic because run reads it outside the mutex.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // m_hold, m_scripts and m_seen are guarded by m_mutex.
    bool m_hold = false;
    std::map<std::string, std::vector<Step>> m_scripts;
    std::map<std::string, std::vector<Seen>> m_seen;
};

using CurlReply = qdt::Reply;
using qdt::envelope;

// The interval argument is the whole attribute text, so "" leaves it out. extra goes into the
// start tag. DOMAIN is fixed at 7, matching step().
std::string snap(const std::string& id, const std::string& pux, const std::string& extra = "",
                 const std::string& interval = " interval=\"1\"") {
    return envelope("<id>" + id + "</id>", "<SnapRequest handler=\"HANDLER1\"" + interval + extra +
                                               "><PUX>" + pux +
                                               "</PUX><DOMAIN>7</DOMAIN></SnapRequest>");
}

// The id is fixed at 99. An empty handler gives handler="", and an empty domain leaves out the
// DOMAIN element.
std::string cancel(const std::string& pux, const std::string& handler = "HANDLER1",
                   const std::string& domain = "<DOMAIN>7</DOMAIN>") {
    return envelope("<id>99</id>", "<CancelSnapRequest handler=\"" + handler + "\"><PUX>" + pux +
                                       "</PUX>" + domain + "</CancelSnapRequest>");
}

// Every envelope the program sends starts with this text, and the expected replies and pushes are
// built on it.
const std::string kHeader =
    "<?xml version=\"1.0\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>";

class SnapRequestTest : public ProgramFixture {
protected:
    void SetUp() override {
        httptest::load_dictionary();
        // Pushes go to the fake web service's port on the loopback address the program knows QDT
        // by.
        m_settings["kpxclient.ws.port"] = std::to_string(m_web.port());
        m_settings["kpxclient.snap_timeout"] = "3";
        // Far shorter than a snap's life: running snaps must not be cleaned.
        m_settings["kpxclient.outstanding_jobs_timeout_in_seconds"] = "1";
        m_settings["kpxclient.outstanding_jobs_clean_interval_in_seconds"] = "1";
    }
    void TearDown() override {
        // The handler thread is stopped before the dictionary its fields rely on is unloaded.
        m_handler.stop();
        httptest::unload_dictionary();
    }

    void serve() {
        ASSERT_NO_FATAL_FAILURE(start_serving());
        // The handler connects only after the program serves, because it needs the program's API
        // port.
        ASSERT_TRUE(m_handler.connect(m_api_port));
    }

    static ScriptedHandler::Step step(const std::vector<std::pair<const char*, const char*>>& set) {
        ScriptedHandler::Step s;
        s.pux = "AAA.L";
        s.domain = 7;
        for (const auto& field : set) {
            s.fields.push_back(httptest::make_field(field.first, field.second));
        }
        return s;
    }

    CurlReply post(const std::string& body, const std::string& extra = "") {
        // extra holds further curl arguments, such as --interface to send from another address.
        return soap_post("SnapRequest", body, extra);
    }

    // The pushes so far, waiting (bounded) for at least n.
    std::vector<httppeer::Request> pushes(std::size_t n) {
        // The wait is bounded and may return fewer than n pushes, so callers check the size.
        m_web.wait_for_requests(n);
        return m_web.requests();
    }

    // The body of a plain reply, as QDT gets it.
    static std::string operation_result(const std::string& id) {
        return kHeader + "<id>" + id +
               "</id><hostname>TESTKPX</hostname><handler>HANDLER1</handler><version>1</version>"
               "</soap:Header><soap:Body><OperationResult/></soap:Body></soap:Envelope>";
    }

    // Occurrences of text in the program's log.
    std::size_t log_count(const std::string& text) {
        const std::string log = m_run.log_text();
        std::size_t count = 0;
        // Each search starts one past the last match, so overlapping matches are counted too.
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    httppeer::FakeWebService m_web;
    // The name must match the handler attribute "HANDLER1" that snap() and cancel() send.
    ScriptedHandler m_handler{"HANDLER1"};
};

TEST_F(SnapRequestTest, PushesInitThenDeltasThenTimesOut) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto first = step({{"TRADE_COUNT", "1"}, {"DSPLY_NAME", "Alpha"}, {"ACVOL_1", "5"}});
    const auto second = step({{"TRADE_COUNT", "2"}, {"DSPLY_NAME", "Alpha"}});
    // The second result stays: later retrievals push nothing.
    m_handler.script("AAA.L", {first, second});

    // Header id 41 becomes the request id. The job and ret_constituents attributes pass through to
    // the handler.
    const CurlReply reply = post(snap("41", "AAA.L", " ret_constituents=\"3, 5,7\" job=\"8\""));
    EXPECT_EQ(reply.status, 200) << reply.body;
    // A 200 with OperationResult comes only once the first push is accepted, as
    // FirstPushNotAcceptedFaultsTheRequest shows.
    EXPECT_EQ(reply.body, operation_result("41"));

    const auto got = pushes(3);
    ASSERT_GE(got.size(), 3u);
    const std::string head =
        kHeader +
        "<id>41</id><hostname>TESTKPX</hostname><handler>HANDLER1</handler><version>1</version>"
        "</soap:Header><soap:Body>";
    const std::string tail = "</soap:Body></soap:Envelope>";
    const std::string attributes =
        "pux=\"AAA.L\" domain=\"7\" hostname=\"TESTKPX\" handler=\"HANDLER1\" "
        "row_start=\"0\" row_count=\"0\"";
    const struct {
        const char* path;
        const char* action;
        std::string body;
    } expected[] = {
        {"/SnapInit", "RecordRetrieve",
         head + "<RecordReply " + attributes +
             "><AcronymList><TRADE_COUNT>1</TRADE_COUNT><DSPLY_NAME>Alpha</DSPLY_NAME>"
             "<ACVOL_1>5</ACVOL_1></AcronymList></RecordReply>" +
             tail},
        // Merged: the changed field, and the vanished one as a blank.
        {"/SnapDelta", "Snaps",
         head + "<RecordReply " + attributes +
             "><AcronymList><TRADE_COUNT>2</TRADE_COUNT><ACVOL_1/></AcronymList></RecordReply>" +
             tail},
        {"/SnapTimeout", "Snaps",
         head + "<SnapTimeout " + attributes + " reason=\"Exceeded time limit\"/>" + tail},
    };
    // Exactly three pushes: from the third retrieval on, the handler repeats the second record, so
    // nothing changes and nothing is pushed before the timeout.
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(got[i].method, "POST");
        EXPECT_EQ(got[i].path, expected[i].path);
        ASSERT_EQ(got[i].headers.count("SOAPAction"), 1u);
        EXPECT_EQ(got[i].headers.at("SOAPAction"), expected[i].action);
        EXPECT_EQ(got[i].body, expected[i].body);
    }
    EXPECT_TRUE(m_run.wait_for_log("Removed Snap job after timeout", kReply));
    const auto seen = m_handler.seen("AAA.L");
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].job_id, 8);
    EXPECT_EQ(seen[0].ret_constituents, (std::vector<std::uint16_t>{3, 5, 7}));
    EXPECT_EQ(seen[0].request_id, 41u);
    EXPECT_EQ(seen[0].accmode, 1);
    // Only a PUX was given, so the key field is 'R'.
    EXPECT_EQ(seen[0].key_field, 'R');
    EXPECT_EQ(seen[0].domain, 7);
    // Retrievals that found nothing new pushed nothing.
    EXPECT_GE(seen.size(), 3u);
}

struct FaultCase {
    const char* name;
    std::string body;
    const char* faultcode;
    const char* details;  // a part of the fault's text
};

TEST_F(SnapRequestTest, RequestsThatCannotStartASnapGetFaults) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string body_start = "<SnapRequest handler=\"HANDLER1\" interval=\"1\">";
    // A missing, zero or negative interval gives the same fault, and a non-numeric id is treated
    // like a missing one. DOMAIN errors are parse faults, not validation faults. A cancel is
    // checked for handler, then PUX, then domain, and only then looked up in the registry.
    const FaultCase cases[] = {
        {"no interval", snap("1", "AAA.L", "", ""), "soap:Client.ValidationFailed",
         "A positive interval in seconds is required for snap request"},
        {"interval 0", snap("1", "AAA.L", "", " interval=\"0\""), "soap:Client.ValidationFailed",
         "A positive interval in seconds is required for snap request"},
        {"interval negative", snap("1", "AAA.L", "", " interval=\"-3\""),
         "soap:Client.ValidationFailed",
         "A positive interval in seconds is required for snap request"},
        {"no header id", envelope("", body_start + "<PUX>AAA.L</PUX></SnapRequest>"),
         "soap:Client.ValidationFailed",
         "PUX/SIC value and request ID are required for snap request"},
        {"header id not numeric", snap("abc", "AAA.L"), "soap:Client.ValidationFailed",
         "PUX/SIC value and request ID are required for snap request"},
        {"no PUX nor SIC", envelope("<id>3</id>", body_start + "<DOMAIN>7</DOMAIN></SnapRequest>"),
         "soap:Client.ValidationFailed",
         "PUX/SIC value and request ID are required for snap request"},
        {"domain not numeric",
         envelope("<id>3</id>", body_start + "<PUX>A</PUX><DOMAIN>abc</DOMAIN></SnapRequest>"),
         "soap:Client.SOAPParseFailed", "Specified DOMAIN is not numeric"},
        {"domain empty",
         envelope("<id>3</id>", body_start + "<PUX>A</PUX><DOMAIN></DOMAIN></SnapRequest>"),
         "soap:Client.SOAPParseFailed", "Specified DOMAIN is too short"},
        {"host name of another server",
         envelope("<id>3</id>",
                  "<SnapRequest handler=\"HANDLER1\" hostname=\"OTHER\" interval=\"1\">"
                  "<PUX>A</PUX></SnapRequest>"),
         "soap:Client.ValidationFailed", "KPXClient hostname set but incorrect"},
        {"cancel without handler", cancel("AAA.L", ""), "soap:Server.SnapRequest.NoHandler",
         "No Handler provided in CancelSnapRequest"},
        {"cancel without PUX", cancel("", "HANDLER1"), "soap:Server.SnapRequest.NoPUX",
         "No PUX provided in CancelSnapRequest"},
        {"cancel without DOMAIN", cancel("AAA.L", "HANDLER1", ""),
         "soap:Server.SnapRequest.NoDomain", "No Domain provided in CancelSnapRequest"},
        {"cancel of no snap", cancel("AAA.L"), "soap:Server.SnapRequest.InvalidPUXDomainHandler",
         "Unknown SNAP request, couldn't find PUX/Domain/Handler key"},
        {"first retrieval fails", snap("4", "NONE.L"), "RecordNotFound", "no record NONE.L"},
    };
    // In the last case the handler's RecordNotFound result and text reach QDT as faultcode and
    // details.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CurlReply reply = post(c.body);
        EXPECT_EQ(reply.status, 500) << reply.body;
        EXPECT_NE(reply.body.find("<faultcode>" + std::string(c.faultcode) + "</faultcode>"),
                  std::string::npos)
            << reply.body;
        EXPECT_NE(reply.body.find(c.details), std::string::npos) << reply.body;
    }
    // Only the request that passed its checks reached the handler, and
    // nothing was pushed.
    EXPECT_EQ(m_handler.seen("AAA.L").size(), 0u);
    EXPECT_EQ(m_handler.seen("NONE.L").size(), 1u);
    EXPECT_TRUE(m_web.requests().empty());
}

TEST_F(SnapRequestTest, CancelEndsASnapOnlyForItsOwnHost) {
    ASSERT_NO_FATAL_FAILURE(serve());
    m_handler.script("AAA.L", {step({{"TRADE_COUNT", "1"}})});
    ASSERT_EQ(post(snap("61", "AAA.L")).status, 200);
    ASSERT_GE(pushes(1).size(), 1u);

    // Another host names the right key: for it there is no such snap.
    CurlReply reply = post(cancel("AAA.L"), "--interface 127.0.0.2");
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_NE(reply.body.find("soap:Server.SnapRequest.InvalidPUXDomainHandler"), std::string::npos)
        << reply.body;
    // The snap goes on retrieving.
    const std::size_t before = m_handler.seen("AAA.L").size();
    // Waits for a retrieval beyond the count before the failed cancel, which proves the snap still
    // runs.
    EXPECT_GT(m_handler.wait_seen("AAA.L", before + 1), before);

    reply = post(cancel("AAA.L"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The cancel's reply carries the cancel's own id, 99.
    EXPECT_EQ(reply.body, kHeader +
                              "<id>99</id><hostname>TESTKPX</hostname><handler>HANDLER1"
                              "</handler><version>1</version></soap:Header><soap:Body>"
                              "<OperationResult/></soap:Body></soap:Envelope>");
    // Gone from the registry: a second cancel finds nothing.
    reply = post(cancel("AAA.L"));
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_NE(reply.body.find("Unknown SNAP request"), std::string::npos) << reply.body;
}

TEST_F(SnapRequestTest, CancelBeforeTheFirstReplyFindsNothingAndTheSnapGoesOn) {
    ASSERT_NO_FATAL_FAILURE(serve());
    m_handler.script("AAA.L", {step({{"TRADE_COUNT", "1"}})});
    // Holding keeps the first retrieval unanswered, so the snap request stays in flight.
    m_handler.hold(true);
    CurlReply started;
    // The post blocks until the program answers, so it runs on its own thread.
    std::thread qdt([&] { started = post(snap("71", "AAA.L")); });
    // Once the handler has seen the retrieval, the cancel is sent while the snap waits for its
    // first reply.
    EXPECT_EQ(m_handler.wait_seen("AAA.L", 1), 1u);
    const CurlReply reply = post(cancel("AAA.L"));
    // Before its first reply the snap is not in the registry, so the cancel finds nothing.
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_NE(reply.body.find("Unknown SNAP request"), std::string::npos) << reply.body;
    m_handler.hold(false);
    qdt.join();
    EXPECT_EQ(started.status, 200) << started.body;
    const auto got = pushes(1);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/SnapInit");
    // After the init push the snap is registered, and the same cancel now succeeds.
    EXPECT_EQ(post(cancel("AAA.L")).status, 200);
}

TEST_F(SnapRequestTest, DuplicatesByIdOrKeyReplaceTheOldSnap) {
    ASSERT_NO_FATAL_FAILURE(serve());
    m_handler.script("AAA.L", {step({{"TRADE_COUNT", "1"}})});
    m_handler.script("BBB.L", {step({{"TRADE_COUNT", "2"}})});
    ASSERT_EQ(post(snap("81", "AAA.L")).status, 200);
    // Same id, another key: the AAA.L snap goes.
    ASSERT_EQ(post(snap("81", "BBB.L")).status, 200);
    // Same id with a new key replaces the AAA.L snap: one WRN_90222, and cancelling AAA.L then
    // fails.
    EXPECT_EQ(log_count("WRN_90222"), 1u);
    EXPECT_NE(post(cancel("AAA.L")).status, 200);
    // New id, same key: the first BBB.L snap goes.
    ASSERT_EQ(post(snap("82", "BBB.L")).status, 200);
    EXPECT_EQ(log_count("WRN_90222"), 2u);
    EXPECT_NE(m_run.log_text().find("Duplicate Snap request received, previous removed"),
              std::string::npos);
    // Another host may not replace it.
    CurlReply reply = post(snap("82", "BBB.L"), "--interface 127.0.0.2");
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_NE(reply.body.find("soap:Server.SnapRequest.InvalidPUXDomainHandler"), std::string::npos)
        << reply.body;
    EXPECT_EQ(log_count("WRN_90222"), 2u);

    // One snap by id and another by key: both are replaced, and neither
    // removal takes the new snap's entries with it.
    ASSERT_EQ(post(snap("83", "AAA.L")).status, 200);
    // 83 BBB.L matches the AAA.L snap by id and snap 82 by key. Both are replaced, so the warning
    // count goes from 2 to 4.
    ASSERT_EQ(post(snap("83", "BBB.L")).status, 200);
    EXPECT_EQ(log_count("WRN_90222"), 4u);
    // This succeeding shows that removing the two old snaps left the new snap's id and key entries
    // in place.
    reply = post(cancel("BBB.L"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(post(cancel("AAA.L")).status, 200);
}

TEST_F(SnapRequestTest, HandlerDisconnectEndsTheSnapWithATimeoutPush) {
    ASSERT_NO_FATAL_FAILURE(serve());
    m_handler.script("AAA.L", {step({{"TRADE_COUNT", "1"}})});
    ASSERT_EQ(post(snap("91", "AAA.L")).status, 200);
    ASSERT_GE(pushes(1).size(), 1u);
    // The reading thread stops and the link closes. The program then ends the snap with a timeout
    // push giving a reason.
    m_handler.disconnect();
    const auto got = pushes(2);
    ASSERT_GE(got.size(), 2u);
    // got[0] is the init push, so the second push is the timeout.
    EXPECT_EQ(got[1].path, "/SnapTimeout");
    EXPECT_NE(got[1].body.find("reason=\"No response from handler\""), std::string::npos)
        << got[1].body;
    EXPECT_TRUE(
        m_run.wait_for_log("Removed Snap job after failed to get response from handler", kReply));
}

// The first push reaches nobody (no web service on 127.0.0.2) or is not
// accepted (503): QDT gets the fault, not "<OperationResult/>", and no snap
// runs on (a cancel from the same host finds none).
TEST_F(SnapRequestTest, FirstPushNotAcceptedFaultsTheRequest) {
    m_web.set_answerer([](const httppeer::Request& r) {
        // Only BBB.L's init push is refused; every other request gets 200.
        const int code =
            r.path == "/SnapInit" && r.body.find("BBB.L") != std::string::npos ? 503 : 200;
        return httppeer::Answer{httppeer::FakeWebService::response(code, "X", {}, ""), false};
    });
    ASSERT_NO_FATAL_FAILURE(serve());
    auto record = [](const char* pux) {
        ScriptedHandler::Step s = step({{"TRADE_COUNT", "1"}});
        s.pux = pux;
        return s;
    };
    const struct {
        const char* name;
        const char* pux;
        const char* from;  // curl's source address
    } cases[] = {
        {"web service down", "AAA.L", "--interface 127.0.0.2"},
        {"first push answered 503", "BBB.L", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_handler.script(c.pux, {record(c.pux)});
        const CurlReply reply = post(snap("95", c.pux), c.from);
        EXPECT_EQ(reply.status, 500) << reply.body;
        EXPECT_NE(reply.body.find("soap:Server.SnapRequest.SnapSendRetrieveReplyFailed"),
                  std::string::npos)
            << reply.body;
        EXPECT_NE(reply.body.find("Failed to send initial Retrieve reply back to KPX"),
                  std::string::npos)
            << reply.body;
        // The cancel comes from the same address as the snap, so only a missing snap explains the
        // fault.
        const CurlReply cancelled = post(cancel(c.pux), c.from);
        EXPECT_EQ(cancelled.status, 500) << cancelled.body;
        EXPECT_NE(cancelled.body.find("InvalidPUXDomainHandler"), std::string::npos)
            << cancelled.body;
    }
    // The unreachable web service shows up in the log.
    EXPECT_TRUE(m_run.wait_for_log("Server connection failed", kReply)) << m_run.log_text();
}

// A "/SnapTimeout" push the web service does not accept is logged once; the
// snap has ended all the same.
TEST_F(SnapRequestTest, FailedTimeoutPushIsLogged) {
    m_web.set_answerer([](const httppeer::Request& r) {
        // Only the timeout push is refused; the init push and any deltas succeed.
        const int code = r.path == "/SnapTimeout" ? 503 : 200;
        return httppeer::Answer{httppeer::FakeWebService::response(code, "X", {}, ""), false};
    });
    ASSERT_NO_FATAL_FAILURE(serve());
    m_handler.script("AAA.L", {step({{"TRADE_COUNT", "1"}})});
    ASSERT_EQ(post(snap("97", "AAA.L")).status, 200);
    // The log line names the web service's address and port.
    const std::string line = "SnapTimeout push to 127.0.0.1:" + std::to_string(m_web.port()) +
                             " failed for snap job id:";
    EXPECT_TRUE(m_run.wait_for_log(line, kStart)) << m_run.log_text();
    const auto got = m_web.requests();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().path, "/SnapTimeout");
    EXPECT_TRUE(m_run.wait_for_log("Removed Snap job after timeout", kReply));
    // Counted after the removal log, this shows the failed timeout push was logged only once.
    EXPECT_EQ(log_count(line), 1u);
    EXPECT_NE(post(cancel("AAA.L")).status, 200) << "the snap has ended";
}

}  // namespace
