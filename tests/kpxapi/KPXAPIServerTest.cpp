// The API server against test handlers on loopback: registration by
// heartbeat, sending by name for each handler's version, the other messages
// reaching the callback, every way a handler's connection ends, misbehaving
// handlers, many handlers, and the end of the server's threads.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/HeartbeatRequest.h"
#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/NoticeRequest.h"
#include "kpxapi/OutReply.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "tests/kpxapi/KPXAPIServerSupport.h"

namespace {

using apihandler::FakeHandler;
using apihandler::FrameLink;
using apitest::Served;
using KPXAPI::MsgVer;
namespace In = KPXAPI::KPXClientIn;
namespace Out = KPXAPI::KPXClientOut;

const MsgVer kOld(0, 1, 0, 6);  // before the row window of record retrievals

std::shared_ptr<Out::RecordRetrieveRequest> retrieval(std::int32_t id, const std::string& key) {
    auto request = std::make_shared<Out::RecordRetrieveRequest>(id);
    request->s_rrq_key_value = key;
    request->u_row_start = 7;
    request->u_row_count = 9;
    return request;
}

std::string encoded(Out::Message& message, const MsgVer& version) {
    std::string bytes;
    KPXAPI::msgpos_t pos = 0;
    message.serialise(bytes, pos, true, version);
    return bytes;
}

TEST(KPXAPIServerTest, FirstHeartbeatRegistersAndEveryHeartbeatIsAnswered) {
    Served s;
    auto handler = s.connected("alpha");
    EXPECT_FALSE(s.server->is_handler_connected("alpha")) << "a connection alone is no handler";
    ASSERT_TRUE(handler->heartbeat());
    std::shared_ptr<Out::Message> reply;
    ASSERT_EQ(handler->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE);
    EXPECT_EQ(reply->m_correlation_id, 0);
    EXPECT_TRUE(s.callback.wait_log("0 KPXAPIServer::on_message:Added new handler" +
                                    Served::suffix(*handler)));
    EXPECT_EQ(s.server->get_handlers(), std::set<std::string>{"alpha"});
    EXPECT_EQ(s.server->handler_count(), 1u);

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(handler->heartbeat());
        ASSERT_EQ(handler->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE);
    }
    EXPECT_TRUE(s.callback.received().empty()) << "heartbeats never reach the client";
    EXPECT_EQ(s.callback.logs_starting("0 KPXAPIServer::on_message:Added").size(), 1u);
    EXPECT_GE(s.callback.receiving_alive, 4) << "every received message is a sign of life";
    EXPECT_GE(s.callback.sending_alive, 5) << "after every request";
}

