#pragma once

// A component on a real scheduler thread with hooks for its TCP handlers,
// and a plain blocking peer socket for the other end. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ArgCommand.h"
#include "framework/CommandConsumer.h"
#include "framework/CommandProducer.h"
#include "framework/TCPConnection.h"
#include "framework/TCPMessage.h"
#include "platform/Thread.h"
#include "tests/framework/LogFixture.h"

namespace tcptest {

constexpr std::chrono::seconds kLimit(20);
constexpr int kLimitMs = 20000;

// What happened, in order, with a bounded wait for a condition on it.
class Journal {
public:
    // Wakes the waiters under the lock: a waiter that sees the event may
    // destroy the journal at once.
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Waits until the event has been added (count times).
    bool wait_for(const std::string& event, int count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kLimit, [&] { return occurrences(event) >= count; });
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return occurrences(event);
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    // Waits until more than seen events have been added.
    bool wait_beyond(std::size_t seen) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kLimit, [&] { return m_events.size() > seen; });
    }
    // The events that begin with prefix, in order.
    std::vector<std::string> starting(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& e : m_events) {
            if (e.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

private:
    int occurrences(const std::string& event) const {
        int n = 0;
        for (const std::string& e : m_events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The way in for a test thread: a component may delete itself while a
// command is being posted to it, and only a producer holds its destructor
// back until the post is done.
// C runs the work in its (private) work(std::function<void(C&)>).
template <class C>
class Poster : public ONX::CommandProducer {
public:
    explicit Poster(C* component)
        : ONX::CommandProducer(component, "Poster", "Normal"), m_component(component) {}
    // Any thread, also while the component stops and goes: work that comes
    // too late is dropped.
    void post(std::function<void(C&)> work) {
        queue_priority_command(new ONX::SingleArgCommand<C, std::function<void(C&)>>(
            m_component, &C::work, std::move(work)));
    }

private:
    C* m_component;
};

class TcpComponent;
using Work = std::function<void(TcpComponent&)>;

// A component whose TCP handlers record into the journal and then call the
// hook a test set. It runs on a thread of the test's own, so that the test
// can wait for the whole scheduler to be gone before the log manager goes.
class TcpComponent : public ONX::CommandConsumer {
public:
    TcpComponent(Journal& journal, std::uint32_t connections)
        : ONX::CommandConsumer("TcpComponent", false, 0),
          m_journal(journal),
          m_connections(connections) {}

    // Starts the scheduler on a thread of the test's own.
    void run() { ASSERT_EQ(m_thread->start(&TcpComponent::loop, this), 0); }

    // Any thread: runs work on the component's thread.
    void post(Work work) { m_poster->post(std::move(work)); }
    // Any thread: runs work on the component's thread and waits until it ran.
    bool call(Work work) {
        const std::string mark = "call " + std::to_string(++m_calls);
        post([work, mark](TcpComponent& c) {
            work(c);
            c.record(mark);
        });
        return m_journal.wait_for(mark);
    }

    void record(const std::string& event) { m_journal.add(event); }

    using ONX::CommandConsumer::get_scheduler_poll_count;
    using ONX::CommandConsumer::tcp_connection_create;
    using ONX::CommandConsumer::tcp_connection_delete;

    // Hooks run before the event is recorded (which happens also when they
    // throw); set them on the component's
    // thread (inside call()), since the handlers read them there.
    std::function<void(ONX::TCPConnection*)> on_read;
    std::function<void(ONX::TCPConnection*)> on_write;
    std::function<void(ONX::TCPConnection*)> on_error;
    std::function<void(ONX::TCPConnection*, bool)> on_connected;
    std::function<void(ONX::TCPConnection*, ONX::TCPConnection*)> on_accepted;
    std::function<void(ONX::TCPConnection*, ONX::TCPMessage*)> on_message;

    // Stops the component and waits for its scheduler thread to end. The
    // component is gone afterwards.
    static void finish(TcpComponent* component) {
        // The handle outlives the component, which deletes itself.
        platform::Thread* thread = component->m_thread.release();
        const ONX::SmartPointer<Poster<TcpComponent>> poster = component->m_poster;
        poster->post([](TcpComponent& c) { c.stop(); });
        EXPECT_EQ(thread->join(), 0);
        delete thread;
    }

protected:
    ONX::InterfaceMap create_interfaces() override { return {{"Poster", m_poster}}; }
    void process_startup() override { record("startup"); }
    void process_shutdown() override {}
    void process_tcp_read(ONX::TCPConnection* c) override {
        const RecordAfter after(*this, "read");
        if (on_read) {
            on_read(c);
        }
    }
    void process_tcp_write(ONX::TCPConnection* c) override {
        const RecordAfter after(*this, "write");
        if (on_write) {
            on_write(c);
        }
    }
    void process_tcp_error(ONX::TCPConnection* c) override {
        const RecordAfter after(*this, "error");
        if (on_error) {
            on_error(c);
        }
    }
    void process_tcp_connected(ONX::TCPConnection* c, bool ok) override {
        const RecordAfter after(*this, ok ? "connected" : "connect failed");
        if (on_connected) {
            on_connected(c, ok);
        }
    }
    void process_tcp_accepted(ONX::TCPConnection* l, ONX::TCPConnection* a) override {
        const RecordAfter after(*this, "accepted");
        if (on_accepted) {
            on_accepted(l, a);
        }
    }
    void process_tcp_message(ONX::TCPConnection* c, ONX::TCPMessage* m) override {
        record("message " +
               std::string(reinterpret_cast<const char*>(m->buffer()), m->buffer_size()));
        if (on_message) {
            on_message(c, m);
        } else {
            delete m;
        }
    }
    void process_unhandled_exception(ONX::Exception& e) override {
        record(std::string("exception ") + e.get_text());
    }

private:
    // Records the event when the handler ends, also by an exception.
    struct RecordAfter {
        RecordAfter(TcpComponent& c, std::string e) : component(c), event(std::move(e)) {}
        ~RecordAfter() { component.record(event); }
        TcpComponent& component;
        std::string event;
    };

    static void loop(void* self) {
        auto* component = static_cast<TcpComponent*>(self);
        component->start(1, 10, component->m_connections, false);
    }
    void work(Work w) { w(*this); }
    friend class Poster<TcpComponent>;

    Journal& m_journal;
    // Made before start, so that a test may post at once.
    const ONX::SmartPointer<Poster<TcpComponent>> m_poster{new Poster<TcpComponent>(this)};
    std::uint32_t m_connections;
    std::unique_ptr<platform::Thread> m_thread{new platform::Thread};
    int m_calls = 0;
};

// A plain blocking socket on the test's side; every call is bounded.
class Peer {
public:
    Peer() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        EXPECT_GE(m_fd, 0);
        timeval limit{kLimitMs / 1000, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int fd() const { return m_fd; }
    bool connect(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    std::uint16_t local_port() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Exactly n bytes (fewer when the stream ends or the wait runs out).
    std::string receive(std::size_t n) {
        std::string bytes(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(m_fd, &bytes[got], n - got, 0);
            if (r <= 0) {
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        bytes.resize(got);
        return bytes;
    }
    // Everything to the end of the stream; *error is 0 for an orderly end.
    std::string receive_to_end(int* error) {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t r = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (r < 0) {
                *error = errno;
                return bytes;
            }
            if (r == 0) {
                *error = 0;
                return bytes;
            }
            bytes.append(buffer, static_cast<std::size_t>(r));
        }
    }
    // A reset instead of an orderly close.
    void abort() {
        const linger reset{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close();
    }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

// A listening socket on a free loopback port, on the test's side.
class PeerListener {
public:
    // A receive buffer size of 0 keeps the system's default.
    explicit PeerListener(int receive_buffer = 0) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receive_buffer != 0) {
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 16), 0);
        socklen_t length = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~PeerListener() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }
    // A connection taken within the bounded wait, or -1.
    int accept() {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, kLimitMs) != 1) {
            return -1;
        }
        return ::accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

// A port on which nothing listens: a bound socket that never listens
// answers every connect with a reset.
class ClosedPort {
public:
    ClosedPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

// The log manager of one test, and the component it runs.
class TcpFixture : public logtest::LogFixture {
protected:
    // Starts a component with a pool of that many connections.
    TcpComponent* start(std::uint32_t connections) {
        m_component = new TcpComponent(m_journal, connections);
        m_component->run();
        EXPECT_TRUE(m_journal.wait_for("startup"));
        return m_component;
    }
    // Stops the component and waits until its scheduler has gone. Tests call
    // it at the end of their body, while what the hooks capture still lives.
    void finish() {
        if (m_component != nullptr) {
            TcpComponent::finish(m_component);
            m_component = nullptr;
        }
    }
    void TearDown() override {
        finish();
        logtest::LogFixture::TearDown();
    }
    // Number of log lines holding every one of the texts.
    int log_lines(std::initializer_list<std::string> texts) {
        int n = 0;
        for (const std::string& line : log_records()) {
            bool all = true;
            for (const std::string& t : texts) {
                all = all && line.find(t) != std::string::npos;
            }
            n += all ? 1 : 0;
        }
        return n;
    }

    Journal m_journal;
    TcpComponent* m_component = nullptr;
};

}  // namespace tcptest
