#include "framework/TCPConnection.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <future>

#include "framework/SchedulerExceptions.h"
#include "framework/TCPConnectionExceptions.h"
#include "tests/framework/tcp/TcpTestSupport.h"
#include "tests/platform/Descriptors.h"

namespace {

using ONX::TCPConnection;
using ONX::TCPConnectionState;
using tcptest::Peer;
using tcptest::PeerListener;
using tcptest::TcpComponent;

class TCPConnectionTest : public tcptest::TcpFixture {
protected:
    // Sets the component's hooks on its own thread.
    void hook(const tcptest::Work& set) { ASSERT_TRUE(m_component->call(set)); }

    // A connection of the component listening on a free loopback port.
    TCPConnection* listen(std::uint16_t* port) {
        TCPConnection* listener = nullptr;
        EXPECT_TRUE(m_component->call([&](TcpComponent& c) {
            listener = c.tcp_connection_create();
            listener->listen("127.0.0.1", 0, 6);
            *port = listener->get_port();
        }));
        EXPECT_NE(*port, 0);
        return listener;
    }

    // Everything the connection has to read, until nothing is waiting.
    static std::string read_all(TCPConnection* c, TCPConnectionState* state) {
        std::string text;
        char buffer[4096];
        std::uint32_t n = 0;
        while ((n = c->read(buffer, sizeof buffer, state)) > 0) {
            text.append(buffer, n);
        }
        return text;
    }
};

// While it lives, the process can open no further descriptor: the limit
// is the lowest free descriptor number.
class NoMoreDescriptors {
public:
    NoMoreDescriptors() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowest_free = ::open("/dev/null", O_RDONLY);
        ::close(lowest_free);
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    }
    ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

TEST_F(TCPConnectionTest, ConnectsByAddressAndByNameAndExchangesData) {
    TcpComponent* component = start(2);
    manager_->mask_add_bit(37);
    manager_->mask_add_bit(38);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        PeerListener peer_listener;
        TCPConnection* c = nullptr;
        bool under_way = false;
        const int connected_before = m_journal.count("connected");
        ASSERT_TRUE(component->call([&](TcpComponent& self) {
            c = self.tcp_connection_create();
            under_way = c->connect(host, peer_listener.port());
        }));
        EXPECT_TRUE(under_way);
        const int accepted = peer_listener.accept();
        ASSERT_GE(accepted, 0);
        ASSERT_TRUE(m_journal.wait_for("connected", connected_before + 1));
        const std::string port = std::to_string(peer_listener.port());
        EXPECT_EQ(log_lines({"INF_10005", "STATE : DISCONNECTED : changing to : CONNECTING on " +
                                              std::string(host) + ", " + port}),
                  1);
        EXPECT_EQ(log_lines({"INF_10004",
                             "STATE : CONNECTING : Connecting to Host : 127.0.0.1 Port : " + port}),
                  1)
            << "a name is logged as the address it resolved to";

        TCPConnectionState state = ONX::DISCONNECTED;
        std::uint32_t written = 0;
        ASSERT_TRUE(component->call([&](TcpComponent&) {
            EXPECT_EQ(c->get_state(), ONX::CONNECTED);
            EXPECT_EQ(c->get_hostname(), host);
            written = c->write("hello", 5, &state);
        }));
        EXPECT_EQ(written, 5u);
        EXPECT_EQ(state, ONX::CONNECTED);
        char buffer[5];
        ASSERT_EQ(::recv(accepted, buffer, 5, MSG_WAITALL), 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");

        std::string received;
        hook([&](TcpComponent& hooked) {
            hooked.on_read = [&](TCPConnection* r) {
                received += read_all(r, &state);
                if (received.size() == 5) {
                    component->record(std::string("got it from ") + host);
                }
            };
        });
        ASSERT_EQ(::send(accepted, "world", 5, 0), 5);
        ASSERT_TRUE(m_journal.wait_for(std::string("got it from ") + host));
        EXPECT_EQ(received, "world");
        ::close(accepted);
        ASSERT_TRUE(component->call([&](TcpComponent& self) {
            component->on_read = nullptr;
            self.tcp_connection_delete(c);
        }));
    }
    EXPECT_EQ(log_lines({"INFO", "TCP READ: HEXDUMP of 5 bytes : "}), 2);
    EXPECT_EQ(log_lines({"INFO", "TCP WRITE: HEXDUMP of 5 bytes : "}), 2);
    finish();
}

// The connect fails through the scheduler: the error handler first, then
// the failed connect, after which the connection is DISCONNECTED and can
// be used again.
TEST_F(TCPConnectionTest, RefusedConnectIsReportedAndTheConnectionIsReusable) {
    TcpComponent* component = start(1);
    tcptest::ClosedPort closed;
    TCPConnection* c = nullptr;
    bool under_way = false;
    hook([&](TcpComponent& hooked) {
        hooked.on_connected = [&](TCPConnection* r, bool ok) {
            if (!ok) {
                EXPECT_EQ(r->get_state(), ONX::DISCONNECTED);
                EXPECT_EQ(r->get_hostname(), "");
                EXPECT_EQ(r->get_port(), 0);
            }
        };
    });
    ASSERT_TRUE(component->call([&](TcpComponent& self) {
        c = self.tcp_connection_create();
        under_way = c->connect("127.0.0.1", closed.port());
    }));
    if (under_way) {
        ASSERT_TRUE(m_journal.wait_for("connect failed"));
        const std::vector<std::string> events = m_journal.events();
        const auto error = std::find(events.begin(), events.end(), "error");
        const auto failed = std::find(events.begin(), events.end(), "connect failed");
        EXPECT_LT(error, failed) << "process_tcp_error comes first";
    }
    EXPECT_EQ(log_lines({"INF_10005",
                         "STATE : CONNECTING : changing to : DISCONNECTED on "
                         "127.0.0.1, " +
                             std::to_string(closed.port())}),
              1);

    PeerListener peer_listener;
    ASSERT_TRUE(component->call(
        [&](TcpComponent&) { EXPECT_TRUE(c->connect("127.0.0.1", peer_listener.port())); }));
    EXPECT_TRUE(m_journal.wait_for("connected"));
    finish();
}

// A name that cannot be found leaves the connection CONNECTING without a
// socket; it must still go back to the pool, whose only slot it is.
TEST_F(TCPConnectionTest, FailedLookupDoesNotStrandThePoolSlot) {
    TcpComponent* component = start(1);
    PeerListener peer_listener;
    ASSERT_TRUE(component->call([&](TcpComponent& self) {
        TCPConnection* c = self.tcp_connection_create();
        EXPECT_THROW(c->connect("bad..name", 80), ONX::InetAddressException);
        EXPECT_EQ(c->get_state(), ONX::CONNECTING);
        EXPECT_NO_THROW(c->disconnect());
        EXPECT_EQ(c->get_state(), ONX::DISCONNECTED);
        EXPECT_THROW(c->connect("bad..name", 80), ONX::InetAddressException);
        EXPECT_NO_THROW(self.tcp_connection_delete(c));
        TCPConnection* again = self.tcp_connection_create();
        EXPECT_TRUE(again->connect("127.0.0.1", peer_listener.port()));
    }));
    EXPECT_TRUE(m_journal.wait_for("connected"));
    EXPECT_EQ(log_lines({"ERR_10517",
                         "STATE : CONNECTING : Unable to resolve hostame :bad..name "
                         "Error: "}),
              2);
}

// socket() failing leaves the connection CONNECTING without a socket; it
// still goes back to the pool and works afterwards.
TEST_F(TCPConnectionTest, SocketFailureDoesNotStrandThePoolSlot) {
#if KPX_SANITIZE
    // The sanitizers check an exception's type through descriptors of their
    // own, which the limit denies them.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    start(1);
    PeerListener peer_listener;
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        TCPConnection* c = self.tcp_connection_create();
        {
            NoMoreDescriptors limit;
            EXPECT_THROW(c->connect("127.0.0.1", peer_listener.port()), ONX::SocketException);
        }
        EXPECT_EQ(c->get_state(), ONX::CONNECTING);
        EXPECT_NO_THROW(self.tcp_connection_delete(c));
        EXPECT_TRUE(self.tcp_connection_create()->connect("127.0.0.1", peer_listener.port()));
    }));
    EXPECT_TRUE(m_journal.wait_for("connected"));
    EXPECT_EQ(log_lines({"ERR_10520", "Failed to open socket, error = 24"}), 1);
    finish();
}

