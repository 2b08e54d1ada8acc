// The framed server against real peers on loopback: delivery, every way a
// connection ends, stop requests, the send time-out, removal during delivery,
// writers that must not interleave, and many peers at once.

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/tcpmsg/Connection.h"
#include "kpxapi/tcpmsg/ConnectionImpl.h"
#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/Server.h"
#include "platform/Socket.h"
#include "tests/kpxapi/TcpMsgSupport.h"
#include "tools/apihandler/FrameLink.h"

namespace {

using apihandler::FrameLink;
using tcpmsgtest::framed;
using tcpmsgtest::kWaitMs;
using tcpmsgtest::Loop;
using tcpmsgtest::Recorder;

const char kLoopback[] = "127.0.0.1";
// The reason reported when a peer closes its side without first sending the notice, whether
// between frames or in the middle of one.
const char kUnexpected[] = "disconnect:Remote host closed socket cleanly, but was unexpected";

// Members are built in declaration order, so the server exists before the loop thread starts, and
// destroyed in reverse, so the loop is stopped and joined before the server and recorder go away.
struct Fixture {
    Recorder recorder;
    TCPMSG::Server server;
    Loop loop;
    // Port 0 is passed and tests read the bound port back with get_port.
    explicit Fixture(int send_timeout_ms = TCPMSG::Server::kDefaultSendTimeoutMs)
        : server(&recorder, 0, kLoopback, 20, send_timeout_ms), loop(&server, &recorder) {}

