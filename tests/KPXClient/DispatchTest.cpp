// Field values of notifications written as XML elements; the inbound API
// queues of a client that is not started (the test thread is its client
// thread).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/TimeSource.h"
#include "kpxapi/InReply.h"
#include "kpxapi/NoticeRequest.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/KPXClientJob.h"
#include "src/KPXClient/VMN_Cache.h"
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
    // The third message waits for room that only the pump makes; each run
    // takes what is queued, and the thread fills the room again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int before = 0;
    while (job.replies < 5 && std::chrono::steady_clock::now() < end) {
        EXPECT_LE(client->inbound_queue_depth(0), 2u);
        client->process_inbound_queues(false);
        EXPECT_GE(job.replies, before);
        before = job.replies;
    }
    receiving.join();
    EXPECT_EQ(client->inbound_queue_depth(0), 0u);
    EXPECT_EQ(job.replies, 5);
    EXPECT_EQ(job.order, "RRRRR");
    client->release_job(job.get_job_id());
    delete client;
}

// Occurrences of text in the log.
std::size_t count_in(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos;
         at = log.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// No web-service session can be had here (the client is not started): a
// notification is let go at once, logged, instead of waiting in the queue,
// and the connect is not tried again on every run.
TEST_F(DispatchQueueTest, NotificationsForAWebServiceThatCannotBeHadAreLetGoAndRepliesGoFirst) {
    auto* client = new OpenClient();
    CountingJob job(*client);
    client->add_job(job.get_job_id(), &job);
    client->enqueue_api_message("H1", std::make_shared<KPXAPI::KPXClientIn::OTFCRequest>(1, "x"));
    client->enqueue_api_message("H1", reply_for(job));
    EXPECT_EQ(client->inbound_queue_depth(0), 1u);
    EXPECT_EQ(client->inbound_queue_depth(1), 1u);
    client->process_inbound_queues(false);
    EXPECT_EQ(job.order, "R");
    EXPECT_EQ(client->inbound_queue_depth(1), 1u);
    for (int i = 0; i < 50; ++i) {
        client->enqueue_api_message("H1",
                                    std::make_shared<KPXAPI::KPXClientIn::OTFCRequest>(2 + i, "y"));
        client->process_inbound_queues(false);
    }
    EXPECT_EQ(client->inbound_queue_depth(1), 0u);
    manager_->disk_flush();
    const std::string log = log_text();
    EXPECT_EQ(count_in(log, "ERR_90201"), 1u) << log;
    EXPECT_EQ(count_in(log, "Notification OTFC of handler H1 not posted: no web-service session"),
              51u)
        << log;
    // A reply for a job that is not there is dropped.
    client->enqueue_api_message("H1", std::make_shared<KPXAPI::KPXClientIn::Reply>(
                                          999999, KPXAPI::KPXClientIn::RECORD_REQUEST_REP));
    client->process_inbound_queues(false);
    EXPECT_EQ(job.replies, 1);
    client->release_job(job.get_job_id());
    delete client;
}

// A job that waits on one handler and keeps the replies it gets.
class AddressedJob : public PLUV::KPXClientJob {
public:
    AddressedJob(PLUV::ClientCore& core, std::string handler)
        : KPXClientJob("AddressedJob", core, nullptr), m_addressed(std::move(handler)) {}
    bool process_message(const char*, std::uint32_t) override { return false; }
    void execute() override {}
    const std::string* addressed_handler() const override { return &m_addressed; }
    bool process_reply(bool&, bool&, const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string&) override {
        const auto* answer = dynamic_cast<const KPXAPI::KPXClientIn::Reply*>(reply.get());
        replies.push_back(answer != nullptr
                              ? std::to_string(answer->m_result) + " " + answer->m_resultString
                              : "?");
        return false;
    }
    std::string m_addressed;
    std::vector<std::string> replies;
};

// The end of a handler's connection, queued behind what it sent before, fails
// at once each job whose request went to it up to that instant, as a send to
// a handler that is not connected; the others keep waiting.
TEST_F(DispatchQueueTest, AHandlersEndFailsTheJobsThatWaitOnIt) {
    auto* client = new OpenClient();
    struct Case {
        const char* name;
        const char* handler;
        bool sent;
        bool after_the_end;
        bool failed;
    };
    const Case cases[] = {
        {"sent to it before", "H1", true, false, true},
        {"sent to it after (to a new connection)", "H1", true, true, false},
        {"not sent (waiting for its turn)", "H1", false, false, false},
        {"sent to another handler", "H2", true, false, false},
    };
    std::vector<std::unique_ptr<AddressedJob>> jobs;
    for (const Case& c : cases) {
        jobs.emplace_back(new AddressedJob(*client, c.handler));
        client->add_job(jobs.back()->get_job_id(), jobs.back().get());
    }
    CountingJob earlier(*client);
    client->add_job(earlier.get_job_id(), &earlier);
    client->message_received("H1", reply_for(earlier));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (cases[i].sent && !cases[i].after_the_end) {
            jobs[i]->set_request_sent(ONX::current_time_us());
        }
    }
    client->handler_disconnected("H1");
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (cases[i].sent && cases[i].after_the_end) {
            jobs[i]->set_request_sent(ONX::current_time_us() + 1);
        }
    }
    client->process_inbound_queues(false);
    // What the handler sent before its end is taken first.
    EXPECT_EQ(earlier.replies, 1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].failed) {
            EXPECT_EQ(jobs[i]->replies,
                      std::vector<std::string>{"1 Handler not connected for jobid:" +
                                               std::to_string(jobs[i]->get_job_id()) + "\n"});
            EXPECT_EQ(jobs[i]->get_request_sent(), 0u);
        } else {
            EXPECT_TRUE(jobs[i]->replies.empty());
        }
    }
    for (const auto& job : jobs) {
        client->release_job(job->get_job_id());
    }
    client->release_job(earlier.get_job_id());
    delete client;
}