// An accept that fails for want of descriptors is logged once, however
// often the loop retries it, and the peer is accepted once there is room.
TEST_F(TCPConnectionTest, TransientAcceptFailureIsLoggedOnceAndTheLoopGoesOn) {
    start(3);
    std::uint16_t port = 0;
    listen(&port);
    // Opened before the limit: the component reads the log through it.
    const int log = ::open((stem_ + ".log").c_str(), O_RDONLY);
    ASSERT_GE(log, 0);
    auto failures_logged = [log] {
        std::string text;
        char buffer[65536];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(log, buffer, sizeof buffer, at)) > 0; at += n) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text.find("Failed to accept connection, error = 24") != std::string::npos;
    };
    Peer peer;  // its socket is made before the limit
    std::unique_ptr<NoMoreDescriptors> limit;
    ASSERT_TRUE(m_component->call([&](TcpComponent&) { limit.reset(new NoMoreDescriptors); }));
    ASSERT_TRUE(peer.connect(port));
    // Each retry is a pass of the loop, which retries the accept as well:
    // the limit is lifted twenty passes after the first failure was logged.
    int passes_since = 0;
    int passes = 0;
    std::function<void(TcpComponent&)> retry = [&](TcpComponent& c) {
        if (failures_logged()) {
            ++passes_since;
        }
        if (passes_since < 20 && ++passes < 1000000) {
            c.post(retry);
            return;
        }
        limit.reset();
        c.record("limit lifted");
    };
    m_component->post(retry);
    ASSERT_TRUE(m_journal.wait_for("limit lifted"));
    EXPECT_EQ(passes_since, 20);
    ASSERT_TRUE(m_journal.wait_for("accepted"));
    EXPECT_EQ(log_lines({"ERR_10523", "Failed to accept connection, error = 24"}), 1);
    EXPECT_EQ(log_lines({"ERR_10532"}), 0);
    ::close(log);
    finish();
}

