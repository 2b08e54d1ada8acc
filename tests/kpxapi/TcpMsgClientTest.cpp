// The framed client against the framed server on loopback, and the
// refusals of writing and disconnecting.

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kpxapi/tcpmsg/Client.h"
#include "kpxapi/tcpmsg/ClientEvents.h"
#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/Server.h"
#include "tests/kpxapi/TcpMsgSupport.h"

namespace {

using tcpmsgtest::kWaitMs;
using tcpmsgtest::Loop;
using tcpmsgtest::Recorder;

// Every server and client here binds or connects on loopback only.
const char kLoopback[] = "127.0.0.1";

// Records the client's events into a recorder; stops the client's loop on
// each message and on the end of the connection.
class ClientRecorder : public TCPMSG::ClientEvents {
public:
    explicit ClientRecorder(Recorder* recorder) : m_recorder(recorder) {}
    // Runs inside on_connect, so a test can send as soon as the connection is up, from within the
    // client's loop.
    std::function<void(TCPMSG::Client*)> connect_hook;
    // Returned from on_connect. The other handlers return true and stop the loop, so true here
    // ends run() right after connecting. The test can then send from its own thread.
    bool stop_on_connect = false;

    bool on_disconnect(TCPMSG::Client*, const std::string& reason) override {
        m_recorder->add("client disconnect:" + reason);
        return true;
    }
    bool on_message(TCPMSG::Client*, const std::string& message) override {
        m_recorder->add("client message:" + message);
        return true;
    }
    bool on_connect(TCPMSG::Client* client) override {
        m_recorder->add("client connect");
        if (connect_hook) {
            connect_hook(client);
        }
        return stop_on_connect;
    }

private:
    Recorder* m_recorder;
};

// Members are initialised in declaration order. The server is built on port 0 before the client,
// because the client reads server.get_port(), and the loop needs both the server and its recorder.
struct Pair {
    Recorder server_side;
    Recorder client_side;
    TCPMSG::Server server{&server_side, 0, kLoopback, 20};
    Loop loop{&server, &server_side};
    ClientRecorder events{&client_side};
    TCPMSG::Client client{&events, kLoopback, server.get_port(), 20};
};

// The client sends "hello" on connect. The server hook records it and replies "re: hello", and the
// client's on_message returning true ends run(). The server hook returns false.
TEST(TcpMsgClientTest, ExchangesFramesWithTheServer) {
    Pair p;
    p.events.connect_hook = [](TCPMSG::Client* c) { c->send("hello", 5); };
    p.server_side.message_hook = [&](TCPMSG::Server* s, TCPMSG::Connection* c,
                                     const std::string& m) {
        p.server_side.add("message:" + m);
        const std::string reply = "re: " + m;
        s->send(c, reply.data(), static_cast<std::uint32_t>(reply.size()));
        return false;
    };
    p.client.run();
    EXPECT_TRUE(p.server_side.wait_for("message:hello"));
    const std::vector<std::string> expected = {"client connect", "client message:re: hello"};
    EXPECT_EQ(p.client_side.events(), expected);

    // The client's notice is answered; the client's loop reports the end.
    p.client.disconnect();
    try {
        // A second disconnect before the answer arrives must throw, with this exact message.
        p.client.disconnect();
        ADD_FAILURE() << "no exception";
    } catch (const TCPMSG::ProtocolException& e) {
        EXPECT_STREQ(e.what(), "ClientImpl::disconnect:Already sent disconnect");
    }
    // This run handles the server's answer to the notice: the client ends closed, and both sides
    // record a disconnect.
    p.client.run();
    EXPECT_TRUE(p.client.is_closed());
    EXPECT_TRUE(p.client_side.wait_for("client disconnect:"));
    EXPECT_TRUE(p.server_side.wait_for("disconnect:"));
}

// After a server-sent disconnect, the next run answers the notice and closes the client. A further
// run reconnects, which is why the server must see "connect" a second time.
TEST(TcpMsgClientTest, ServerNoticeEndsTheClientAndARunConnectsAgain) {
    Pair p;
    p.events.stop_on_connect = true;
    p.client.run();
    ASSERT_TRUE(p.server_side.wait_for("connect"));
    p.server.disconnect(p.server_side.connections().at(0));
    p.client.run();
    EXPECT_TRUE(p.client.is_closed());
    EXPECT_TRUE(p.server_side.wait_for("disconnect:")) << "the client answered the notice";
    p.client.run();
    EXPECT_FALSE(p.client.is_closed());
    EXPECT_TRUE(p.server_side.wait_for("connect", 2));
    const std::vector<std::string> expected = {"client connect",
                                               "client disconnect:", "client connect"};
    EXPECT_EQ(p.client_side.events(), expected);
}

// kMaxLength bytes of 'q' (16777215, per the expected record) must arrive as one message. The hook
// records its size and whether every byte is 'q'.
TEST(TcpMsgClientTest, LongestPayloadArrivesWhole) {
    Pair p;
    p.events.stop_on_connect = true;
    p.server_side.message_hook = [&](TCPMSG::Server*, TCPMSG::Connection*, const std::string& m) {
        p.server_side.add("size " + std::to_string(m.size()) +
                          (m.find_first_not_of('q') == std::string::npos ? " intact" : " bad"));
        return false;
    };
    p.client.run();
    const std::string payload(TCPMSG::Frame::kMaxLength, 'q');
    p.client.send(payload.data(), TCPMSG::Frame::kMaxLength);
    EXPECT_TRUE(p.server_side.wait_for("size 16777215 intact"));
}

TEST(TcpMsgClientTest, RefusalsOfWritingAndConnecting) {
    Recorder recorder;
    ClientRecorder events(&recorder);
    std::uint16_t closed_port = 0;
    {
        Recorder unused;
        TCPMSG::Server gone(&unused, 0, kLoopback, 20);
        closed_port = gone.get_port();
    }
    TCPMSG::Client refused(&events, kLoopback, closed_port, 20);
    Pair p;
    p.events.stop_on_connect = true;
    p.client.run();
    // One byte over kMaxLength. The expected refusal carries its size, 16777216.
    const std::string too_long(TCPMSG::Frame::kMaxLength + 1, 'x');
    tcpmsgtest::expect_refusals({
        {"send while closed", [&] { refused.send("x", 1); }, "NotConnectedException",
         "ConnectionImpl::send", 0},
        {"disconnect while closed", [&] { refused.disconnect(); }, "ProtocolException",
         "ClientImpl::disconnect:Disconnect in state not connected", 0},
        {"connect refused", [&] { refused.run(); }, "SocketException",
         "ClientImpl::connect:connect", ECONNREFUSED},
        {"empty message", [&] { p.client.send("", 0); }, "InvalidMsgException",
         "ConnectionImpl::send:Length cannot be zero", 0},
        {"one byte too long",
         [&] { p.client.send(too_long.data(), static_cast<std::uint32_t>(too_long.size())); },
         "InvalidMsgException", "ConnectionImpl::send:string too large", 16777216},
        {"send after the notice",
         [&] {
             // Sending the disconnect notice first makes the following send fail with a
             // ProtocolException, not a not-connected error.
             p.client.disconnect();
             p.client.send("x", 1);
         },
         "ProtocolException", "ConnectionImpl::send_raw:send - Can't send after disconnect sent",
         0},
    });
}

}  // namespace
