// Keep-alive request rate over loopback: a client sends a SOAP request with
// an unknown SOAPAction and waits for the whole reply before the next one.
// BM_Http_KeepAlive_Fault is answered by an accepted session and the SOAP
// service handler on a scheduler thread (a fault, no job); the anchor
// BM_Beast_Http_Fixed by a Boost.Beast server that parses the same request
// and writes the same reply bytes. One thread runs each server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "bench/BenchComponent.h"
#include "bench/Latch.h"
#include "bench/ScratchLog.h"
#include "framework/TCPConnection.h"
#include "framework/Timer.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/QDTSOAPServiceHandler.h"
#include "src/KPXClient/SOAPFault.h"
#include "tests/KPXClient/support/StubCore.h"

namespace {

using benchsupport::BenchComponent;
using benchsupport::Latch;

// CPU time of the calling thread, in microseconds.
double thread_cpu_us() {
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU time, so the value means
    // something only when read on the thread being measured. Seconds are scaled by 1e6 and
    // nanoseconds divided by 1e3, so 2 s and 500000 ns give 2000500 µs.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Reads the CPU time of a server's thread through its own queue.
double server_cpu_us(std::function<void(std::function<void()>)> post) {
    // The latch is armed before the post, so wait() returns only after the posted function has run
    // on the server thread and written value. Capturing value and done by reference is sound
    // because this function blocks until that count.
    Latch done;
    done.arm(1);
    double value = 0;
    post([&] {
        value = thread_cpu_us();
        done.count_one();
    });
    done.wait();
    return value;
}

// kRequest takes its Content-Length from kBody.size(), so editing the body keeps the header
// correct.
const std::string kBody = "<soap:Envelope><soap:Body><x/></soap:Body></soap:Envelope>";
const std::string kRequest =
    "POST /QDTSOAPService HTTP/1.1\r\nHost: bench\r\nContent-Type: "
    "text/xml; charset=utf-8\r\nSOAPAction: Unknown\r\nContent-Length: " +
    std::to_string(kBody.size()) + "\r\n\r\n" + kBody;

// The reply the session writes for kRequest, for the anchor to send.
std::string fixed_reply() {
    // The body is built with the same builder and texts as the handler's unknown-SOAPAction fault,
    // and the header's Content-Length is body.size(). BM_Http_KeepAlive_Fault compares the size of
    // its first reply with the size of this string.
    const std::string body = PLUV::build_soap_fault(
        "soap:Client.UnknownSOAPAction",
        "Unable to route SOAP message request via QDTSOAPServiceHandler",
        "No message processor exists that can handle a SOAPAction of 'Unknown'",
        PLUV::QDTSOAPServiceHandler::kFaultHeader);
    return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nServer: QDT KPXClient\r\n\r\n" + body;
}

// The SOAP port of the client core, reduced to what a fault needs: the
// tests' stub core, whose one route is the SOAP service handler.
class SoapServer : public BenchComponent {
public:
    // m_handler is built from m_core, which is declared before it and so constructed first.
    // Registering the handler under "/QDTSOAPService" is what routes kRequest's target to it.
    SoapServer(Latch& ready, std::uint16_t* port)
        : BenchComponent("SoapServer"), m_ready(ready), m_port(port), m_handler(m_core) {
        m_core.service_handlers["/QDTSOAPService"] = &m_handler;
    }

protected:
    // Deletes only the sessions still open at destruction, because drop() has already erased and
    // deleted the ones whose connections ended.
    ~SoapServer() override {
        for (auto& entry : m_sessions) {
            delete entry.second;
        }
    }
    // Port 0 lets the system choose a free port. The chosen port is stored through m_port before
    // m_ready counts, so the benchmark thread reads it only after its wait() returns.
    void process_startup() override {
        ONX::TCPConnection* listener = tcp_connection_create();
        listener->listen("127.0.0.1", 0, 128);
        *m_port = listener->get_port();
        // The 1 ms timer drives process_timeout, which retries pending output for every session.
        m_flush = timer_create();
        m_flush->start_ms(1, true);
        m_ready.count_one();
    }
    // Each accepted connection gets its own session, keyed by the connection pointer. The three
    // 360000 values and the trailing 0 are passed as they stand.
    void process_tcp_accepted(ONX::TCPConnection*, ONX::TCPConnection* c) override {
        m_sessions[c] = new PLUV::KPXClientSession(c, m_core, c->get_hostname(), c->get_port(),
                                                   360000, 360000, 360000, 0);
    }
    // A false return from on_tcp_read ends the session. Events for connections that are not in the
    // map are ignored.
    void process_tcp_read(ONX::TCPConnection* c) override {
        auto it = m_sessions.find(c);
        if (it != m_sessions.end() && !it->second->on_tcp_read()) {
            drop(it->first);
        }
    }
    // A false return from send_pending drops the session and its connection, just as a failed read
    // does.
    void process_tcp_write(ONX::TCPConnection* c) override {
        auto it = m_sessions.find(c);
        if (it != m_sessions.end() && !it->second->send_pending()) {
            drop(it->first);
        }
    }
    // Return values are ignored here, so a session that fails during a timeout is dropped only on
    // its next read or write event.
    void process_timeout(ONX::Timer*, std::uint32_t) override {
        for (auto& entry : m_sessions) {
            entry.second->send_pending();
        }
    }
    void process_tcp_error(ONX::TCPConnection*) override {}

private:
    // The session is deleted before the connection it wraps, then the map entry is erased. The
    // caller's iterator is not used after this call.
    void drop(ONX::TCPConnection* c) {
        delete m_sessions[c];
        m_sessions.erase(c);
        tcp_connection_delete(c);
    }

    Latch& m_ready;
    std::uint16_t* m_port;
    httptest::StubCore m_core;
    PLUV::QDTSOAPServiceHandler m_handler;
    ONX::Timer* m_flush = nullptr;
    std::map<ONX::TCPConnection*, PLUV::KPXClientSession*> m_sessions;
};

// A keep-alive client on a blocking socket.
class Client {
public:
    // TCP_NODELAY sends each small request at once instead of holding it back for Nagle's
    // algorithm. A failed connect aborts the whole process.
    explicit Client(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::abort();
        }
    }
    ~Client() { ::close(m_fd); }

    // Sends the request and reads the whole reply; its size.
    std::size_t exchange() {
        // The request must go out in a single send call. A partial send aborts.
        if (::send(m_fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(kRequest.size())) {
            std::abort();
        }
        // need stays 0 until the blank line ending the headers arrives, then becomes header length
        // plus body length. Example: headers ending at offset 120 with Content-Length 300 give
        // need = 120 + 4 + 300 = 424, and reading continues until have reaches 424.
        std::size_t have = 0;
        std::size_t need = 0;
        for (;;) {
            // Reads into the rest of the 8192-byte buffer. A return of 0 (peer closed) or an error
            // aborts.
            const ssize_t n = ::recv(m_fd, m_buffer + have, sizeof m_buffer - have, 0);
            if (n <= 0) {
                std::abort();
            }
            have += static_cast<std::size_t>(n);
            if (need == 0) {
                const char* end = static_cast<const char*>(memmem(m_buffer, have, "\r\n\r\n", 4));
                if (end == nullptr) {
                    continue;
                }
                // strtoul parses the digits that follow the 16-character header name.
                const char* length =
                    static_cast<const char*>(memmem(m_buffer, have, "Content-Length: ", 16));
                need = static_cast<std::size_t>(end - m_buffer) + 4 +
                       std::strtoul(length + 16, nullptr, 10);
            }
            // Each request waits for its whole reply before the next is sent, so have normally
            // equals the size of one reply.
            if (have >= need) {
                return have;
            }
        }
    }

private:
    int m_fd;
    char m_buffer[8192];
};

// Per-request figures divide by iterations times this count.
constexpr int kRequests = 1000;  // per iteration

void BM_Http_KeepAlive_Fault(benchmark::State& state) {
    Latch ready;
    ready.arm(1);
    std::uint16_t port = 0;
    auto* server = new SoapServer(ready, &port);
    server->start(1, 100, 10, true);
    // Blocks until process_startup has stored the port.
    ready.wait();
    {
        Client client(port);
        const std::string expected = fixed_reply();
        // Only the size is compared, as a warm-up check that runs outside the timed loop.
        if (client.exchange() != expected.size()) {
            state.SkipWithError("unexpected reply");
        }
        auto post = [server](std::function<void()> w) { server->post(std::move(w)); };
        // Both server CPU readings go through the server's own queue. The difference is divided by
        // the request count, so 2 iterations of 1000 requests using 50000 µs give 25 µs per
        // request.
        const double cpu_before = server_cpu_us(post);
        for (auto _ : state) {
            for (int i = 0; i < kRequests; ++i) {
                benchmark::DoNotOptimize(client.exchange());
            }
        }
        state.counters["server_cpu_us_per_request"] =
            (server_cpu_us(post) - cpu_before) /
            static_cast<double>(state.iterations() * kRequests);
    }
    // The client's scope has already closed its socket before the server is told to finish.
    Latch gone;
    server->finish(gone);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_Beast_Http_Fixed(benchmark::State& state) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t port = acceptor.local_endpoint().port();
    const std::string reply = fixed_reply();
    double server_cpu = 0;
    std::thread server([&] {
        // Measure's destructor runs on every return path of the lambda. The main thread reads
        // server_cpu only after join(), which orders that write before the read.
        struct Measure {
            double& total;
            double start = thread_cpu_us();
            ~Measure() { total = thread_cpu_us() - start; }
        } measure{server_cpu};
        asio::ip::tcp::socket socket(context);
        acceptor.accept(socket);
        socket.set_option(asio::ip::tcp::no_delay(true));
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        for (;;) {
            http::request<http::string_body> request;
            // The flat_buffer persists across requests, so bytes read past one request are kept
            // for the next.
            http::read(socket, buffer, request, error);
            if (error) {
                return;
            }
            // Routed the way the session does it, then answered with the
            // same bytes.
            if (request.target() != "/QDTSOAPService" || request[http::field::soapaction].empty()) {
                // Returning ends the server thread, so the client's next recv sees the close and
                // aborts.
                return;
            }
            asio::write(socket, asio::buffer(reply), error);
            if (error) {
                return;
            }
        }
    });
    {
        Client client(port);
        for (auto _ : state) {
            for (int i = 0; i < kRequests; ++i) {
                benchmark::DoNotOptimize(client.exchange());
            }
        }
    }
    // join() completes once the server sees the client's close as a read error and returns.
    server.join();
    state.counters["server_cpu_us_per_request"] =
        server_cpu / static_cast<double>(state.iterations() * kRequests);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// Real time is used because the work is split between client and server threads.
BENCHMARK(BM_Http_KeepAlive_Fault)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Beast_Http_Fixed)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const benchsupport::ScratchLog log("kpx_http_bench");
    // Benchmarks run only if the scratch log was created.
    if (!log.ok()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
