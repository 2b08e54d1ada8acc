// The API server's receiving path over loopback: a test handler writes
// frames, the server cuts, checks and decodes them and hands them on (the
// callback counts them). The anchor is a Boost.Asio reader that only cuts
// the same frames from the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio.hpp>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/Latch.h"
#include "kpxapi/HeartbeatRequest.h"
#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/ServerCallBack.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/Server.h"
#include "kpxapi/tcpmsg/ServerEvents.h"
#include "tools/apihandler/FakeHandler.h"

namespace {

using benchsupport::Latch;
namespace In = KPXAPI::KPXClientIn;

// Send timeout passed to send_bytes for each batch.
constexpr int kWaitMs = 20000;

class Counting : public KPXAPI::ServerCallBack {
public:
    // Both latches are set by ApiRig before the server that calls back is created.
    Latch* messages = nullptr;
    Latch* alive = nullptr;
    void message_received(const std::string&, std::shared_ptr<In::Message>) override {
        messages->count_one();
    }
    void log(const std::string& text, int level) override {
        if (level > 0) {
            std::fprintf(stderr, "api: %s\n", text.c_str());
        }
    }
    void receiving_thread_alive() override { alive->count_one(); }
    void sending_thread_alive() override {}
};

std::string frame(const std::string& payload) {
    // The header slot is allocated first and filled in place with the checksum and length of the
    // payload, which is appended after it.
    std::string out(TCPMSG::Frame::kHeaderSize, '\0');
    TCPMSG::Frame::write_header(TCPMSG::Frame::checksum(payload.data(), payload.size()),
                                static_cast<std::uint32_t>(payload.size()),
                                reinterpret_cast<unsigned char*>(&out[0]));
    return out + payload;
}

// A reply carrying one record of 500 four-byte fields.
std::string reply_500_fields(const apihandler::FakeHandler& handler) {
    In::RecordRetrieveReply reply(7);
    reply.m_pux = "BENCH.RECORD";
    for (int i = 0; i < 500; ++i) {
        KPXAPI::t_dbe_global_field field;
        field.field_number = static_cast<std::int16_t>(i + 1);
        field.hvn_type = 3;
        field.size = 4;
        field.value[0] = static_cast<unsigned char>(i);
        reply.s_fields.push_back(field);
    }
    return handler.encode(reply);
}

// A registered handler on a running API server, and a thread that reads and
// drops what the server sends back.
struct ApiRig {
    Latch messages;
    Latch alive;
    Counting callback;
    std::unique_ptr<KPXAPI::KPXAPIServer> server;
    apihandler::FakeHandler handler{"bench"};
    std::atomic<bool> stop{false};
    std::thread drain;

