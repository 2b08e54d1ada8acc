#include "framework/TCPMessageConsumer.h"

#include <memory>

#include "framework/NullPointerException.h"
#include "tests/framework/tcp/TcpTestSupport.h"

namespace {

using ONX::TCPConnection;
using ONX::TCPConnectionState;
using ONX::TCPMessage;
using ONX::TCPMessageConsumer;
using tcptest::PeerListener;
using tcptest::TcpComponent;

int g_deleted = 0;

class Counted : public TCPMessage {
public:
    Counted(const std::string& bytes)
        : TCPMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     static_cast<std::uint32_t>(bytes.size())) {}
    ~Counted() override { ++g_deleted; }
};

// A connection of the component to a peer that reads only when told, with
// small buffers on both sides so that the peer's window closes soon.
class TCPMessageConsumerTest : public tcptest::TcpFixture {
protected:
    void SetUp() override {
        tcptest::TcpFixture::SetUp();
        g_deleted = 0;
        start(2);
        ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
            m_connection = self.tcp_connection_create();
            m_connection->set_send_buffer_size(4);
            m_connection->connect("127.0.0.1", m_listener.port());
        }));
        m_peer = m_listener.accept();
        ASSERT_GE(m_peer, 0);
        ASSERT_TRUE(m_journal.wait_for("connected"));
    }
    void TearDown() override {
        finish();
        ::close(m_peer);
        tcptest::TcpFixture::TearDown();
    }

    // On the component's thread: writes bytes through the writer until it
    // has to queue some (the peer does not read, so the connection takes
    // only what the kernel's buffers hold). From then on everything the
    // writer is given waits behind them, whatever the connection could take.
    // Returns the queued bytes.
    std::uint32_t saturate(TCPMessageConsumer& writer, std::uint32_t bytes) {
        const std::string block(bytes, 's');
        TCPConnectionState state = ONX::CONNECTED;
        writer.write_tcp_connection(block.data(), bytes, &state);
        m_sent += block;
        std::uint32_t messages = 0;
        std::uint32_t queued = 0;
        writer.get_queue_info(messages, queued);
        EXPECT_GT(queued, 0u) << "the kernel's buffers took everything";
        return queued;
    }

    // Reads from the peer until the expected bytes have come.
    std::string receive(std::size_t size) {
        std::string received;
        char buffer[65536];
        while (received.size() < size) {
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, tcptest::kLimitMs) != 1) {
                break;
            }
            const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

    // Flushes the writer on every write event of its connection.
    void flush_on_write(TCPMessageConsumer* writer) {
        ASSERT_TRUE(m_component->call([writer](TcpComponent& self) {
            self.on_write = [writer](TCPConnection*) {
                TCPConnectionState state;
                writer->flush(&state);
            };
        }));
    }

    std::pair<std::uint32_t, std::uint32_t> queue_info(TCPMessageConsumer* writer) {
        std::uint32_t messages = 0;
        std::uint32_t bytes = 0;
        EXPECT_TRUE(m_component->call(
            [&](TcpComponent&) { EXPECT_TRUE(writer->get_queue_info(messages, bytes)); }));
        return {messages, bytes};
    }

    PeerListener m_listener{4096};
    TCPConnection* m_connection = nullptr;
    int m_peer = -1;
    std::string m_sent;
};

// Behind queued data every byte is queued: a limit passes at the maximum
// and throws past it, keeping the data, and every later write throws again.
// The next write events still deliver it all in order.
TEST_F(TCPMessageConsumerTest, LimitAtAndPastTheMaximum) {
    for (const std::uint32_t limit : {65566u, 1000000u, 0u}) {
        SCOPED_TRACE(limit);
        const std::string limit_line =
            "The number of queued bytes has exceeded the specified maximum [" +
            std::to_string(limit) + "]";
        std::unique_ptr<TCPMessageConsumer> writer;
        std::string more;
        ASSERT_TRUE(m_component->call([&](TcpComponent&) {
            writer.reset(new TCPMessageConsumer(m_connection, limit));
            const std::uint32_t ceiling = limit != 0 ? limit : 4000000;
            const std::uint32_t queued = saturate(*writer, ceiling - 1000);
            TCPConnectionState state = ONX::FLOW_CONTROLLED;
            // Up to the maximum exactly: no error.
            more.assign(ceiling - queued, 'a');
            EXPECT_NO_THROW(writer->write_tcp_connection(more.data(), more.size(), &state));
            std::uint32_t messages = 0;
            std::uint32_t bytes = 0;
            writer->get_queue_info(messages, bytes);
            // One byte past it (the flush above may have sent some).
            const std::string past(ceiling - bytes + 1, 'b');
            more += past;
            if (limit != 0) {
                EXPECT_THROW(writer->write_tcp_connection(past.data(), past.size(), &state),
                             ONX::TCPMessageConsumerOverflowException);
                std::uint32_t after_messages = 0;
                writer->get_queue_info(after_messages, bytes);
                EXPECT_EQ(after_messages, messages + 1) << "the data stays queued";
                EXPECT_EQ(bytes, limit + 1u);
                EXPECT_THROW(writer->write_tcp_connection("+", 1, &state),
                             ONX::TCPMessageConsumerOverflowException);
                more += "+";
                writer->get_queue_info(messages, bytes);
                EXPECT_EQ(bytes, limit + 2u) << "no flush once over the limit";
            } else {
                EXPECT_NO_THROW(writer->write_tcp_connection(past.data(), past.size(), &state));
            }
        }));
        EXPECT_EQ(log_lines({"ERR_10541", limit_line}), limit != 0 ? 2 : 0);

        const std::string expected = m_sent + more;
        flush_on_write(writer.get());
        const std::string received = receive(expected.size());
        EXPECT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected) << "queued bytes leave whole and in order";
        EXPECT_EQ(queue_info(writer.get()), std::make_pair(0u, 0u));
        ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
            self.on_write = nullptr;
            writer.reset();
        }));
        m_sent.clear();
    }
}