// With a pool of two, the listener holds one connection and the first peer
// takes the other; the second peer is refused without a handler call.
TEST_F(TCPConnectionTest, AcceptsIntoThePoolAndRefusesWhenItIsFull) {
    start(2);
    std::uint16_t port = 0;
    TCPConnection* listener = listen(&port);
    TCPConnection* accepted = nullptr;
    std::string accepted_host;
    std::uint16_t accepted_port = 0;
    hook([&](TcpComponent& hooked) {
        hooked.on_accepted = [&](TCPConnection* l, TCPConnection* a) {
            EXPECT_EQ(l, listener);
            EXPECT_EQ(a->get_state(), ONX::CONNECTED);
            accepted = a;
            accepted_host = a->get_hostname();
            accepted_port = a->get_port();
        };
    });
    Peer first;
    ASSERT_TRUE(first.connect(port));
    ASSERT_TRUE(m_journal.wait_for("accepted"));
    EXPECT_EQ(accepted_host, "127.0.0.1");
    EXPECT_EQ(accepted_port, first.local_port()) << "the peer's port in host byte order";
    EXPECT_EQ(log_lines({"INF_10006", "STATE : LISTENING : Accepted connection from 127.0.0.1"}),
              1);
    EXPECT_EQ(log_lines({"INF_10005", "STATE : DISCONNECTED : changing to : CONNECTED on , 0"}), 1)
        << "the peer is written into the connection after it became CONNECTED";

    Peer second;
    ASSERT_TRUE(second.connect(port));
    int error = -1;
    second.receive_to_end(&error);
    EXPECT_EQ(error, ECONNRESET) << "a refused peer is reset";
    EXPECT_EQ(log_lines({"WRN_10521",
                         "STATE : LISTENING : No TCP resources available. Refusing "
                         "connection with 127.0.0.1"}),
              1);
    EXPECT_EQ(m_journal.count("accepted"), 1);

    // The accepted connection works, and its slot comes back when it is
    // returned: the next peer is accepted.
    first.send("ping");
    hook([&](TcpComponent& hooked) {
        hooked.on_read = [&](TCPConnection* c) {
            TCPConnectionState state;
            char buffer[16];
            const std::uint32_t n = c->read(buffer, sizeof buffer, &state);
            if (n > 0) {
                c->write(buffer, n, &state);
            }
        };
    });
    EXPECT_EQ(first.receive(4), "ping");
    ASSERT_TRUE(
        m_component->call([&](TcpComponent& self) { self.tcp_connection_delete(accepted); }));
    Peer third;
    ASSERT_TRUE(third.connect(port));
    EXPECT_TRUE(m_journal.wait_for("accepted", 2));
    finish();
}