    // A link whose connection the server has accepted.
    std::unique_ptr<FrameLink> connect() {
        std::unique_ptr<FrameLink> link(new FrameLink);
        // Counts connects before this link's, so the wait below is for this link's accept and not
        // an earlier one.
        const int before = recorder.count("connect");
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(link->connect(kLoopback, server.get_port(), kWaitMs), 0);
        EXPECT_TRUE(recorder.wait_for("connect", before + 1));
        return link;
    }
};

TEST(TcpMsgServerTest, DeliversFramesInOrderWhateverThePieces) {
    Fixture f;
    auto link = f.connect();
    ASSERT_TRUE(link->send_frame("one", kWaitMs));
    // Two frames in one write, then a frame in three writes.
    const std::string both = framed("two") + framed("three");
    // "two" and "three" go in one write, so one read can hold both frames.
    ASSERT_TRUE(link->send_bytes(both.data(), both.size(), kWaitMs));
    const std::string four = framed("four");
    // The eight bytes of "four" arrive as 2, 3 and 3: the first piece ends inside the header, the
    // second finishes it and starts the payload.
    ASSERT_TRUE(link->send_bytes(four.data(), 2, kWaitMs));
    ASSERT_TRUE(link->send_bytes(four.data() + 2, 3, kWaitMs));
    ASSERT_TRUE(link->send_bytes(four.data() + 5, 3, kWaitMs));
    ASSERT_TRUE(f.recorder.wait_for("message:four"));
    const std::vector<std::string> expected = {"connect", "message:one", "message:two",
                                               "message:three", "message:four"};
    // The whole event list must match, so any extra event or a change of order fails.
    EXPECT_EQ(f.recorder.events(), expected);
}

// An accepted connection has room for at least 128 KiB each way, so that a
// whole message usually fits in one write. A receive buffer that already has
// that room is left to the kernel, which grows it with the traffic.
TEST(TcpMsgServerTest, AcceptedConnectionHasAtLeastTheMessageBuffers) {
    // 0x20000 bytes is 128 KiB.
    constexpr int kAtLeast = 0x20000;
    class Sizes : public Recorder {
    public:
        int receive = 0;
        int send = 0;
        // Runs on the loop thread at accept, before the test sends anything.
        bool on_connect(TCPMSG::Server* server, TCPMSG::Connection* connection) override {
            // Read before any data moved: the kernel has not tuned it yet.
            const int fd = connection->impl()->socket();
            EXPECT_EQ(platform::Socket::get_receive_buffer(fd, &receive), 0);
            EXPECT_EQ(platform::Socket::get_send_buffer(fd, &send), 0);
            return Recorder::on_connect(server, connection);
        }
    };
    Sizes sizes;
    TCPMSG::Server server(&sizes, 0, kLoopback, 20);
    Loop loop(&server, &sizes);
    FrameLink link;
    ASSERT_EQ(link.connect(kLoopback, server.get_port(), kWaitMs), 0);
    ASSERT_TRUE(sizes.wait_for("connect"));
    // Joining the loop thread here makes its writes to receive and send visible to the checks
    // below.
    loop.stop();

    // What a socket gets from the kernel when nobody sets a size.
    int fresh = platform::Socket::NONE;
    // A socket opened only to read the kernel's default receive size; it is never connected.
    ASSERT_EQ(platform::Socket::open(&fresh), 0);
    int kernel_default = 0;
    EXPECT_EQ(platform::Socket::get_receive_buffer(fresh, &kernel_default), 0);
    platform::Socket::close(fresh);

    EXPECT_GE(sizes.send, kAtLeast);
    EXPECT_GE(sizes.receive, kAtLeast);
    // The receive size must equal the default only when the default already meets the minimum;
    // otherwise only the minimum is checked.
    if (kernel_default >= kAtLeast) {
        EXPECT_EQ(sizes.receive, kernel_default);
    }
}

// Every way a connection ends, with the reason the owner gets and what the
// peer sees.
TEST(TcpMsgServerTest, EachEndIsReportedOnceWithItsReason) {
    enum Act { PEER_NOTICE, PEER_CLOSE, PEER_RESET, BAD_CHECKSUM, CLOSE_MID_FRAME, OUR_NOTICE };
    struct Case {
        const char* name;
        Act act;
        const char* reason;
        FrameLink::Result peer_sees;
    };
    // In the bad-checksum case the code 7 is the checksum byte the peer sent, as the frame tests
    // show for the buffer.
    const Case cases[] = {
        {"peer's notice is answered", PEER_NOTICE, "disconnect:", FrameLink::NOTICE},
        {"peer closes without notice", PEER_CLOSE, kUnexpected, FrameLink::CLOSED},
        {"peer resets", PEER_RESET,
         "disconnect:SocketException - ServerImpl::accept_or_receive:recv (104)",
         FrameLink::CLOSED},
        {"bad checksum closes without notice", BAD_CHECKSUM,
         "disconnect:InvalidMsgException - ConnectionImpl::message_from_input_buff:string check "
         "failed (7)",
         FrameLink::CLOSED},
        {"peer vanishes mid-frame", CLOSE_MID_FRAME, kUnexpected, FrameLink::CLOSED},
        {"our notice, peer closes", OUR_NOTICE, "disconnect:", FrameLink::NOTICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so each case starts with exactly one accepted connection and
        // an empty record.
        Fixture f;
        auto link = f.connect();
        // Each branch overwrites this; cases that end the link themselves set CLOSED without
        // reading.
        FrameLink::Result seen = FrameLink::TIMEOUT;
        std::string message;
        switch (c.act) {
            case PEER_NOTICE:
                ASSERT_TRUE(link->send_notice(kWaitMs));
                seen = link->receive(&message, kWaitMs);
                break;
            case PEER_CLOSE:
                link->close();
                seen = FrameLink::CLOSED;
                break;
            case PEER_RESET:
                // Unlike close, abort makes the server report a recv failure instead of an
                // unexpected clean close.
                link->abort();
                seen = FrameLink::CLOSED;
                break;
            case BAD_CHECKSUM:
                ASSERT_TRUE(link->send_frame_with_checksum("payload", 7, kWaitMs));
                seen = link->receive(&message, kWaitMs);
                break;
            case CLOSE_MID_FRAME:
                // The header announces nine payload bytes but only three follow, seven bytes in
                // all, so the server holds a partial frame when the peer closes.
                ASSERT_TRUE(
                    link->send_bytes("\x00\x00\x00\x09"
                                     "abc",
                                     7, kWaitMs));
                link->close();
                seen = FrameLink::CLOSED;
                break;
            case OUR_NOTICE:
                // The server sends the notice; the peer reads it and then closes, which ends the
                // connection with an empty reason.
                f.server.disconnect(f.recorder.connections().at(0));
                seen = link->receive(&message, kWaitMs);
                link->close();
                break;
        }
        // The condition is rechecked whenever the recorder records an event or counts a time-out,
        // so conditions on server state, like the one below, are polled through the loop's idle
        // time-outs.
        ASSERT_TRUE(f.recorder.wait_until([&] { return !f.recorder.find("disconnect").empty(); }));
        EXPECT_EQ(f.recorder.find("disconnect"), c.reason);
        EXPECT_EQ(result_name(seen), result_name(c.peer_sees));
        EXPECT_TRUE(f.recorder.wait_until([&] { return f.server.get_connections().empty(); }));
        EXPECT_TRUE(f.recorder.find("message").empty()) << "no message is delivered";
        // After a notice the server closes as well, so the peer's next read must find the
        // connection closed.
        if (c.peer_sees != FrameLink::CLOSED) {
            EXPECT_EQ(result_name(link->receive(&message, kWaitMs)), std::string("CLOSED"));
        }
        // Stopping the loop first means no later event can arrive, so the count below is final:
        // one disconnect with that exact reason.
        f.loop.stop();
        EXPECT_EQ(f.recorder.count(f.recorder.find("disconnect")), 1);
    }
}

TEST(TcpMsgServerTest, StopRequestLeavesTheNextFrameForTheNextRun) {
    Fixture f;
    // Returning true after "first" ends run; the Loop calls run again, and "second", which arrived
    // in the same write, is delivered by that next run.
    f.recorder.message_hook = [&](TCPMSG::Server*, TCPMSG::Connection*, const std::string& m) {
        f.recorder.add("message:" + m);
        return m == "first";
    };
    auto link = f.connect();
    const std::string both = framed("first") + framed("second");
    ASSERT_TRUE(link->send_bytes(both.data(), both.size(), kWaitMs));
    ASSERT_TRUE(f.recorder.wait_for("message:second"));
    const std::vector<std::string> expected = {"connect", "message:first", "run returned",
                                               "message:second"};
    EXPECT_EQ(f.recorder.events(), expected);
}

// A second disconnect of connections that already sent their notice closes
// and removes each at once.
TEST(TcpMsgServerTest, DisconnectAllTwiceEndsConnectionsThatSentTheirNotice) {
    Fixture f;
    auto one = f.connect();
    auto two = f.connect();
    // The first call sends each peer the notice but keeps the connections until the peers answer.
    f.server.disconnect_all();
    std::string message;
    EXPECT_EQ(one->receive(&message, kWaitMs), FrameLink::NOTICE);
    EXPECT_EQ(two->receive(&message, kWaitMs), FrameLink::NOTICE);
    EXPECT_EQ(f.server.get_connections().size(), 2u) << "kept until the peers answer";
    // Neither peer answered, so this call meets connections whose notice is already sent; each is
    // closed and removed at once, reported with the ProtocolException text below.
    f.server.disconnect_all();
    const std::string reason =
        "disconnect:ProtocolException - ConnectionImpl::send_raw:send - Can't send after "
        "disconnect sent (0)";
    EXPECT_EQ(f.recorder.count(reason), 2);
    EXPECT_TRUE(f.server.get_connections().empty());
    EXPECT_EQ(one->receive(&message, kWaitMs), FrameLink::CLOSED);
}

TEST(TcpMsgServerTest, ListenFailuresAndRefusals) {
    Recorder recorder;
    // taken holds a bound port for the port-in-use case and then serves the listener checks.
    TCPMSG::Server taken(&recorder, 0, kLoopback, 20);
    // A negative code, as for the failed name lookup, leaves the code unchecked.
    tcpmsgtest::expect_refusals({
        {"address not local", [&] { TCPMSG::Server s(&recorder, 0, "192.0.2.1", 20); },
         "SocketException", "ServerImpl::connect:bind", EADDRNOTAVAIL},
        {"port in use", [&] { TCPMSG::Server s(&recorder, taken.get_port(), kLoopback, 20); },
         "SocketException", "ServerImpl::connect:bind", EADDRINUSE},
        {"name not resolved", [&] { TCPMSG::Server s(&recorder, 0, "bad..name", 20); },
         "SocketException", "ServerImpl::listen:gethostbyname", -1},
        {"listening twice", [&] { taken.listen(); }, "AlreadyListeningException",
         "ServerImpl::listen", 0},
    });
    taken.stop_listen();
    EXPECT_FALSE(taken.is_listening());
    try {
        taken.stop_listen();
        ADD_FAILURE() << "no exception";
    } catch (const TCPMSG::NotListeningException& e) {
        EXPECT_EQ(e.to_string(), "NotListeningException - ServerImpl::stop_listen (0)");
    }
    // Nothing to wait on: the loop refuses instead of waiting forever.
    try {
        taken.run();
        ADD_FAILURE() << "no exception";
    } catch (const TCPMSG::SocketException& e) {
        EXPECT_STREQ(e.what(), "ServerImpl::accept_or_receive:select");
        EXPECT_EQ(e.code(), EINVAL);
    }
    // After the refusals, listening again on the same server works.
    taken.listen();
    EXPECT_TRUE(taken.is_listening());
}

TEST(TcpMsgServerTest, IdleWaitsReportTimeoutsOnlyWhenATimeoutIsSet) {
    {
        Fixture f;
        // With the fixture's server, idle waits end in time-outs, so on_timeout must run at least
        // three times.
        EXPECT_TRUE(f.recorder.wait_until([&] { return f.recorder.timeouts >= 3; }));
    }
    Recorder recorder;
    // With -1 in place of the fixture's value, the test requires that on_timeout is never called
    // while the peer connects and sends.
    TCPMSG::Server server(&recorder, 0, kLoopback, -1);
    // With no time-outs the Loop never gets to check quit by itself, so the hook sets quit and
    // returns true, making run return and the Loop thread exit.
    recorder.message_hook = [&](TCPMSG::Server*, TCPMSG::Connection*, const std::string& m) {
        recorder.add("message:" + m);
        recorder.quit = true;
        return true;
    };
    Loop loop(&server, &recorder);
    FrameLink link;
    ASSERT_EQ(link.connect(kLoopback, server.get_port(), kWaitMs), 0);
    ASSERT_TRUE(link.send_frame("bye", kWaitMs));
    // "run returned" appears only after the hook ended run, so timeouts is read after the whole
    // exchange.
    ASSERT_TRUE(recorder.wait_for("run returned"));
    EXPECT_EQ(recorder.timeouts, 0);
}

// A loop that waits without a time-out looks again when another thread
// stops the listener: with nothing left to wait on it says so at once.
TEST(TcpMsgServerTest, StoppingTheListenerWakesALoopWithoutTimeout) {
    Recorder recorder;
    TCPMSG::Server server(&recorder, 0, kLoopback, -1);
    Loop loop(&server, &recorder);
    {
        // Have the loop serve a peer until it is gone, so it waits again.
        FrameLink link;
        ASSERT_EQ(link.connect(kLoopback, server.get_port(), kWaitMs), 0);
        ASSERT_TRUE(link.send_frame("hello", kWaitMs));
        ASSERT_TRUE(recorder.wait_for("message:hello"));
    }
    // The link was destroyed at the block's end, closing without a notice, so the loop reports the
    // unexpected close and goes back to waiting.
    ASSERT_TRUE(recorder.wait_for(kUnexpected));
    // Called from the test thread; the waiting loop must notice and fail with the same select
    // error as in the listen test, which ends the Loop thread.
    server.stop_listen();
    EXPECT_TRUE(recorder.wait_until([&] {
        return recorder.find("run threw") ==
               "run threw:SocketException - ServerImpl::accept_or_receive:select (22)";
    }));
}

// A peer that stops reading: the writer gives up after the send time-out and
// ends that connection; the loop serves other peers meanwhile.
TEST(TcpMsgServerTest, PeerThatStopsReadingTimesOutTheWriter) {
    // A 300 ms send time-out, so the writer gives up quickly.
    Fixture f(300);
    FrameLink stalled;
    // A small receive buffer on a peer that never reads fills sooner, so the writer blocks early.
    stalled.set_receive_buffer(4096);
    ASSERT_EQ(stalled.connect(kLoopback, f.server.get_port(), kWaitMs), 0);
    ASSERT_TRUE(f.recorder.wait_for("connect"));
    // Taken before the second peer connects, so index 0 is the stalled connection.
    TCPMSG::Connection* connection = f.recorder.connections().at(0);
    auto other = f.connect();

    std::string failure;
    int code = 0;
    // Sends up to 64 frames of 1 MiB; the first exception ends the thread and keeps its text and
    // code for the checks after join.
    std::thread writer([&] {
        const std::string block(1 << 20, 'z');
        for (int i = 0; i < 64; ++i) {
            try {
                f.server.send(connection, block.data(), static_cast<std::uint32_t>(block.size()));
            } catch (const TCPMSG::Exception& e) {
                failure = e.to_string();
                code = e.code();
                return;
            }
        }
    });
    // While the writer is blocked, the loop must still deliver the other peer's frame.
    ASSERT_TRUE(other->send_frame("still served", kWaitMs));
    EXPECT_TRUE(f.recorder.wait_for("message:still served"));
    writer.join();
    EXPECT_EQ(code, ETIMEDOUT) << failure;
    // The disconnect reason is the text of the exception the writer got, and only the other
    // connection remains.
    EXPECT_EQ(f.recorder.find("disconnect"), "disconnect:" + failure);
    EXPECT_EQ(f.server.get_connections().size(), 1u);
}

// Another thread removes the connection while its message is delivered; the
// connection stays usable until the delivery returns.
TEST(TcpMsgServerTest, ConnectionRemovedDuringDeliveryOutlivesTheDelivery) {
    Fixture f;
    std::mutex mutex;
    std::condition_variable changed;
    bool delivering = false;
    bool removed = false;
    // Holds the delivery on the loop thread until the test has removed the connection, then uses
    // the connection to show it is still valid.
    f.recorder.message_hook = [&](TCPMSG::Server*, TCPMSG::Connection* c, const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        delivering = true;
        changed.notify_all();
        // The bounded wait keeps a removal that never happens from blocking the loop for good.
        changed.wait_for(lock, tcpmsgtest::kWait, [&] { return removed; });
        f.recorder.add("still there " + c->get_address());
        return false;
    };
    auto link = f.connect();
    ASSERT_TRUE(link->send_frame("hold on", kWaitMs));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, tcpmsgtest::kWait, [&] { return delivering; }));
    }
    // Called from the test thread while the hook still runs; the connection list must be empty at
    // once.
    f.server.close(f.recorder.connections().at(0));
    EXPECT_TRUE(f.server.get_connections().empty());
    {
        std::lock_guard<std::mutex> lock(mutex);
        removed = true;
        changed.notify_all();
    }
    // The address read after removal must still be the peer's loopback address.
    EXPECT_TRUE(f.recorder.wait_for("still there 127.0.0.1"));
    std::string message;
    EXPECT_EQ(link->receive(&message, kWaitMs), FrameLink::CLOSED);
    EXPECT_TRUE(f.recorder.find("disconnect").empty()) << "close makes no callback";
}

