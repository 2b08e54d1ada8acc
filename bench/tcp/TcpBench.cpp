// Echo ("ping-pong") throughput over loopback: the framework's connections
// against Boost.Asio, in the same program. A client sends a message on each
// of its connections, the server echoes it, and the client sends the next
// one when the whole echo has come back. One thread runs each side.
#include <benchmark/benchmark.h>

#include <array>
#include <boost/asio.hpp>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchComponent.h"
#include "bench/Latch.h"
#include "bench/ScratchLog.h"
#include "framework/TCPConnection.h"
#include "framework/TCPMessageConsumer.h"
#include "platform/Thread.h"

namespace {

// Each connection completes this many echo exchanges in every timed iteration, and the byte count
// uses it too: with 100 connections and 4096-byte messages, one iteration counts 100 * 200 * 4096
// = 81,920,000 bytes.
constexpr int kRoundTrips = 200;  // per connection and iteration
// A message longer than this buffer arrives over several reads, and the client's byte count
// absorbs that.
constexpr std::uint32_t kReadBuffer = 65536;

using benchsupport::BenchComponent;
using benchsupport::Latch;

// Echoes whatever it reads, queueing what a connection does not take.
class EchoServer : public BenchComponent {
public:
    // The port is written on the component's thread during startup and read by the benchmark
    // thread only after the wait on ready returns, so the latch orders the write before the read.
    EchoServer(Latch& ready, std::uint16_t* port)
        : BenchComponent("EchoServer"), m_ready(ready), m_port(port) {}

protected:
    // Listening on port 0 lets the system pick a free loopback port; that port is published
    // through m_port before the latch is counted, so BM_PingPong can start the client as soon as
    // its wait returns.
    void process_startup() override {
        ONX::TCPConnection* listener = tcp_connection_create();
        listener->listen("127.0.0.1", 0, 128);
        *m_port = listener->get_port();
        m_ready.count_one();
    }
    // Each accepted connection gets its own queued writer, keyed by the connection pointer, which
    // the read and write-ready handlers look up.
    void process_tcp_accepted(ONX::TCPConnection*, ONX::TCPConnection* c) override {
        m_writers[c].reset(new ONX::TCPMessageConsumer(c));
    }
    // state starts as CONNECTED, so only a read or write that reports DISCONNECTED ends the
    // connection; its writer is erased before the connection is deleted because the writer refers
    // to it.
    void process_tcp_read(ONX::TCPConnection* c) override {
        ONX::TCPConnectionState state = ONX::CONNECTED;
        ONX::TCPMessageConsumer* writer = m_writers[c].get();
        // One read per event: what is left makes the next wait return at once.
        const std::uint32_t n = c->read(m_buffer, sizeof m_buffer, &state);
        if (n > 0) {
            // The echo goes through the writer, which queues whatever the socket does not take
            // now; process_tcp_write sends the rest later.
            writer->write_tcp_connection(m_buffer, n, &state);
        }
        if (state == ONX::DISCONNECTED) {
            m_writers.erase(c);
            tcp_connection_delete(c);
        }
    }
    void process_tcp_write(ONX::TCPConnection* c) override {
        ONX::TCPConnectionState state;
        m_writers[c]->flush(&state);
    }

private:
    Latch& m_ready;
    std::uint16_t* m_port;
    // Holds one writer for each live accepted connection; the entry is removed on disconnect.
    std::unordered_map<ONX::TCPConnection*, std::unique_ptr<ONX::TCPMessageConsumer>> m_writers;
    // All connections share one buffer because every handler runs on the component's single
    // thread, one at a time.
    std::uint8_t m_buffer[kReadBuffer];
};

// Sends a message on each connection and the next one when its echo is back.
class PingClient : public BenchComponent {
public:
    // The message is size copies of 'p'; the latch is counted once for each connection that
    // connects and once for each that finishes a round.
    PingClient(Latch& latch, std::uint32_t size)
        : BenchComponent("PingClient"), m_latch(latch), m_message(size, 'p') {}