// Connects that arrive while the loop is busy are all accepted in its next
// pass, not one per pass: a burst never waits in (and overflows) the
// listener's queue.
TEST_F(TCPConnectionTest, EveryWaitingConnectIsAcceptedInOnePass) {
    constexpr int kPeers = 5;  // within the listener's backlog
    start(kPeers + 2);
    std::uint16_t port = 0;
    listen(&port);
    std::vector<std::uint64_t> passes;  // the loop's thread only, until finish
    hook([&](TcpComponent& hooked) {
        hooked.on_accepted = [&](TCPConnection*, TCPConnection*) {
            passes.push_back(hooked.get_scheduler_poll_count());
        };
    });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_component->post([released](TcpComponent& c) {
        c.record("busy");
        released.wait_for(std::chrono::seconds(20));
    });
    ASSERT_TRUE(m_journal.wait_for("busy"));
    Peer peers[kPeers];
    for (Peer& peer : peers) {
        ASSERT_TRUE(peer.connect(port));
    }
    release.set_value();
    ASSERT_TRUE(m_journal.wait_for("accepted", kPeers));
    std::vector<std::uint64_t> seen;
    ASSERT_TRUE(m_component->call([&](TcpComponent&) { seen = passes; }));
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kPeers));
    for (std::uint64_t pass : seen) {
        EXPECT_EQ(pass, seen.front()) << "accepted in different passes";
    }
    finish();
}

TEST_F(TCPConnectionTest, PeerCloseAndResetReadAsDisconnected) {
    struct Case {
        const char* name;
        bool reset;
        const char* line;
    };
    const Case cases[] = {
        {"close", false, "STATE : CONNECTED : 0 returned from read(). Disconnecting..."},
        {"reset", true,
         "STATE : CONNECTED : -1 returned from read(). errno = [104] Disconnecting..."},
    };
    start(4);
    std::uint16_t port = 0;
    listen(&port);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string received;
        TCPConnectionState final_state = ONX::CONNECTED;
        bool throws_after = false;
        hook([&](TcpComponent& hooked) {
            hooked.on_read = [&](TCPConnection* c) {
                received += read_all(c, &final_state);
                if (final_state == ONX::DISCONNECTED) {
                    char b;
                    try {
                        c->read(&b, 1, &final_state);
                    } catch (const ONX::BadStateException&) {
                        throws_after = true;
                    }
                    m_component->record(std::string("gone ") + k.name);
                    m_component->tcp_connection_delete(c);
                }
            };
        });
        Peer peer;
        ASSERT_TRUE(peer.connect(port));
        peer.send("bye");
        if (!k.reset) {
            ASSERT_TRUE(m_journal.wait_for("read"));
        }
        k.reset ? peer.abort() : peer.close();
        ASSERT_TRUE(m_journal.wait_for(std::string("gone ") + k.name));
        EXPECT_TRUE(throws_after);
        EXPECT_EQ(final_state, ONX::DISCONNECTED);
        if (!k.reset) {
            EXPECT_EQ(received, "bye");
        }
        EXPECT_EQ(log_lines({"INFO", k.line}), 1);
        EXPECT_EQ(log_lines({"ERR_10513", "read() called in STATE : DISCONNECTED"}),
                  k.reset ? 2 : 1);
    }
    finish();
}