// The connect retry is kept per address: a snap receiver that cannot be
// reached does not keep the notifications from trying the primary web
// service (nor, here, where neither can be had, from being let go at once).
TEST_F(DispatchQueueTest, AFailedConnectElsewhereDoesNotHoldThePrimary) {
    auto* client = new OpenClient();
    PLUV::server_session_key_t elsewhere;
    elsewhere.host = "127.0.0.3";
    elsewhere.port = 1;
    EXPECT_EQ(client->get_server_connection(elsewhere), nullptr);
    EXPECT_TRUE(client->server_connection_failed());
    client->enqueue_api_message("H1", std::make_shared<KPXAPI::KPXClientIn::OTFCRequest>(1, "x"));
    client->process_inbound_queues(false);
    EXPECT_EQ(client->inbound_queue_depth(1), 0u);
    manager_->disk_flush();
    const std::string log = log_text();
    EXPECT_EQ(count_in(log, "ERR_90201"), 2u) << log;
    EXPECT_EQ(count_in(log, "Server connection failed: 127.0.0.3:1"), 1u) << log;
    EXPECT_EQ(count_in(log, "Server connection failed: :0"), 1u) << log;
    delete client;
}

// The second queue full, the first busy with replies: the receiving thread
// never waits for the second queue. A notification that finds it full is
// refused at once, behind the replies that came before it: a vehicle-
// maintenance one is answered "failed" and cached, an OTFC one logged.
TEST_F(DispatchQueueTest, AFullSecondQueueNeverHoldsTheReceivingThread) {
    KPXMSG::VMN_Cache::clear();
    auto* client = new OpenClient();
    CountingJob job(*client);
    client->add_job(job.get_job_id(), &job);
    client->set_inbound_limit(2);
    std::int32_t next_job = 100;
    auto vmn = [&next_job] {
        auto request = std::make_shared<KPXAPI::KPXClientIn::VehicleMaintenanceNotificationRequest>(
            7, "text", "S1", ++next_job);
        request->m_reply_expected = true;
        return request;
    };
    std::vector<std::shared_ptr<KPXAPI::KPXClientIn::Message>> sent{
        vmn(), std::make_shared<KPXAPI::KPXClientIn::OTFCRequest>(8, "kept")};
    for (int i = 0; i < 3; ++i) {
        sent.push_back(reply_for(job));
        sent.push_back(vmn());
        sent.push_back(std::make_shared<KPXAPI::KPXClientIn::OTFCRequest>(9, "refused"));
    }
    std::atomic<std::size_t> pushed{0};
    std::thread receiving([&] {
        for (const auto& message : sent) {
            client->message_received("H1", message);
            ++pushed;
        }
    });
    // Nothing is taken yet: the two notifications fill the second queue, a
    // reply and a refused notification the first; only the first's bound
    // holds the thread.
    ASSERT_TRUE(eventually([&] { return pushed == 4; })) << pushed;
    EXPECT_EQ(client->inbound_queue_depth(1), 2u);
    EXPECT_EQ(client->inbound_queue_depth(0), 2u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs only while the first queue holds something: a run finding it
    // empty would serve the second queue and make room there.
    while ((pushed < sent.size() || client->inbound_queue_depth(0) != 0) &&
           std::chrono::steady_clock::now() < end) {
        if (client->inbound_queue_depth(0) != 0) {
            client->process_inbound_queues(false);
        } else {
            std::this_thread::yield();
        }
    }
    receiving.join();
    EXPECT_EQ(job.replies, 3);
    // The two queued ones are let go when their turn comes (no web service).
    while (client->inbound_queue_depth(1) != 0 && std::chrono::steady_clock::now() < end) {
        client->process_inbound_queues(false);
    }
    EXPECT_EQ(client->inbound_queue_depth(1), 0u);
    EXPECT_EQ(KPXMSG::VMN_Cache::size("H1"), 4);
    manager_->disk_flush();
    const std::string log = log_text();
    const std::string full = " of handler H1 not posted: the notification queue is full";
    EXPECT_EQ(count_in(log, "Notification OTFC" + full), 3u) << log;
    EXPECT_EQ(count_in(log, "Notification Vehicle_Maintenance_Notification" + full), 3u) << log;
    EXPECT_EQ(count_in(log, "Notification OTFC of handler H1 not posted: no web-service session"),
              1u);
    // Each asked for an answer and got one "failed" answer (not sent here:
    // no handler is connected).
    const std::vector<std::string> records = log_records();
    for (std::int32_t id = 101; id <= 104; ++id) {
        const std::string answer = "Handler not connected for jobid:" + std::to_string(id);
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const std::string& record) {
                                    return record.size() >= answer.size() &&
                                           record.compare(record.size() - answer.size(),
                                                          answer.size(), answer) == 0;
                                }),
                  1)
            << id;
    }
    KPXMSG::VMN_Cache::clear();
    client->release_job(job.get_job_id());
    delete client;
}

}  // namespace