    // On the component's thread.
    void open(int connections, std::uint16_t port) {
        for (int i = 0; i < connections; ++i) {
            // The peer and its writer are registered before connect, so they already exist when
            // the connection's callbacks start to arrive.
            ONX::TCPConnection* c = tcp_connection_create();
            m_peers[c].writer.reset(new ONX::TCPMessageConsumer(c));
            c->connect("127.0.0.1", port);
        }
    }
    // Resets each peer's remaining count and sends its first message; later sends are chained from
    // process_tcp_read. It touches m_peers, so BM_PingPong posts it onto the component's thread.
    void round(int round_trips) {
        for (auto& entry : m_peers) {
            entry.second.left = round_trips;
            send(entry.first, entry.second);
        }
    }

protected:
    // A failed connect aborts the process. Each success counts the latch once, so the wait after
    // open returns only when all connections are up.
    void process_tcp_connected(ONX::TCPConnection*, bool ok) override {
        if (!ok) {
            std::abort();
        }
        m_latch.count_one();
    }
    // Counts bytes, not reads, because an echo can arrive in pieces: with 4096-byte messages,
    // reads of 3000 and then 1096 bytes leave received at 3000 (no loop) and then 4096, which
    // completes one echo and sends the next. The while loop also handles a read that holds more
    // than one message.
    void process_tcp_read(ONX::TCPConnection* c) override {
        Peer& peer = m_peers[c];
        ONX::TCPConnectionState state = ONX::CONNECTED;
        peer.received += c->read(m_buffer, sizeof m_buffer, &state);
        while (peer.received >= m_message.size()) {
            peer.received -= static_cast<std::uint32_t>(m_message.size());
            // With left set to 200, round sends the first message and each completed echo sends
            // one more until the 200th echo brings left to 0. Exactly 200 messages go out, and the
            // latch is counted once.
            if (--peer.left > 0) {
                send(c, peer);
            } else {
                m_latch.count_one();
            }
        }
    }
    void process_tcp_write(ONX::TCPConnection* c) override {
        ONX::TCPConnectionState state;
        m_peers[c].writer->flush(&state);
    }

private:
    // received holds echo bytes not yet matched to a whole message; left is the number of
    // exchanges still to finish in this round.
    struct Peer {
        std::unique_ptr<ONX::TCPMessageConsumer> writer;
        std::uint32_t received = 0;
        int left = 0;
    };
    void send(ONX::TCPConnection*, Peer& peer) {
        ONX::TCPConnectionState state;
        peer.writer->write_tcp_connection(m_message.data(),
                                          static_cast<std::uint32_t>(m_message.size()), &state);
    }

    Latch& m_latch;
    std::string m_message;
    std::unordered_map<ONX::TCPConnection*, Peer> m_peers;
    std::uint8_t m_buffer[kReadBuffer];
};

// range(0) gives the connection count and range(1) the message size. The server must report its
// port before the client exists, and every connection must be up before timing starts, so only the
// rounds are timed.
void BM_PingPong(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    const auto size = static_cast<std::uint32_t>(state.range(1));
    // One latch is re-armed for each phase: server startup, connecting and every round.
    Latch latch;
    Latch gone;
    std::uint16_t port = 0;
    // Armed for one count because the server's startup counts once.
    latch.arm(1);
    auto* server = new EchoServer(latch, &port);
    server->start(1, 10, static_cast<std::uint32_t>(connections) + 1, true);
    latch.wait();

    auto* client = new PingClient(latch, size);
    client->start(1, 10, static_cast<std::uint32_t>(connections), true);
    // The latch is armed before open is posted, so no connect callback can count before the latch
    // expects it.
    latch.arm(connections);
    client->post([client, connections, port] { client->open(connections, port); });
    latch.wait();

    for (auto _ : state) {
        // It is armed before the round is posted for the same reason: the first finished
        // connection could otherwise count down an unarmed latch.
        latch.arm(connections);
        client->post([client] { client->round(kRoundTrips); });
        latch.wait();
    }
    // Counts the message bytes sent one way in each exchange; the echoed bytes are not added.
    state.SetBytesProcessed(state.iterations() * connections * kRoundTrips *
                            static_cast<std::int64_t>(size));
    client->finish(gone);
    server->finish(gone);
}

// The same exchange with Boost.Asio: one io_context thread per side.
class AsioEchoSession : public std::enable_shared_from_this<AsioEchoSession> {
public:
    explicit AsioEchoSession(boost::asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}
    // Each pending handler captures self, the shared pointer, which is the only thing keeping the
    // session alive. When an error ends the read/write chain, the last handler releases it.
    void start() { read(); }

private:
    // read_some completes with whatever bytes have arrived. Those n bytes are echoed with
    // async_write, which completes only after all of them are written, and only then is the next
    // read started. So each session has one operation pending at a time, and m_buffer is never
    // overwritten while it is being sent.
    void read() {
        auto self = shared_from_this();
        m_socket.async_read_some(boost::asio::buffer(m_buffer),
                                 [this, self](boost::system::error_code e, std::size_t n) {
                                     if (!e) {
                                         write(n);
                                     }
                                 });
    }
    void write(std::size_t n) {
        auto self = shared_from_this();
        boost::asio::async_write(m_socket, boost::asio::buffer(m_buffer, n),
                                 [this, self](boost::system::error_code e, std::size_t) {
                                     if (!e) {
                                         read();
                                     }
                                 });
    }