// A small send buffer and a peer that does not read: writes go partial, the
// connection is FLOW_CONTROLLED until a write is sent whole, and none of
// these changes is logged.
TEST_F(TCPConnectionTest, FlowControlWithASmallSendBuffer) {
    start(2);
    // Small buffers on both sides, so that the peer's window closes.
    PeerListener peer_listener(4096);
    TCPConnection* c = nullptr;
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        c = self.tcp_connection_create();
        c->set_send_buffer_size(4);
        c->connect("127.0.0.1", peer_listener.port());
    }));
    const int accepted = peer_listener.accept();
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(m_journal.wait_for("connected"));

    const std::string block(65536, 'f');
    std::string sent;
    TCPConnectionState state = ONX::CONNECTED;
    ASSERT_TRUE(m_component->call([&](TcpComponent&) {
        // Until the kernel's buffers are full: both sides together hold far
        // less than this.
        for (int i = 0; i < 1000 && state == ONX::CONNECTED; ++i) {
            sent.append(block, 0, c->write(block.data(), block.size(), &state));
        }
        EXPECT_EQ(state, ONX::FLOW_CONTROLLED);
        EXPECT_EQ(c->get_flow_controlled_count(), 1u);
        const std::uint32_t more = c->write(block.data(), block.size(), &state);
        sent.append(block, 0, more);
        EXPECT_LT(more, block.size()) << "the peer's window stays closed";
        EXPECT_EQ(state, ONX::FLOW_CONTROLLED);
        EXPECT_EQ(c->get_flow_controlled_count(), 1u) << "already flow-controlled";
        EXPECT_EQ(c->write(block.data(), 0, &state), 0u);
    }));

    // The write event comes once the peer reads; the rest is written from it.
    const std::string tail(100000, 't');
    const std::string expected = sent + tail;
    std::size_t tail_sent = 0;
    hook([&](TcpComponent& hooked) {
        hooked.on_write = [&](TCPConnection* w) {
            if (tail_sent < tail.size()) {
                tail_sent += w->write(tail.data() + tail_sent,
                                      static_cast<std::uint32_t>(tail.size() - tail_sent), &state);
                if (state == ONX::CONNECTED) {
                    m_component->record("all sent");
                }
            }
        };
    });
    std::string received;
    while (received.size() < expected.size()) {
        char buffer[65536];
        const ssize_t n = ::recv(accepted, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(received == expected) << "the bytes arrive whole and in order";
    ASSERT_TRUE(m_journal.wait_for("all sent"));
    EXPECT_EQ(log_lines({"INF_10005", "FLOW_CONTROLLED"}), 0);
    ::close(accepted);
    finish();
}

// A peer resets its connection while it waits in the backlog: whatever
// accept makes of it, the component's loop goes on and serves the next one.
TEST_F(TCPConnectionTest, ResetBeforeAcceptDoesNotEndTheLoop) {
    start(4);
    std::uint16_t port = 0;
    listen(&port);
    hook([&](TcpComponent& hooked) {
        hooked.on_read = [&](TCPConnection* c) {
            TCPConnectionState state;
            char buffer[64];
            const std::uint32_t n = c->read(buffer, sizeof buffer, &state);
            if (n > 0) {
                c->write(buffer, n, &state);
            } else if (state == ONX::DISCONNECTED) {
                m_component->tcp_connection_delete(c);
            }
        };
    });
    // The loop is held while the peer connects and resets.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    m_component->post([released](TcpComponent& self) {
        released.wait_for(tcptest::kLimit);
        self.record("released");
    });
    {
        Peer early;
        ASSERT_TRUE(early.connect(port));
        early.abort();
    }
    go.set_value();
    ASSERT_TRUE(m_journal.wait_for("released"));

    Peer next;
    ASSERT_TRUE(next.connect(port));
    next.send("still here");
    EXPECT_EQ(next.receive(10), "still here");
    EXPECT_EQ(log_lines({"ERR_10532"}), 0) << "nothing escaped into the loop";
    for (const std::string& e : m_journal.events()) {
        EXPECT_EQ(e.rfind("exception", 0), std::string::npos) << e;
    }
    finish();
}

