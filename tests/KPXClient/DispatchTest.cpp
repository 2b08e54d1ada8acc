// Field values of notifications written as XML elements; the inbound API
// queues of a client that is not started (the test thread is its client
// thread).
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/InReply.h"
#include "kpxapi/NoticeRequest.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientJob.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::KPXClient;

class DispatchFieldXmlTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        httptest::load_dictionary();
    }
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }
};

TEST_F(DispatchFieldXmlTest, FieldsAsElements) {
    using httptest::make_field;
    using httptest::raw_field;
    KPXAPI::t_dbe_global_field empty_text = raw_field(httptest::fid_of("DSPLY_NAME"), 17);
    const struct {
        const char* name;
        KPXAPI::t_dbe_global_field field;
        std::string xml;
    } cases[] = {
        {"integer", make_field("TRADE_COUNT", "42"), "<TRADE_COUNT>42</TRADE_COUNT>"},
        {"blank integer", make_field("TRADE_COUNT", "0", true),
         "<TRADE_COUNT>#BLANK#</TRADE_COUNT>"},
        {"text escaped by its type", make_field("DSPLY_NAME", "a &amp; b"),
         "<DSPLY_NAME>a &amp; b</DSPLY_NAME>"},
        {"empty text", empty_text, "<DSPLY_NAME></DSPLY_NAME>"},
        {"unknown field number", raw_field(-12, 3), "<FID_-12>0</FID_-12>"},
        {"no data, not blank", raw_field(5, 0), ""},
        {"no data, blank",
         [] {
             auto f = raw_field(5, 0);
             f.blank = true;
             return f;
         }(),
         "<RECORD_STATUS>#BLANK#</RECORD_STATUS>"},
    };
    std::vector<KPXAPI::t_dbe_global_field> all;
    std::string instrument = "<INSTRUMENT>";
    for (const auto& c : cases) {
        EXPECT_EQ(KPXClient::field_to_xml(c.field), c.xml) << c.name;
        all.push_back(c.field);
        instrument += c.xml;
    }
    EXPECT_EQ(KPXClient::instrument_to_xml(all), instrument + "</INSTRUMENT>");
    EXPECT_EQ(KPXClient::instrument_to_xml({}), "<INSTRUMENT></INSTRUMENT>");
}

TEST_F(DispatchFieldXmlTest, ThreadsConvertIntoBuffersOfTheirOwn) {
    const KPXAPI::t_dbe_global_field a = httptest::make_field("DSPLY_NAME", std::string(4000, 'a'));
    const KPXAPI::t_dbe_global_field b = httptest::make_field("DSPLY_NAME", std::string(4000, 'b'));
    const std::string xa = KPXClient::field_to_xml(a);
    const std::string xb = KPXClient::field_to_xml(b);
    int wrong_here = 0;
    int wrong_there = 0;  // the other thread's own count, read after the join
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            wrong_there += KPXClient::field_to_xml(b) != xb ? 1 : 0;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        wrong_here += KPXClient::field_to_xml(a) != xa ? 1 : 0;
    }
    other.join();
    EXPECT_EQ(wrong_here, 0);
    EXPECT_EQ(wrong_there, 0);
}

// A client that the test owns.
class OpenClient : public KPXClient {
public:
    OpenClient() : KPXClient("KPXClient", false, ONX::SmartPointer<PLUV::Controller>()) {}
    ~OpenClient() override = default;
};

// A job that counts the replies it takes and waits for more.
class CountingJob : public PLUV::KPXClientJob {
public:
    explicit CountingJob(PLUV::ClientCore& core) : KPXClientJob("CountingJob", core, nullptr) {}
    bool process_message(const char*, std::uint32_t) override { return false; }
    void execute() override {}
    bool process_reply(bool&, bool&, const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string&) override {
        order += reply->m_msgtype == KPXAPI::KPXClientIn::RECORD_REQUEST_REP ? "R" : "?";
        ++replies;
        return false;
    }
    int replies = 0;
    std::string order;
};

// Waits, bounded, until done() holds.
template <class F>
bool eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class DispatchQueueTest : public logtest::LogFixture {
protected:
    std::shared_ptr<KPXAPI::KPXClientIn::Message> reply_for(const CountingJob& job) {
        return std::make_shared<KPXAPI::KPXClientIn::Reply>(
            static_cast<std::int32_t>(job.get_job_id()), KPXAPI::KPXClientIn::RECORD_REQUEST_REP);
    }
};

TEST_F(DispatchQueueTest, AFullQueueHoldsTheReceivingThreadAndLosesNothing) {
    auto* client = new OpenClient();
    CountingJob job(*client);
    client->add_job(job.get_job_id(), &job);
    client->set_inbound_limit(2);
    std::atomic<int> pushed{0};
    std::thread receiving([&] {
        for (int i = 0; i < 5; ++i) {
            client->message_received("H1", reply_for(job));
            ++pushed;
        }
    });
    ASSERT_TRUE(eventually([&] { return client->inbound_queue_depth(0) == 2 && pushed == 2; }));
    for (int taken = 1; taken <= 5; ++taken) {
        // The third message waits for room that only the pump makes.
        EXPECT_LE(client->inbound_queue_depth(0), 2u);
        client->process_inbound_queues(false);
        EXPECT_EQ(job.replies, taken);
        ASSERT_TRUE(eventually([&] { return pushed >= std::min(5, taken + 2); }));
    }
    receiving.join();
    EXPECT_EQ(client->inbound_queue_depth(0), 0u);
    EXPECT_EQ(job.replies, 5);
    client->release_job(job.get_job_id());
    delete client;
}

TEST_F(DispatchQueueTest, NotificationsWaitForTheWebServiceAndRepliesGoFirst) {
    auto* client = new OpenClient();
    CountingJob job(*client);
    client->add_job(job.get_job_id(), &job);
    client->enqueue_api_message("H1", std::make_shared<KPXAPI::KPXClientIn::OTFCRequest>(1, "x"));
    client->enqueue_api_message("H1", reply_for(job));
    EXPECT_EQ(client->inbound_queue_depth(0), 1u);
    EXPECT_EQ(client->inbound_queue_depth(1), 1u);
    client->process_inbound_queues(false);
    EXPECT_EQ(job.order, "R");
    // No web-service session can be had here: the notification stays queued
    // and the connect is not tried again on every run.
    for (int i = 0; i < 50; ++i) {
        client->process_inbound_queues(false);
    }
    EXPECT_EQ(client->inbound_queue_depth(1), 1u);
    manager_->disk_flush();
    const std::string log = log_text();
    std::size_t failures = 0;
    for (std::size_t at = log.find("ERR_90201"); at != std::string::npos;
         at = log.find("ERR_90201", at + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 1u) << log;
    // A reply for a job that is not there is dropped.
    client->enqueue_api_message("H1", std::make_shared<KPXAPI::KPXClientIn::Reply>(
                                          999999, KPXAPI::KPXClientIn::RECORD_REQUEST_REP));
    client->process_inbound_queues(false);
    EXPECT_EQ(job.replies, 1);
    client->release_job(job.get_job_id());
    delete client;
}

}  // namespace
