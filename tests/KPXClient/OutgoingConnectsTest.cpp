// What the client keeps of its outgoing connects: the retry hold of the
// notifications' address and the web-service alarm.
#include "src/KPXClient/OutgoingConnects.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using PLUV::OutgoingConnects;
using PLUV::server_session_key_t;

const server_session_key_t kPrimary{"127.0.0.1", 8080};
const server_session_key_t kOther{"127.0.0.2", 8080};
constexpr std::uint64_t kFailedAt = 50000;

// A failure anywhere raises the alarm; only the primary, the one address the
// notifications ask about again, is held, and for kRetryMs exactly.
TEST(OutgoingConnectsTest, AFailureHoldsOnlyThePrimaryForTheRetryTime) {
    const struct {
        const char* name;
        server_session_key_t key;
        bool primary;
        std::uint64_t after_ms;
        bool may_connect;
    } cases[] = {
        {"primary, at once", kPrimary, true, 0, false},
        {"primary, just before the retry time", kPrimary, true, OutgoingConnects::kRetryMs - 1,
         false},
        {"primary, at the retry time", kPrimary, true, OutgoingConnects::kRetryMs, true},
        {"other address, at once", kOther, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingConnects connects;
        connects.failed(c.key, c.primary, kFailedAt);
        EXPECT_TRUE(connects.alarm());
        EXPECT_EQ(connects.may_connect(c.key, kFailedAt + c.after_ms), c.may_connect);
    }
}

// The alarm clears only through a PR enquiry's probe whose connect to the
// primary completes, and once; a failure of the primary ends the probe.
TEST(OutgoingConnectsTest, TheAlarmClearsOnceThroughAProbeOfThePrimary) {
    OutgoingConnects connects;
    connects.failed(kOther, false, kFailedAt);
    EXPECT_FALSE(connects.made(kPrimary, true)) << "no probe";
    connects.set_probe(true);
    connects.failed(kPrimary, true, kFailedAt);
    EXPECT_FALSE(connects.made(kPrimary, true)) << "the probe ended with the failure";
    connects.set_probe(true);
    EXPECT_FALSE(connects.made(kOther, false)) << "not the primary";
    EXPECT_TRUE(connects.made(kPrimary, true));
    EXPECT_FALSE(connects.alarm());
    EXPECT_TRUE(connects.may_connect(kPrimary, kFailedAt)) << "a completed connect ends the hold";
    EXPECT_FALSE(connects.made(kPrimary, true)) << "cleared once";
}

// A PR enquiry that found the primary's connection up with requests awaited
// waits for its next answer: a connect (a resend's) or another address's
// answer does not clear, the primary's does, once; a failure of the
// primary ends the wait with the alarm kept.
TEST(OutgoingConnectsTest, AnAwaitedAnswerOfThePrimaryClearsTheAlarm) {
    OutgoingConnects connects;
    connects.failed(kPrimary, true, kFailedAt);
    connects.await_answer();
    EXPECT_FALSE(connects.made(kPrimary, true)) << "a connect is no answer";
    EXPECT_FALSE(connects.answered(false)) << "not the primary";
    EXPECT_TRUE(connects.answered(true));
    EXPECT_FALSE(connects.alarm());
    EXPECT_FALSE(connects.answered(true)) << "cleared once";

    connects.failed(kPrimary, true, kFailedAt);
    connects.await_answer();
    connects.failed(kPrimary, true, kFailedAt);
    EXPECT_FALSE(connects.answered(true)) << "the wait ended with the failure";
    EXPECT_TRUE(connects.alarm());
    connects.set_probe(true);
    EXPECT_FALSE(connects.answered(true)) << "a probe's connect is awaited, not an answer";
    EXPECT_TRUE(connects.made(kPrimary, true));
}

}  // namespace