// Two threads write large frames to one connection while a third sends the
// disconnect notice: the peer sees whole frames, then the notice.
TEST(TcpMsgServerTest, ConcurrentWritersNeverInterleave) {
    Fixture f;
    auto link = f.connect();
    TCPMSG::Connection* connection = f.recorder.connections().at(0);
    // Each writer sends up to 20 frames of 200000 copies of one letter and stops at the
    // ProtocolException thrown once the notice is sent.
    auto write = [&](char fill) {
        const std::string block(200000, fill);
        for (int i = 0; i < 20; ++i) {
            try {
                f.server.send(connection, block.data(), static_cast<std::uint32_t>(block.size()));
            } catch (const TCPMSG::ProtocolException&) {
                return;  // after the notice
            }
        }
    };
    std::thread a(write, 'a');
    std::thread b(write, 'b');
    int frames = 0;
    std::string message;
    FrameLink::Result result = FrameLink::MESSAGE;
    while ((result = link->receive(&message, kWaitMs)) == FrameLink::MESSAGE) {
        ASSERT_EQ(message.size(), 200000u);
        // A frame made of a single letter shows the two writers' bytes were not mixed inside it.
        ASSERT_EQ(message.find_first_not_of(message[0]), std::string::npos);
        if (++frames == 5) {
            // The notice comes from a third thread, joined at once, while both writers may be
            // mid-send.
            std::thread([&] { f.server.disconnect(connection); }).join();
        }
    }
    a.join();
    b.join();
    // The receive loop ends on the first non-message, which must be the notice, not a close or
    // time-out.
    EXPECT_EQ(result_name(result), std::string("NOTICE"));
    EXPECT_GE(frames, 5);
    // Closing answers the notice, and the server reports a disconnect with an empty reason.
    link->close();
    EXPECT_TRUE(f.recorder.wait_for("disconnect:"));
}