// The client core's thread monitor counts on both threads showing life while
// nothing happens: the run thread every 3 s, the event thread every 5 s.
TEST(KPXAPIServerTest, IdleThreadsStillShowLife) {
    Served s;
    const int receiving = s.callback.receiving_alive;
    const int sending = s.callback.sending_alive;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.callback.wait_until([&] {
        return s.callback.receiving_alive > receiving && s.callback.sending_alive > sending;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
}

TEST(KPXAPIServerTest, OtherMessagesReachTheCallbackOnlyFromKnownHandlers) {
    Served s;
    auto handler = s.connected("beta");
    ASSERT_TRUE(handler->send_iffm(1, "too early"));
    EXPECT_TRUE(s.callback.wait_log(
        "1 KPXAPIServer::on_messageMessage from unknown handler dropped" + Served::peer(*handler)));
    ASSERT_TRUE(handler->heartbeat());
    ASSERT_TRUE(handler->send_iffm(2, "iffm details"));
    ASSERT_TRUE(handler->send_otfc(3, "otfc details"));
    ASSERT_TRUE(handler->register_services(4, {"SVC_A", "SVC_B"}));
    ASSERT_TRUE(handler->register_multi_service(5, {"SVC_C"}));
    ASSERT_TRUE(s.callback.wait_received(4));
    const auto received = s.callback.received();
    ASSERT_EQ(received.size(), 4u) << "the early notice is not delivered later";
    for (const auto& r : received) {
        EXPECT_EQ(r.handler, "beta");
    }
    EXPECT_EQ(static_cast<In::IFFMRequest&>(*received[0].message).m_details, "iffm details");
    EXPECT_EQ(static_cast<In::OTFCRequest&>(*received[1].message).m_details, "otfc details");
    const auto& single = static_cast<In::RegistrationRequest&>(*received[2].message);
    EXPECT_EQ(single.m_msgtype, In::REGISTRATION_REQ);
    EXPECT_EQ(single.m_handler, "beta");
    EXPECT_EQ(single.m_service, (std::vector<std::string>{"SVC_A", "SVC_B"}));
    const auto& multi = static_cast<In::MultiServiceRegistrationRequest&>(*received[3].message);
    EXPECT_EQ(multi.m_msgtype, In::MULTISERVICE_REGISTRATION_REQ);
    ASSERT_EQ(multi.m_serviceFilters.size(), 1u);
    EXPECT_EQ(multi.m_serviceFilters[0].m_service, "SVC_C");
}

// Each handler gets the message encoded for the version of its first
// heartbeat, whatever later heartbeats announce.
TEST(KPXAPIServerTest, SendsByNameEncodedForEachHandlersVersion) {
    Served s;
    auto old_one = s.registered("old", kOld);
    auto current = s.registered("current");
    MsgVer version;
    ASSERT_TRUE(s.server->get_handler_version("old", version));
    EXPECT_EQ(version, kOld);
    old_one->set_version(KPXAPI::CURRENT_MSG_VER);
    ASSERT_TRUE(old_one->heartbeat());
    std::shared_ptr<Out::Message> reply;
    ASSERT_EQ(old_one->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE);
    ASSERT_TRUE(s.server->get_handler_version("old", version));
    EXPECT_EQ(version, kOld) << "a later heartbeat never changes the stored version";
    MsgVer untouched(9, 9, 9, 9);
    EXPECT_FALSE(s.server->get_handler_version("nobody", untouched));
    EXPECT_EQ(untouched, MsgVer(9, 9, 9, 9));

    struct Case {
        FakeHandler* handler;
        MsgVer version;
    };
    const Case cases[] = {{old_one.get(), kOld}, {current.get(), KPXAPI::CURRENT_MSG_VER}};
    std::vector<std::string> payloads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler->name());
        auto request = retrieval(42, "KEY");
        const std::string expected = encoded(*request, c.version);
        ASSERT_TRUE(s.server->send_message(c.handler->name(), request));
        std::shared_ptr<Out::Message> message;
        std::string raw;
        ASSERT_EQ(c.handler->receive(&message, apitest::kWaitMs, &raw), FrameLink::MESSAGE);
        EXPECT_EQ(raw, expected);
        payloads.push_back(raw);
    }
    EXPECT_LT(payloads[0].size(), payloads[1].size()) << "the old peer gets no gated fields";

    EXPECT_FALSE(s.server->send_message("nobody", retrieval(1, "K")));
    EXPECT_TRUE(s.callback.wait_log(
        "1 KPXAPIServerImpl::send_message:Unable to send when handler not connected"));
}