    ApiRig() {
        callback.messages = &messages;
        callback.alive = &alive;
        // The callback is wired first, since the server holds a pointer to it from here on.
        server.reset(new KPXAPI::KPXAPIServer(&callback, 0, 3, 10, "127.0.0.1"));
        server->listen();
        while (server->get_port() == 0) {
            std::this_thread::yield();
        }
        // Any setup failure aborts, since no benchmark can run without the connection and
        // heartbeat.
        if (handler.connect("127.0.0.1", server->get_port()) != 0 || !handler.heartbeat()) {
            std::abort();
        }
        // Waits until the server has registered the handler by its name before any batch is sent.
        while (!server->is_handler_connected("bench")) {
            std::this_thread::yield();
        }
        // Reads and drops what the server sends back, with a 50 timeout per call so the stop flag
        // is seen between reads.
        drain = std::thread([this] {
            std::string message;
            while (!stop) {
                handler.link().receive(&message, 50);
            }
        });
    }
    ~ApiRig() {
        // The drain thread is joined before the server is reset, so nothing reads the link while
        // the server shuts down.
        stop = true;
        drain.join();
        server.reset();
    }
};

void run_batches(benchmark::State& state, apihandler::FakeHandler& writer,
                 const std::string& payload, Latch& count) {
    // Frames per batch from the benchmark argument: Arg(200) sends 200 frames per iteration and
    // reports 200 items.
    const int per_batch = static_cast<int>(state.range(0));
    std::string batch;
    for (int i = 0; i < per_batch; ++i) {
        batch += frame(payload);
    }
    for (auto _ : state) {
        // Arming resets the count to 0, so it must come before the send; counts from this batch
        // arriving before a later arm would be wiped.
        count.arm(per_batch);
        if (!writer.link().send_bytes(batch.data(), batch.size(), kWaitMs)) {
            state.SkipWithError("send failed");
            break;
        }
        count.wait();
    }
    state.SetItemsProcessed(state.iterations() * per_batch);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}

void BM_Api_Heartbeats(benchmark::State& state) {
    ApiRig rig;
    In::HeartbeatRequest heartbeat("bench");
    // Every received message is a sign of life of the receiving thread.
    run_batches(state, rig.handler, rig.handler.encode(heartbeat), rig.alive);
}
// Real time, because the work happens on the server's threads, not on the timing thread.
BENCHMARK(BM_Api_Heartbeats)->Arg(1000)->UseRealTime();

void BM_Api_RecordRetrieveReply_500Fields(benchmark::State& state) {
    ApiRig rig;
    run_batches(state, rig.handler, reply_500_fields(rig.handler), rig.messages);
}
BENCHMARK(BM_Api_RecordRetrieveReply_500Fields)->Arg(200)->UseRealTime();

// The framed server alone, without decoding: where the full path's time goes.
class CountingEvents : public TCPMSG::ServerEvents {
public:
    explicit CountingEvents(Latch& frames) : m_frames(frames) {}
    std::atomic<bool> quit{false};
    bool on_connect(TCPMSG::Server*, TCPMSG::Connection*) override { return false; }
    bool on_disconnect(TCPMSG::Server*, TCPMSG::Connection*, const std::string&) override {
        return false;
    }
    bool on_message(TCPMSG::Server*, TCPMSG::Connection*, const std::string&) override {
        m_frames.count_one();
        return false;
    }
    // The quit flag is reported through on_timeout; the other callbacks all return false.
    bool on_timeout(TCPMSG::Server*) override { return quit; }

private:
    Latch& m_frames;
};

void BM_TcpMsg_Framed_500Fields(benchmark::State& state) {
    Latch frames;
    CountingEvents events(frames);
    TCPMSG::Server server(&events, 0, "127.0.0.1", 20);
    std::thread loop([&] {
        while (!events.quit) {
            server.run();
        }
    });
    apihandler::FakeHandler writer("bench");
    if (writer.connect("127.0.0.1", server.get_port()) != 0) {
        std::abort();
    }
    run_batches(state, writer, reply_500_fields(writer), frames);
    // Set only after run_batches returns; the loop thread must end before server and events leave
    // scope.
    events.quit = true;
    loop.join();
}
BENCHMARK(BM_TcpMsg_Framed_500Fields)->Arg(200)->UseRealTime();

// The anchor: one Asio thread reads the same frames and only cuts them.
class AsioFrameReader {
public:
    explicit AsioFrameReader(Latch& frames)
        : m_frames(frames),
          m_acceptor(m_io,
                     boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
          m_socket(m_io) {
        m_acceptor.async_accept(m_socket, [this](const boost::system::error_code& error) {
            if (!error) {
                read();
            }
        });
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~AsioFrameReader() {
        // Stopping the context makes run() return even with a read outstanding, so the join
        // returns.
        m_io.stop();
        m_thread.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    void read() {
        // Keeps at least 0x20000 (131072) free bytes after m_end before each read, growing the
        // string as needed.
        if (m_buffer.size() - m_end < 0x20000) {
            m_buffer.resize(m_end + 0x20000);
        }
        m_socket.async_read_some(boost::asio::buffer(&m_buffer[m_end], m_buffer.size() - m_end),
                                 [this](const boost::system::error_code& error, std::size_t n) {
                                     if (error) {
                                         return;
                                     }
                                     m_end += n;
                                     // Whole frames are cut before the next read is queued, and a
                                     // failed read queues none, so at most one read is
                                     // outstanding.
                                     cut();
                                     read();
                                 });
    }
    void cut() {
        std::size_t at = 0;
        // Each frame is a 4-byte header and then length payload bytes; the checksum is read but
        // not compared, as the anchor only cuts.
        while (m_end - at >= 4) {
            std::uint8_t checksum = 0;
            std::uint32_t length = 0;
            TCPMSG::Frame::read_header(reinterpret_cast<const unsigned char*>(&m_buffer[at]),
                                       &checksum, &length);
            // m_end - at is at least 4 here, so the subtraction cannot wrap; a partial payload
            // waits for the next read.
            if (m_end - at - 4 < length) {
                break;
            }
            // Copies the payload into a reused string, so each frame costs a copy but no fresh
            // allocation once it has grown.
            m_message.assign(&m_buffer[at + 4], length);
            at += 4 + length;
            m_frames.count_one();
        }
        // Consumed bytes are dropped from the front: with m_end 10 and one 4-byte payload, at is 8
        // and the 2 leftover bytes move to offset 0, leaving m_end 2.
        m_buffer.erase(0, at);
        m_end -= at;
    }

    Latch& m_frames;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_socket;
    std::string m_buffer;
    std::size_t m_end = 0;
    std::string m_message;
    std::thread m_thread;
};

void BM_Asio_Framed_500Fields(benchmark::State& state) {
    Latch frames;
    AsioFrameReader reader(frames);
    apihandler::FakeHandler writer("bench");
    if (writer.connect("127.0.0.1", reader.port()) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    run_batches(state, writer, reply_500_fields(writer), frames);
}
BENCHMARK(BM_Asio_Framed_500Fields)->Arg(200)->UseRealTime();

}  // namespace