    boost::asio::ip::tcp::socket m_socket;
    std::array<char, kReadBuffer> m_buffer;
};

// Starts the next accept after each one succeeds, so the server keeps accepting. An error, such as
// the one caused by closing the acceptor at shutdown, ends the chain. The acceptor is captured by
// reference and must outlive the server thread; in BM_Asio_PingPong it is a local that is
// destroyed only after server_thread.join.
void asio_accept(boost::asio::ip::tcp::acceptor& acceptor) {
    acceptor.async_accept(
        [&acceptor](boost::system::error_code e, boost::asio::ip::tcp::socket socket) {
            if (e) {
                return;
            }
            // Nagle's algorithm is turned off on both ends, so small echoes are sent at once
            // instead of being held back.
            socket.set_option(boost::asio::ip::tcp::no_delay(true));
            std::make_shared<AsioEchoSession>(std::move(socket))->start();
            asio_accept(acceptor);
        });
}

class AsioPinger {
public:
    // m_buffer has the message's size, so async_read in receive completes only when the whole echo
    // is back.
    AsioPinger(boost::asio::io_context& io, Latch& latch, std::uint32_t size)
        : m_socket(io), m_latch(latch), m_message(size, 'p'), m_buffer(size) {}
    boost::asio::ip::tcp::socket& socket() { return m_socket; }
    void round(int round_trips) {
        m_left = round_trips;
        send();
    }

private:
    // The handler captures a raw this, so the pinger must outlive its handlers; the pingers vector
    // lives until after client_thread.join.
    void send() {
        boost::asio::async_write(m_socket, boost::asio::buffer(m_message),
                                 [this](boost::system::error_code e, std::size_t) {
                                     if (!e) {
                                         receive();
                                     }
                                 });
    }
    // On an error the chain stops without counting the latch.
    void receive() {
        boost::asio::async_read(m_socket, boost::asio::buffer(m_buffer),
                                [this](boost::system::error_code e, std::size_t) {
                                    if (e) {
                                        return;
                                    }
                                    if (--m_left > 0) {
                                        send();
                                    } else {
                                        m_latch.count_one();
                                    }
                                });
    }

    boost::asio::ip::tcp::socket m_socket;
    Latch& m_latch;
    std::string m_message;
    std::vector<char> m_buffer;
    int m_left = 0;
};

// This is the thread entry point, which takes the io_context as void*. run returns once the
// context has no work; the work guards keep it running while it is idle.
void run_io(void* io) {
    static_cast<boost::asio::io_context*>(io)->run();
}

void BM_Asio_PingPong(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    const auto size = static_cast<std::uint32_t>(state.range(1));
    namespace asio = boost::asio;
    using asio::ip::tcp;
    asio::io_context server_io;
    asio::io_context client_io;
    // Without these guards, run could return before the first posted round arrives. They are reset
    // at shutdown so each thread can finish.
    auto server_work = asio::make_work_guard(server_io);
    auto client_work = asio::make_work_guard(client_io);
    tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // Port 0 picks a free port, and the chosen port is read back from the bound endpoint.
    const std::uint16_t port = acceptor.local_endpoint().port();
    asio_accept(acceptor);
    platform::Thread server_thread;
    platform::Thread client_thread;
    server_thread.start(&run_io, &server_io);
    client_thread.start(&run_io, &client_io);

    Latch latch;
    std::vector<std::unique_ptr<AsioPinger>> pingers;
    for (int i = 0; i < connections; ++i) {
        pingers.emplace_back(new AsioPinger(client_io, latch, size));
        // The connects are synchronous on the benchmark thread and finish before any round is
        // posted, so the sockets carry no operations yet.
        pingers.back()->socket().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        pingers.back()->socket().set_option(tcp::no_delay(true));
    }
    for (auto _ : state) {
        latch.arm(connections);
        // Captures by reference. This is safe because the benchmark thread blocks on the latch
        // until every pinger's chain has counted.
        asio::post(client_io, [&] {
            for (auto& p : pingers) {
                p->round(kRoundTrips);
            }
        });
        latch.wait();
    }
    state.SetBytesProcessed(state.iterations() * connections * kRoundTrips *
                            static_cast<std::int64_t>(size));
    // Closing the client sockets makes each server session's pending read end with an error, which
    // ends its chain and frees it. Resetting client_work lets the client thread's run return,
    // which join waits for.
    asio::post(client_io, [&] {
        for (auto& p : pingers) {
            p->socket().close();
        }
        client_work.reset();
    });
    client_thread.join();
    // stop makes the server's run return even if handlers are still queued, and the thread is then
    // joined before the acceptor and io_context go out of scope.
    asio::post(server_io, [&] {
        acceptor.close();
        server_work.reset();
        server_io.stop();
    });
    server_thread.join();
}

void ping_pong_args(benchmark::internal::Benchmark* b) {
    // Runs each benchmark with 1 and with 100 connections, both with 4096-byte messages. Wall time
    // is measured because the work happens on other threads while the benchmark thread only waits.
    b->Args({1, 4096})->Args({100, 4096})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PingPong)->Apply(ping_pong_args);
BENCHMARK(BM_Asio_PingPong)->Apply(ping_pong_args);

}  // namespace

int main(int argc, char** argv) {
    // The log must report ok or the program returns 1 without running any benchmark; it lives
    // until main returns.
    const benchsupport::ScratchLog log("kpx_tcp_bench");
    if (!log.ok()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