// Sends queued together are written together, each handler's run of them as
// one buffer of frames: every message still arrives whole, in order, encoded
// for its handler's version, and one that cannot be framed is logged and
// left out without taking its neighbours along.
TEST(KPXAPIServerTest, SendsQueuedTogetherArriveInOrderAndAFailedOneAlone) {
    Served s;
    auto old_one = s.registered("old", kOld);
    auto current = s.registered("current");
    // Held back until released, so that the event thread finds them queued
    // together (when it is not awake for another reason meanwhile).
    s.server->defer_send_wakeups();
    const std::string huge(0x1000000, 'K');  // more than a frame holds
    struct Send {
        const char* handler;
        std::int32_t id;
        std::string key;
    };
    const Send sends[] = {{"old", 1, "A"},     {"old", 2, huge},  {"old", 3, "B"},
                          {"current", 4, "C"}, {"old", 5, "D"},   {"current", 6, "E"},
                          {"current", 7, "F"}, {"nobody", 8, "G"}};
    std::map<std::string, std::vector<std::string>> expected;
    for (const Send& send : sends) {
        auto request = retrieval(send.id, send.key);
        if (std::string(send.handler) == "nobody") {
            EXPECT_FALSE(s.server->send_message(send.handler, request));
            continue;
        }
        // Encoded before it is handed over: the event thread takes deferred
        // sends along whenever it wakes for something else, and encoding for
        // an old version writes to the message.
        if (send.id != 2) {
            expected[send.handler].push_back(encoded(
                *request, std::string(send.handler) == "old" ? kOld : KPXAPI::CURRENT_MSG_VER));
        }
        ASSERT_TRUE(s.server->send_message(send.handler, request));
    }
    s.server->release_send_wakeups();
    for (FakeHandler* handler : {old_one.get(), current.get()}) {
        SCOPED_TRACE(handler->name());
        for (const std::string& bytes : expected[handler->name()]) {
            std::shared_ptr<Out::Message> message;
            std::string raw;
            ASSERT_EQ(handler->receive(&message, apitest::kWaitMs, &raw), FrameLink::MESSAGE);
            EXPECT_EQ(raw, bytes);
        }
    }
    EXPECT_TRUE(s.callback.wait_log(
        "1 KPXAPIServer::event_thread_fm QUEUE_SEND REASON:Exception - ConnectionImpl::send:string "
        "too large MESSAGE (JOBID:2 TYPE:" +
        std::to_string(Out::RECORD_REQUEST_REQ) + ")" + Served::peer(*old_one)));
    EXPECT_TRUE(s.server->is_handler_connected("old")) << "the refused frame never reached it";
}

TEST(KPXAPIServerTest, RecordRetrievalIsAnsweredFromTheHandlersStore) {
    Served s;
    auto handler = s.registered("store");
    FakeHandler::Record record;
    record.domain = 3;
    KPXAPI::t_dbe_global_field field;
    field.field_number = 22;
    field.hvn_type = 3;
    field.size = 4;
    field.value[0] = 0x2A;
    record.fields.push_back(field);
    handler->add_record("ABC", record);

    ASSERT_TRUE(s.server->send_message("store", retrieval(100, "ABC")));
    ASSERT_TRUE(s.server->send_message("store", retrieval(101, "MISSING")));
    std::shared_ptr<Out::Message> none;
    // Answers both retrievals on the way; nothing of this type comes.
    EXPECT_EQ(handler->wait_for(Out::RPC_REQ, &none, 300), FrameLink::TIMEOUT);
    ASSERT_TRUE(s.callback.wait_received(2));
    const auto received = s.callback.received();
    const auto& found = static_cast<In::RecordRetrieveReply&>(*received[0].message);
    EXPECT_EQ(found.m_correlation_id, 100);
    EXPECT_EQ(found.m_result, 0);
    EXPECT_EQ(found.m_pux, "ABC");
    EXPECT_EQ(found.m_domain, 3);
    ASSERT_EQ(found.s_fields.size(), 1u);
    EXPECT_EQ(found.s_fields[0].field_number, 22);
    EXPECT_EQ(found.s_fields[0].value[0], 0x2A);
    const auto& missing = static_cast<In::RecordRetrieveReply&>(*received[1].message);
    EXPECT_EQ(missing.m_correlation_id, 101);
    EXPECT_EQ(missing.m_result, KPXAPI::RESULT_RECORD_NOT_FOUND);
    EXPECT_EQ(missing.m_resultString, "no record MISSING");
}