// Bytes and messages given while the connection is flow-controlled go out
// in the order given, across partial writes and flushes.
TEST_F(TCPMessageConsumerTest, KeepsTheOrderAcrossPartialWrites) {
    TCPMessageConsumer* writer = nullptr;
    std::string expected;
    ASSERT_TRUE(m_component->call([&](TcpComponent&) {
        writer = new TCPMessageConsumer(m_connection);
        TCPConnectionState state = ONX::CONNECTED;
        for (int i = 0; i < 200; ++i) {
            const std::string chunk(1 + (i * 7919) % 9000, static_cast<char>('A' + i % 26));
            if (i % 3 == 0) {
                writer->write_tcp_connection(new Counted(chunk), &state);
            } else {
                writer->write_tcp_connection(chunk.data(), chunk.size(), &state);
            }
            expected += chunk;
        }
        EXPECT_EQ(state, ONX::FLOW_CONTROLLED);
    }));
    flush_on_write(writer);
    const std::string received = receive(expected.size());
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(queue_info(writer), std::make_pair(0u, 0u));
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        EXPECT_EQ(m_connection->get_state(), ONX::CONNECTED);
        self.on_write = nullptr;
        delete writer;
    }));
    EXPECT_EQ(g_deleted, 67) << "every message the writer took is deleted";
}

// Messages the writer takes are deleted when written whole, when the queue
// is cleared or reset, and with the writer; the caller's bytes stay its own.
TEST_F(TCPMessageConsumerTest, OwnershipAndClearing) {
    ASSERT_TRUE(m_component->call([&](TcpComponent&) {
        TCPConnectionState state = ONX::CONNECTED;
        std::uint32_t messages = 0;
        std::uint32_t bytes = 0;
        {
            TCPMessageConsumer writer(m_connection);
            writer.write_tcp_connection(new Counted("whole"), &state);
            EXPECT_EQ(g_deleted, 1) << "written whole at once";

            saturate(writer, 200000);
            writer.write_tcp_connection(new Counted("abc"), &state);
            writer.write_tcp_connection("de", 2, &state);
            writer.reset(m_connection);
            writer.get_queue_info(messages, bytes);
            EXPECT_EQ(messages, 0u);
            EXPECT_EQ(bytes, 0u);
            EXPECT_EQ(g_deleted, 2) << "reset with the same connection drops the queue";

            saturate(writer, 200000);
            writer.write_tcp_connection(new Counted("xyz"), &state);
            writer.clear_queue();
            writer.get_queue_info(messages, bytes);
            EXPECT_EQ(bytes, 0u);
            EXPECT_EQ(g_deleted, 3);

            // Bytes that must be queued are checked first; nothing is queued.
            saturate(writer, 200000);
            writer.get_queue_info(messages, bytes);
            EXPECT_THROW(writer.write_tcp_connection(nullptr, 3, &state),
                         ONX::NullPointerException);
            EXPECT_THROW(writer.write_tcp_connection("", 0, &state),
                         ONX::TCPMessageEmptyBufferException);
            std::uint32_t after = 0;
            writer.get_queue_info(after, bytes);
            EXPECT_EQ(after, messages);
            writer.write_tcp_connection(new Counted("kept"), &state);
        }
        EXPECT_EQ(g_deleted, 4) << "the writer deletes what it still holds";

        // A message that passes the limit is the writer's all the same.
        TCPMessageConsumer limited(m_connection, 300000);
        const std::uint32_t queued = saturate(limited, 200000);
        EXPECT_THROW(
            limited.write_tcp_connection(new Counted(std::string(300001 - queued, 'o')), &state),
            ONX::TCPMessageConsumerOverflowException);
        limited.get_queue_info(messages, bytes);
        EXPECT_EQ(messages, 2u);
        EXPECT_EQ(g_deleted, 4);
    }));
    EXPECT_EQ(g_deleted, 5);
}

// A flush of an empty queue writes its two opening lines only and leaves
// the state alone.
TEST_F(TCPMessageConsumerTest, FlushOfAnEmptyQueue) {
    manager_->mask_add_bit(10);
    TCPConnectionState state = ONX::FLOW_CONTROLLED;
    ASSERT_TRUE(m_component->call([&](TcpComponent&) {
        TCPMessageConsumer writer(m_connection);
        writer.flush(&state);
    }));
    EXPECT_EQ(state, ONX::FLOW_CONTROLLED);
    EXPECT_EQ(log_lines({"DEBUG", "TCPMessageConsumer"}), 2);
    EXPECT_EQ(log_lines({"DEBUG", "Flushing"}), 1);
    EXPECT_EQ(log_lines({"DEBUG", "Output Queue = [0] messages [0] bytes"}), 1);
}

}  // namespace
