// Jobs on the client thread: ids, registration, the job-rate throttle with
// a clock moved by hand, and the default reply path.

#include <string>

#include "src/KPXClient/JobThrottle.h"
#include "src/KPXClient/KPXClientJob.h"
#include "tests/KPXClient/support/SessionFixture.h"
#include "tests/framework/runtime/RuntimeTestSupport.h"

namespace {

using httptest::TestClient;
using PLUV::JobThrottle;
using PLUV::KPXClientJob;

// A job that records its runs and holds no handler.
class CountingJob : public KPXClientJob {
public:
    explicit CountingJob(TestClient& client)
        : KPXClientJob("CountingJob", client, nullptr), m_test_client(client) {}
    bool process_message(const char*, std::uint32_t) override { return false; }
    void execute() override { m_test_client.record("run " + std::to_string(get_job_id())); }

private:
    TestClient& m_test_client;
};

class JobTest : public httptest::SessionFixture {
protected:
    runtime_test::FakeClock m_clock;
};

TEST_F(JobTest, ThrottleDefersTheLimitThJobOfAWindow) {
    const struct {
        const char* name;
        std::uint32_t rate_per_second;
        std::uint64_t into_window_ms;
        int jobs;
        int run_at_once;
        std::string delay;  // the deferral of the first deferred job, hundredths
    } cases[] = {
        {"rate 50: limit 10", 50, 0, 12, 9, "20"},
        {"rate 4: no limit", 4, 0, 30, 30, ""},
        {"195 ms into the window: one tick", 50, 195, 10, 9, "1"},
        {"57 ms left: six ticks, not before the window's end", 50, 143, 10, 9, "6"},
        {"past the window's end: one tick", 50, 400, 10, 9, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(m_clock);
        ASSERT_TRUE(m_client->call([&](TestClient& t) {
            JobThrottle& throttle = t.job_throttle();
            throttle.set_limit(JobThrottle::limit_for_rate(c.rate_per_second));
            throttle.new_window();
            m_clock.advance_us(c.into_window_ms * 1000);
            for (int i = 0; i < c.jobs; ++i) {
                EXPECT_TRUE((new CountingJob(t))->start(false));
            }
            EXPECT_EQ(t.job_count(), static_cast<std::size_t>(c.jobs));
            // Counted inside the command: no job timer can fire before.
            EXPECT_EQ(m_journal->starting("run ").size(), static_cast<std::size_t>(c.run_at_once));
        }));
        const auto queued = m_journal->starting("queued ");
        EXPECT_EQ(queued.size(), static_cast<std::size_t>(c.jobs - c.run_at_once));
        if (!queued.empty()) {
            EXPECT_EQ(queued[0].substr(queued[0].rfind(' ') + 1), c.delay);
            // Deferred jobs run when their timer fires, without counting again.
            EXPECT_TRUE(wait_for_prefix("run ", static_cast<std::size_t>(c.jobs)));
        }
        finish();
    }
}

// Deferred jobs run in the next window and take its places: with many
// requesters waiting, the rate would otherwise pass the limit by one job per
// requester and window.
TEST_F(JobTest, JobsDeferredToTheWindowsEndCountAgainstTheNext) {
    start(m_clock);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        JobThrottle& throttle = t.job_throttle();
        throttle.set_limit(JobThrottle::limit_for_rate(50));  // 9 jobs a window
        throttle.new_window();
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(throttle.admit() == 0, i < 9) << i;
        }
        m_clock.advance_us(200000);
        throttle.new_window();
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(throttle.admit() == 0, i < 6) << i;
        }
        m_clock.advance_us(200000);
        throttle.new_window();
        // Nothing was left waiting past the second window's end but its 3.
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(throttle.admit() == 0, i < 6) << i;
        }
        m_clock.advance_us(200000);
        throttle.new_window();
        m_clock.advance_us(200000);
        throttle.new_window();
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(throttle.admit(), 0) << i;
        }
    }));
}

TEST_F(JobTest, RestartCountsAgainstTheWindowWithoutTouchingTheMap) {
    start(m_clock);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        t.job_throttle().set_limit(3);
        auto* job = new CountingJob(t);
        EXPECT_TRUE(job->start(false));
        EXPECT_TRUE(job->start(true));
        EXPECT_EQ(t.job_count(), 1u);
        EXPECT_EQ(t.job_throttle().get_count(), 2u);
        EXPECT_TRUE(job->start(true));  // the third of the window waits
        EXPECT_TRUE(job->start(true));  // already waiting: not queued twice
        EXPECT_EQ(m_journal->starting("run ").size(), 2u);
        EXPECT_EQ(m_journal->starting("queued ").size(), 1u);
        EXPECT_EQ(m_journal->starting("already queued ").size(), 1u);
    }));
}

TEST_F(JobTest, JobWindowMeasuresTheRate) {
    start(m_clock);
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        JobThrottle& throttle = t.job_throttle();
        throttle.new_window();
        for (int i = 0; i < 10; ++i) {
            throttle.admit();
        }
        m_clock.advance_us(200000);
        throttle.new_window();
        EXPECT_EQ(throttle.get_rate_now(), 50);
        EXPECT_EQ(throttle.get_count(), 0u);
        throttle.new_window();  // no time passed: the rate stays
        EXPECT_EQ(throttle.get_rate_now(), 50);
    }));
}

TEST_F(JobTest, IdsCountUpAndSkipZeroWhenTheCounterWraps) {
    start();
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        KPXClientJob::set_next_job_id(0xFFFFFFFEu);
        CountingJob a(t);
        CountingJob b(t);
        CountingJob c(t);
        EXPECT_EQ(a.get_job_id(), 0xFFFFFFFEu);
        EXPECT_EQ(b.get_job_id(), 0xFFFFFFFFu);
        EXPECT_EQ(c.get_job_id(), 1u) << "0 is never a job id";
    }));
}

TEST_F(JobTest, DuplicateIdIsNotRegistered) {
    start();
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        KPXClientJob::set_next_job_id(500);
        auto* first = new CountingJob(t);
        EXPECT_TRUE(first->start(false));
        KPXClientJob::set_next_job_id(500);
        CountingJob second(t);
        EXPECT_FALSE(second.start(false));
        EXPECT_EQ(t.find_job(500), first);
    }));
    EXPECT_EQ(log_lines({"ERR_90506", "JobID 500 already exists! Can't register job"}), 1);
    EXPECT_EQ(log_lines({"ERR_90506", "Unable to register job id: 500"}), 1);
    EXPECT_EQ(m_journal->starting("run ").size(), 1u);
}

TEST_F(JobTest, DefaultReplyWithoutAHandlerDoesNothing) {
    start();
    ASSERT_TRUE(m_client->call([&](TestClient& t) {
        CountingJob job(t);
        bool close = false;
        bool restart = false;
        EXPECT_TRUE(job.process_reply(close, restart, nullptr, "h"));
        EXPECT_FALSE(close);
        EXPECT_FALSE(restart);
    }));
}

}  // namespace