// Every way a registered handler's connection ends, with the lines logged.
TEST(KPXAPIServerTest, EachEndOfAHandlerIsLoggedAndForgotten) {
    enum Act { HANDLER_NOTICE, SERVER_DISCONNECT, CLOSE, BAD_CHECKSUM, MID_FRAME };
    struct Case {
        const char* name;
        Act act;
        const char* unclean;  // nullptr: an orderly end
    };
    const Case cases[] = {
        {"handler's notice", HANDLER_NOTICE, nullptr},
        {"server's notice", SERVER_DISCONNECT, nullptr},
        {"close without notice", CLOSE, "Remote host closed socket cleanly, but was unexpected"},
        {"bad checksum", BAD_CHECKSUM,
         "InvalidMsgException - ConnectionImpl::message_from_input_buff:string check failed"},
        {"end in the middle of a frame", MID_FRAME,
         "Remote host closed socket cleanly, but was unexpected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Served s;
        auto handler = s.registered("gamma");
        const std::string peer = Served::peer(*handler);
        const std::string suffix = Served::suffix(*handler);
        std::string message;
        switch (c.act) {
            case HANDLER_NOTICE:
                ASSERT_TRUE(handler->link().send_notice(apitest::kWaitMs));
                EXPECT_EQ(handler->link().receive(&message, apitest::kWaitMs), FrameLink::NOTICE);
                break;
            case SERVER_DISCONNECT: {
                ASSERT_TRUE(s.server->disconnect("gamma"));
                std::shared_ptr<Out::Message> none;
                EXPECT_EQ(handler->wait_for(Out::RPC_REQ, &none), FrameLink::NOTICE);
                break;
            }
            case CLOSE:
                handler->link().close();
                break;
            case BAD_CHECKSUM: {
                In::HeartbeatRequest heartbeat("gamma");
                ASSERT_TRUE(handler->send_bad_checksum(heartbeat));
                EXPECT_EQ(handler->link().receive(&message, apitest::kWaitMs), FrameLink::CLOSED);
                break;
            }
            case MID_FRAME:
                handler->disconnect_mid_frame();
                break;
        }
        ASSERT_TRUE(s.callback.wait_log("0 Handler disconnected" + suffix));
        EXPECT_FALSE(s.server->is_handler_connected("gamma"));
        // Reported once, after the log line, so the owner can fail what the
        // handler still owed.
        EXPECT_EQ(s.callback.disconnected(), std::vector<std::string>{"gamma"});
        const auto unclean = s.callback.logs_starting("1 Unclean disconnect - ");
        if (c.unclean == nullptr) {
            EXPECT_TRUE(unclean.empty());
        } else {
            ASSERT_EQ(unclean.size(), 1u);
            EXPECT_EQ(unclean[0].find(std::string("1 Unclean disconnect - ") + c.unclean), 0u)
                << unclean[0];
            EXPECT_EQ(unclean[0].substr(unclean[0].size() - peer.size()), peer);
        }
        EXPECT_TRUE(s.callback.received().empty());
    }
}

// A handler that stops reading is dropped after the send time-out; other
// handlers are served meanwhile and after.
TEST(KPXAPIServerTest, HandlerThatStopsReadingIsDroppedAfterTheSendTimeout) {
    KPXAPI::KPXAPIServer::Settings settings;
    settings.send_timeout_ms = 300;
    Served s(settings);
    FakeHandler stalled("stalled");
    stalled.link().set_receive_buffer(4096);
    ASSERT_EQ(stalled.connect(apitest::kLoopback, s.port), 0);
    ASSERT_TRUE(stalled.heartbeat());
    ASSERT_TRUE(s.callback.wait_until([&] { return s.server->is_handler_connected("stalled"); }));
    auto other = s.registered("other");
    const std::string big(1 << 20, 'k');
    for (int i = 0; i < 32; ++i) {
        s.server->send_message("stalled", retrieval(i, big));
    }
    // While the writer waits on the stalled handler the other one is answered.
    ASSERT_TRUE(other->heartbeat());
    std::shared_ptr<Out::Message> reply;
    EXPECT_EQ(other->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE);
    ASSERT_TRUE(s.callback.wait_log("0 Handler disconnected" + Served::suffix(stalled)));
    const auto unclean = s.callback.logs_starting("1 Unclean disconnect - SocketException");
    ASSERT_EQ(unclean.size(), 1u);
    EXPECT_EQ(unclean[0].find("1 Unclean disconnect - SocketException - "
                              "ConnectionImpl::send_raw:send (110)"),
              0u);
    EXPECT_FALSE(
        s.callback.logs_starting("1 KPXAPIServer::event_thread_fm QUEUE_SEND REASON:Exception - ")
            .empty());
    ASSERT_TRUE(s.server->send_message("other", retrieval(7, "K")));
    EXPECT_EQ(other->wait_for(Out::RECORD_REQUEST_REQ, &reply), FrameLink::MESSAGE);
}

// A name registered again from a new connection moves there; only the old
// connection of that name is dropped.
TEST(KPXAPIServerTest, NameClashDropsOnlyThatNamesOldConnection) {
    Served s;
    auto first = s.registered("delta");
    auto bystander = s.registered("epsilon");
    auto second = s.registered("delta");
    std::shared_ptr<Out::Message> none;
    EXPECT_EQ(first->wait_for(Out::RPC_REQ, &none), FrameLink::NOTICE);
    EXPECT_TRUE(s.callback.wait_log(
        "1 KPXAPIServer::on_message:Handler name already registered, dropping previous "
        "connection" +
        Served::suffix(*first)));
    EXPECT_EQ(s.server->get_handlers(), (std::set<std::string>{"delta", "epsilon"}));
    ASSERT_TRUE(s.server->send_message("delta", retrieval(1, "to second")));
    EXPECT_EQ(second->wait_for(Out::RECORD_REQUEST_REQ, &none), FrameLink::MESSAGE);
    ASSERT_TRUE(s.server->send_message("epsilon", retrieval(2, "to bystander")));
    EXPECT_EQ(bystander->wait_for(Out::RECORD_REQUEST_REQ, &none), FrameLink::MESSAGE)
        << "the other handler stayed registered";

    // A registered connection that announces another name is known by it.
    bystander->set_name("zeta");
    ASSERT_TRUE(bystander->heartbeat());
    EXPECT_EQ(bystander->wait_for(Out::HEARTBEAT_REP, &none), FrameLink::MESSAGE);
    EXPECT_EQ(s.server->get_handlers(), (std::set<std::string>{"delta", "zeta"}));
    // The old connection of "delta" was reported gone once, when the name
    // moved, and not again at its end; the renamed connection is still up.
    EXPECT_EQ(s.callback.disconnected(), std::vector<std::string>{"delta"});
}

TEST(KPXAPIServerTest, ServesAHundredHandlersAtOnce) {
    Served s;
    std::vector<std::unique_ptr<FakeHandler>> handlers;
    for (int i = 0; i < 100; ++i) {
        handlers.push_back(s.connected("h" + std::to_string(i)));
    }
    for (auto& h : handlers) {
        ASSERT_TRUE(h->heartbeat());
    }
    std::shared_ptr<Out::Message> message;
    for (auto& h : handlers) {
        ASSERT_EQ(h->wait_for(Out::HEARTBEAT_REP, &message), FrameLink::MESSAGE) << h->name();
    }
    EXPECT_EQ(s.server->handler_count(), 100u);
    ASSERT_TRUE(s.server->send_message_all(retrieval(5, "everyone")));
    for (auto& h : handlers) {
        ASSERT_EQ(h->wait_for(Out::RECORD_REQUEST_REQ, &message), FrameLink::MESSAGE) << h->name();
        EXPECT_EQ(static_cast<Out::RecordRetrieveRequest&>(*message).s_rrq_key_value, "everyone");
    }
    for (auto& h : handlers) {
        ASSERT_TRUE(h->send_iffm(1, h->name()));
    }
    ASSERT_TRUE(s.callback.wait_received(100));
    ASSERT_TRUE(s.server->disconnect_all());
    for (auto& h : handlers) {
        EXPECT_EQ(h->wait_for(Out::RPC_REQ, &message), FrameLink::NOTICE);
    }
    EXPECT_TRUE(s.callback.wait_until([&] { return s.server->handler_count() == 0; }));
}

// Requests in bursts, each answered at once by a handler on its own thread:
// within a burst the event and run threads get work soon after they ran out
// of it, so they look for the next piece before they sleep, and the pauses
// between sends (some just longer than such a look) let them fall asleep as
// the work comes. Sends come from a thread whose wake-ups wait for its
// release and from one whose do not. No request or answer waits for a
// wake-up that never comes (every wait is bounded).
TEST(KPXAPIServerTest, NoWakeUpIsLostWhileTheThreadsLookForWorkBeforeSleeping) {
    Served s;
    auto handler = s.registered("pingpong");
    constexpr int kRounds = 1500;
    // A deterministic mix of no pause, pauses within a look and pauses past it.
    static const int kPausesUs[] = {0, 0, 0, 5, 0, 40, 0, 0, 90, 0, 130, 0, 0, 300, 0, 0, 20};
    constexpr std::size_t kPauses = sizeof(kPausesUs) / sizeof(kPausesUs[0]);
    std::size_t next_pause = 0;
    auto pause = [&] {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::microseconds(kPausesUs[next_pause++ % kPauses]);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    std::size_t total = 0;
    for (int round = 0; round < kRounds; ++round) {
        total += static_cast<std::size_t>(1 + round % 8);
    }
    std::thread answering([&] {
        for (std::size_t i = 0; i < total; ++i) {
            std::shared_ptr<Out::Message> message;
            ASSERT_EQ(handler->receive(&message, apitest::kWaitMs), FrameLink::MESSAGE) << i;
            ASSERT_TRUE(handler->answer(static_cast<Out::RecordRetrieveRequest&>(*message)));
        }
    });
    std::size_t sent = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int sends = 1 + round % 8;
        if (round % 2 == 0) {
            std::thread other([&] {
                for (int i = 0; i < sends; ++i) {
                    pause();
                    ASSERT_TRUE(s.server->send_message("pingpong", retrieval(round, "K")));
                }
            });
            other.join();
        } else {
            s.server->defer_send_wakeups();
            for (int i = 0; i < sends; ++i) {
                pause();
                ASSERT_TRUE(s.server->send_message("pingpong", retrieval(round, "K")));
                if (i % 3 == 2) {
                    s.server->release_send_wakeups();
                }
            }
            s.server->release_send_wakeups();
        }
        sent += static_cast<std::size_t>(sends);
        if (round % 16 == 15) {
            ASSERT_TRUE(s.callback.wait_received(sent)) << round;
        }
    }
    answering.join();
    EXPECT_TRUE(s.callback.wait_received(total));
}

// Bytes that frame correctly but decode to nothing are logged as a hex dump;
// the handler stays connected. Unframed garbage fails the checksum and ends
// only that connection.
TEST(KPXAPIServerTest, GarbageIsLoggedAsHexAndNeverTakesOthersDown) {
    Served s;
    auto handler = s.registered("eta");
    auto bystander = s.registered("theta");
    // A record reply whose result text claims far more bytes than follow (with
    // control bytes in them), so that the next text starts beyond the end.
    const std::string body(
        "\x02\x02\x00\x03\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\xFF"
        "\x7F\x07\x1B",
        23);
    ASSERT_TRUE(handler->link().send_frame(body, apitest::kWaitMs));
    ASSERT_TRUE(s.callback.wait_until([&] {
        return !s.callback.logs_starting("1 Exception caught in KPXAPIServer::on_message()")
                    .empty();
    }));
    const std::string line =
        s.callback.logs_starting("1 Exception caught in KPXAPIServer::on_message()").at(0);
    EXPECT_NE(line.find(", exception type : std::"), std::string::npos) << line;
    EXPECT_NE(line.find(", SERIALISED MSG:HEXDUMP of 23 bytes"), std::string::npos) << line;
    EXPECT_NE(line.find("00 FF FF FF 7F 07 1B"), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1B'), std::string::npos) << "no raw control byte reaches the log";
    ASSERT_TRUE(handler->heartbeat());
    std::shared_ptr<Out::Message> reply;
    EXPECT_EQ(handler->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE)
        << "still connected";

    // Text where a frame belongs: its first bytes read as a header whose
    // checksum the rest fails.
    const char noise[] = "\xEE\x00\x00\x04GET / HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(handler->link().send_bytes(noise, sizeof noise - 1, apitest::kWaitMs));
    EXPECT_TRUE(s.callback.wait_log("0 Handler disconnected" + Served::suffix(*handler)));
    ASSERT_TRUE(bystander->heartbeat());
    EXPECT_EQ(bystander->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE);
}

TEST(KPXAPIServerTest, AllowlistRefusesOtherPeers) {
    KPXAPI::KPXAPIServer::Settings settings;
    settings.allowed_peers = {"10.11.12.13"};
    Served s(settings);
    auto handler = s.connected("iota");
    std::string message;
    EXPECT_EQ(handler->link().receive(&message, apitest::kWaitMs), FrameLink::CLOSED);
    EXPECT_TRUE(
        s.callback.wait_log("1 KPXAPIServer::on_connect:Peer not allowed, connection "
                            "refused" +
                            Served::peer(*handler)));
    EXPECT_EQ(s.server->handler_count(), 0u);

    settings.allowed_peers = {"10.11.12.13", apitest::kLoopback};
    Served allowed(settings);
    auto welcome = allowed.registered("kappa");
    EXPECT_TRUE(allowed.server->is_handler_connected("kappa"));
}

TEST(KPXAPIServerTest, RefusedOperationsAreLogged) {
    Served s;
    struct Case {
        const char* name;
        std::function<bool()> act;
        const char* line;
    };
    const Case cases[] = {
        {"listen twice", [&] { return s.server->listen(); },
         "1 KPXAPIServerImpl::listen:Already listening"},
        {"disconnect unknown", [&] { return s.server->disconnect("nobody"); },
         "1 KPXAPIServerImpl::disconnect:Unable to disconnect when handler not connected"},
        {"send to all with none", [&] { return s.server->send_message_all(retrieval(1, "k")); },
         "1 KPXAPIServerImpl::send_message_all:Unable to send when no handler connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.act());
        EXPECT_TRUE(s.callback.wait_log(c.line));
    }
    // Stopping keeps registered handlers and refuses new connections.
    auto handler = s.registered("lambda");
    ASSERT_TRUE(s.server->stop_listen());
    ASSERT_TRUE(s.callback.wait_until([&] { return !s.server->is_listening(); }));
    EXPECT_FALSE(s.server->stop_listen());
    EXPECT_TRUE(s.callback.wait_log("1 KPXAPIServerImpl::stop_listen:Not listening"));
    FakeHandler late("late");
    EXPECT_NE(late.connect(apitest::kLoopback, s.port), 0);
    ASSERT_TRUE(handler->heartbeat());
    std::shared_ptr<Out::Message> reply;
    EXPECT_EQ(handler->wait_for(Out::HEARTBEAT_REP, &reply), FrameLink::MESSAGE);
}

// Deleting the server ends both threads: handlers that answer the notice go
// at once, one that never answers is closed after a bounded wait.
TEST(KPXAPIServerTest, DeleteEndsBothThreadsEvenWithASilentHandler) {
    struct Case {
        const char* name;
        bool answers;
    };
    for (const Case& c : {Case{"handler answers", true}, Case{"handler stays silent", false}}) {
        SCOPED_TRACE(c.name);
        auto s = std::make_unique<Served>();
        auto handler = s->registered("mu");
        auto unregistered = s->connected("nu");
        std::thread answering([&] {
            if (c.answers) {
                std::shared_ptr<Out::Message> none;
                handler->wait_for(Out::RPC_REQ, &none);
                unregistered->wait_for(Out::RPC_REQ, &none);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        s->server.reset();
        const auto took = std::chrono::steady_clock::now() - start;
        answering.join();
        EXPECT_LT(took, std::chrono::seconds(10));
        std::string message;
        FrameLink::Result end = handler->link().receive(&message, apitest::kWaitMs);
        if (end == FrameLink::NOTICE) {
            end = handler->link().receive(&message, apitest::kWaitMs);
        }
        EXPECT_EQ(end, FrameLink::CLOSED);
    }
}

TEST(KPXAPIServerDeathTest, ListenAttemptsExhaustedEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class Stderr : public KPXAPI::ServerCallBack {
    public:
        void message_received(const std::string&, std::shared_ptr<In::Message>) override {}
        void log(const std::string& text, int level) override {
            std::fprintf(stderr, "%d %s\n", level, text.c_str());
        }
        void receiving_thread_alive() override {}
        void sending_thread_alive() override {}
    };
    EXPECT_EXIT(
        {
            Stderr callback;
            KPXAPI::KPXAPIServer server(&callback, 0, 2, 10, "192.0.2.1");
            server.listen();
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        testing::ExitedWithCode(255),
        "0 KPXAPIServer::QUEUE_LISTEN create TCPMSG::Server \\(attempt:1/2 port:0 "
        "interface:192.0.2.1\\)\n"
        "2 SocketException - ServerImpl::connect:bind \\(99\\)\n"
        "1 KPXAPIServer::QUEUE_LISTEN create failed, retry TCPMSG::Server \\(attempt:1/2 .*\n"
        "0 .*attempt:2/2.*\n2 SocketException.*\n1 .*create failed.*attempt:2/2.*\n"
        "2 KPXAPIServer::QUEUE_LISTEN maximum creation attempts reached exit \\(port:0 "
        "interface:192.0.2.1\\)");
}

}  // namespace