TEST(TcpMsgServerTest, ServesManyPeersAtOnce) {
    Fixture f;
    std::vector<std::unique_ptr<FrameLink>> links;
    // Each connect waits for its own accept, so all 100 connections are in before any frame is
    // sent.
    for (int i = 0; i < 100; ++i) {
        links.push_back(f.connect());
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(links[i]->send_frame("peer " + std::to_string(i), kWaitMs));
    }
    for (int i = 0; i < 100; ++i) {
        // Waits per peer, so a missing delivery fails with that peer's text.
        EXPECT_TRUE(f.recorder.wait_for("message:peer " + std::to_string(i)));
    }
    EXPECT_EQ(f.server.get_connections().size(), 100u);
    // Sends each peer the notice; each peer answers with its own, ending all 100.
    f.server.disconnect_all();
    std::string message;
    for (auto& link : links) {
        ASSERT_EQ(link->receive(&message, kWaitMs), FrameLink::NOTICE);
        ASSERT_TRUE(link->send_notice(kWaitMs));
    }
    // wait_for counts exact matches, so this needs 100 disconnects with an empty reason.
    EXPECT_TRUE(f.recorder.wait_for("disconnect:", 100));
    EXPECT_TRUE(f.recorder.wait_until([&] { return f.server.get_connections().empty(); }));
}

}  // namespace