TEST_F(TCPConnectionTest, ThousandConnectCloseCyclesLeakNoDescriptors) {
    start(3);
    std::uint16_t port = 0;
    listen(&port);
    const int before = testsupport::count_open_descriptors();
    int cycles = 0;
    auto connect = [&](TcpComponent& self) {
        TCPConnection* c = self.tcp_connection_create();
        EXPECT_TRUE(c->connect("127.0.0.1", port));
    };
    // The client side closes as soon as it is connected; the accepted side
    // sees the end of the stream, goes back to the pool and starts the next
    // cycle.
    hook([&](TcpComponent& hooked) {
        hooked.on_connected = [&](TCPConnection* c, bool ok) {
            EXPECT_TRUE(ok);
            m_component->tcp_connection_delete(c);
        };
    });
    hook([&](TcpComponent& hooked) {
        hooked.on_read = [&](TCPConnection* c) {
            TCPConnectionState state;
            char buffer[16];
            c->read(buffer, sizeof buffer, &state);
            if (state != ONX::DISCONNECTED) {
                return;
            }
            m_component->tcp_connection_delete(c);
            if (++cycles < 1000) {
                connect(*m_component);
            } else {
                m_component->record("done");
            }
        };
    });
    m_component->post(connect);
    ASSERT_TRUE(m_journal.wait_for("done"));
    EXPECT_EQ(testsupport::count_open_descriptors(), before);
    EXPECT_EQ(m_journal.count("accepted"), 1000);
    finish();
}

// The server reads part of a request, writes a large reply and closes at
// once. The reply arrives whole, followed by an orderly end, although the
// peer's unread bytes are still in the server's socket.
TEST_F(TCPConnectionTest, DisconnectDeliversAReplyJustWritten) {
    start(3);
    std::uint16_t port = 0;
    listen(&port);
    std::uint32_t written = 0;
    hook([&](TcpComponent& hooked) {
        hooked.on_read = [&](TCPConnection* c) {
            TCPConnectionState state;
            char first;
            if (c->read(&first, 1, &state) == 0) {
                return;
            }
            const std::string reply(200000, 'r');
            written = c->write(reply.data(), static_cast<std::uint32_t>(reply.size()), &state);
            c->disconnect();
            m_component->record("replied");
        };
    });
    Peer peer;
    ASSERT_TRUE(peer.connect(port));
    peer.send("request with more bytes than the server reads");
    ASSERT_TRUE(m_journal.wait_for("replied"));
    int error = -1;
    const std::string reply = peer.receive_to_end(&error);
    EXPECT_EQ(error, 0);
    EXPECT_GT(written, 0u);
    EXPECT_EQ(reply.size(), written);
    finish();
}

// A component that goes takes its connections with it: they are closed
// and given back to the pool.
TEST_F(TCPConnectionTest, StoppingAComponentClosesItsConnections) {
    start(3);
    std::uint16_t port = 0;
    listen(&port);
    Peer peer;
    ASSERT_TRUE(peer.connect(port));
    ASSERT_TRUE(m_journal.wait_for("accepted"));
    finish();
    int error = -1;
    peer.receive_to_end(&error);
    EXPECT_EQ(error, 0) << "an orderly close";
    Peer late;
    EXPECT_FALSE(late.connect(port)) << "nothing listens any more";
    EXPECT_EQ(log_lines({"INF_10005", "STATE : LISTENING : changing to : DISCONNECTED"}), 1);
}

