// What the client keeps of its outgoing connects: the retry hold of the
// notifications' address and the web-service alarm.
#include "src/KPXClient/OutgoingConnects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// What a PR enquiry does follows how the primary failed and what its
// connection shows; what it waits for then clears the alarm, once, and
// nothing else does. After a failure with requests unanswered (a hung
// service still accepts), only an answer proves the primary back, even
// after later refused connects, and an enquiry never connects for it.
TEST(OutgoingConnectsTest, WhatProvesThePrimaryBackFollowsHowItFailed) {
    using Failure = OutgoingConnects::Failure;
    using Verdict = OutgoingConnects::Verdict;
    enum Then { CLEARED, BY_CONNECT, BY_ANSWER };
    const OutgoingConnects::PrimaryLink absent{false, false, false};
    const OutgoingConnects::PrimaryLink connecting{false, true, false};
    const OutgoingConnects::PrimaryLink fresh{true, false, false};
    const OutgoingConnects::PrimaryLink idle{true, false, true};
    const OutgoingConnects::PrimaryLink awaiting{true, true, true};
    const struct {
        const char* name;
        std::vector<Failure> failures;
        OutgoingConnects::PrimaryLink link;
        Then then;
    } cases[] = {
        {"refused, no connection", {Failure::CONNECT}, absent, BY_CONNECT},
        {"refused, connecting with requests", {Failure::CONNECT}, connecting, BY_CONNECT},
        {"refused, up and never used", {Failure::CONNECT}, fresh, CLEARED},
        {"refused, up and idle", {Failure::CONNECT}, idle, CLEARED},
        {"refused, up with requests awaited", {Failure::CONNECT}, awaiting, BY_ANSWER},
        {"hung, no connection", {Failure::UNANSWERED}, absent, BY_ANSWER},
        {"hung, connecting with requests", {Failure::UNANSWERED}, connecting, BY_ANSWER},
        {"hung, up and never answered", {Failure::UNANSWERED}, fresh, BY_ANSWER},
        {"hung, up and idle after answers", {Failure::UNANSWERED}, idle, CLEARED},
        {"hung, up with requests awaited", {Failure::UNANSWERED}, awaiting, BY_ANSWER},
        {"hung, then refused", {Failure::UNANSWERED, Failure::CONNECT}, absent, BY_ANSWER},
        {"refused, then hung", {Failure::CONNECT, Failure::UNANSWERED}, fresh, BY_ANSWER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingConnects connects;
        for (const Failure how : c.failures) {
            connects.failed(kPrimary, true, kFailedAt, how);
        }
        const Verdict verdict = connects.enquiry(c.link);
        EXPECT_EQ(verdict, c.then == CLEARED      ? Verdict::CLEARED
                           : c.then == BY_CONNECT ? Verdict::CONNECT
                                                  : Verdict::NONE);
        EXPECT_EQ(connects.alarm(), c.then != CLEARED);
        EXPECT_EQ(connects.awaits_answer(), c.then == BY_ANSWER);
        EXPECT_FALSE(connects.answered(false)) << "another address answered";
        EXPECT_FALSE(connects.made(kOther, false)) << "another address connected";
        EXPECT_EQ(connects.made(kPrimary, true), c.then == BY_CONNECT);
        EXPECT_EQ(connects.answered(true), c.then == BY_ANSWER);
        EXPECT_FALSE(connects.alarm());
        EXPECT_FALSE(connects.made(kPrimary, true)) << "cleared once";
        EXPECT_FALSE(connects.answered(true)) << "cleared once";

        // Cleared, it starts afresh: a refused connect is proved wrong by
        // a connect again.
        connects.failed(kPrimary, true, kFailedAt, Failure::CONNECT);
        EXPECT_EQ(connects.enquiry(absent), Verdict::CONNECT);
    }
}

// Without the alarm an enquiry does nothing; a failure of the primary ends
// what an enquiry waits for, with the alarm kept, a probe's connect that
// fails at once included; a failure elsewhere does not.
TEST(OutgoingConnectsTest, AFailureOfThePrimaryEndsTheWait) {
    using Failure = OutgoingConnects::Failure;
    using Verdict = OutgoingConnects::Verdict;
    const OutgoingConnects::PrimaryLink absent{};
    const OutgoingConnects::PrimaryLink awaiting{true, true, true};
    OutgoingConnects connects;
    EXPECT_EQ(connects.enquiry(awaiting), Verdict::NONE);
    EXPECT_FALSE(connects.awaits_answer());
    EXPECT_FALSE(connects.answered(true));

    for (const Failure how : {Failure::CONNECT, Failure::UNANSWERED}) {
        connects.failed(kPrimary, true, kFailedAt, how);
        EXPECT_EQ(connects.enquiry(awaiting), Verdict::NONE);
        connects.failed(kOther, false, kFailedAt, how);
        EXPECT_TRUE(connects.awaits_answer()) << "not the primary";
        connects.failed(kPrimary, true, kFailedAt, how);
        EXPECT_FALSE(connects.answered(true)) << "the wait ended with the failure";
        EXPECT_TRUE(connects.alarm());
    }

    OutgoingConnects refused;
    refused.failed(kPrimary, true, kFailedAt);
    ASSERT_EQ(refused.enquiry(absent), Verdict::CONNECT);
    refused.failed(kPrimary, true, kFailedAt);
    EXPECT_FALSE(refused.made(kPrimary, true)) << "no probe";
    EXPECT_TRUE(refused.may_connect(kPrimary, kFailedAt)) << "a completed connect ends the hold";
    EXPECT_TRUE(refused.alarm());
}

}  // namespace