TEST_F(TCPConnectionTest, MisuseIsRefusedAndLogged) {
    start(2);
    std::uint16_t port = 0;
    TCPConnection* listener = listen(&port);
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        EXPECT_THROW(listener->connect("127.0.0.1", 1), ONX::BadStateException);
        EXPECT_EQ(listener->get_hostname(), "127.0.0.1");
        EXPECT_EQ(listener->get_port(), port);
        EXPECT_THROW(listener->listen(1, 6), ONX::BadStateException);

        TCPConnection* c = self.tcp_connection_create();
        EXPECT_THROW(self.tcp_connection_create(), TCPConnectionListFullException);
        TCPConnectionState state = ONX::CONNECTED;
        char b;
        EXPECT_THROW(c->read(&b, 1, &state), ONX::BadStateException);
        EXPECT_THROW(c->write(&b, 1, &state), ONX::BadStateException);
        EXPECT_THROW(c->disconnect(), ONX::BadStateException);
        EXPECT_EQ(state, ONX::CONNECTED) << "a refused call leaves the state unreported";
        self.tcp_connection_delete(c);
        EXPECT_THROW(self.tcp_connection_delete(c), ONX::TCPConnectionInactiveException);
    }));
    EXPECT_EQ(log_lines({"ERR_10513", "connect() called in STATE : LISTENING"}), 1);
    EXPECT_EQ(log_lines({"ERR_10513", "listen() called in STATE : LISTENING"}), 1);
    EXPECT_EQ(log_lines({"ERR_10513", "disconnect() called in STATE : DISCONNECTED"}), 1);
    EXPECT_EQ(log_lines({"ERR_10526", "This scheduler can only handle [2] tcp connections"}), 1);
    EXPECT_EQ(log_lines({"ERR_10525", "This TCPConnection Object is currently not being used"}), 1);
}

// Sizes are given in KiB, refused outside 0 to 2,097,151, and reach the
// sockets made or accepted afterwards.
TEST_F(TCPConnectionTest, BufferSizes) {
    start(3);
    struct Case {
        int kib;
        bool accepted;
    };
    const Case cases[] = {{-1, false}, {0, true}, {2097151, true}, {2097152, false}};
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        TCPConnection* c = self.tcp_connection_create();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.kib);
            if (k.accepted) {
                EXPECT_NO_THROW(c->set_send_buffer_size(k.kib));
                EXPECT_NO_THROW(c->set_receive_buffer_size(k.kib));
            } else {
                EXPECT_THROW(c->set_send_buffer_size(k.kib),
                             ONX::SetTCPConnectionBufferSizeException);
                EXPECT_THROW(c->set_receive_buffer_size(k.kib),
                             ONX::SetTCPConnectionBufferSizeException);
            }
        }
        EXPECT_THROW(c->get_send_buffer_size(), ONX::GetSockOptException) << "no socket";
        self.tcp_connection_delete(c);
    }));
    EXPECT_EQ(log_lines({"ERR_10552", "Invalid size to set send buffer=-1"}), 1);
    EXPECT_EQ(log_lines({"ERR_10553", "Invalid size to set receieve buffer=2097152"}), 1);
    EXPECT_EQ(log_lines({"ERR_10511", "Failed to get socket option SO_SNDBUF, erno="}), 1);

    // A listener's sizes go to the sockets it accepts.
    std::uint16_t port = 0;
    int accepted_receive = 0;
    hook([&](TcpComponent& hooked) {
        hooked.on_accepted = [&](TCPConnection*, TCPConnection* a) {
            accepted_receive = a->get_receive_buffer_size();
        };
    });
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        TCPConnection* l = self.tcp_connection_create();
        l->set_receive_buffer_size(8);
        l->listen(0, 6);
        port = l->get_port();
    }));
    Peer peer;
    ASSERT_TRUE(peer.connect(port));
    ASSERT_TRUE(m_journal.wait_for("accepted"));
    EXPECT_GE(accepted_receive, 8192);
    EXPECT_LT(accepted_receive, 65536) << "not the default of 64 KiB";
    finish();
}

}  // namespace
