/*
 * Tests the message reader against a real peer over loopback. The fixture makes the component
 * listen and builds a reader for each accepted connection through a factory the test sets. It
 * drives read_tcp_connection on every read event and tears the connection down once the reader
 * reports DISCONNECTED. Tests see results through the journal's "message " events and the log. The
 * cases cover newline and length-prefixed framing split across reads, lengths that can never be
 * met, the allowed length field sizes, and a component that throws or drops the reader while
 * messages are delivered.
 */
#include "framework/TCPMessageProducer.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "tests/framework/tcp/TcpTestSupport.h"

namespace {

using ONX::TCPConnection;
using ONX::TCPConnectionState;
using ONX::TCPMessage;
using ONX::TCPMessageProducer;
using tcptest::Peer;
using tcptest::TcpComponent;

using MakeReader = std::function<TCPMessageProducer*(TcpComponent&, TCPConnection*)>;

// The component listens; each accepted connection gets a reader made by
// the test, which reads on every read event.
class TCPMessageProducerTest : public tcptest::TcpFixture {
protected:
    void SetUp() override {
        tcptest::TcpFixture::SetUp();
        start(8);
        ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
            TCPConnection* listener = self.tcp_connection_create();
            // Port 0 lets the kernel pick a free port, which get_port then reads back for the
            // peers to connect to.
            listener->listen("127.0.0.1", 0, 6);
            m_port = listener->get_port();
            // The reader is built with whatever m_make_reader holds when the accept happens, so
            // connect must set the factory before the peer connects.
            self.on_accepted = [this, &self](TCPConnection*, TCPConnection* accepted) {
                m_readers[accepted].reset(m_make_reader(self, accepted));
            };
            self.on_read = [this, &self](TCPConnection* c) {
                TCPConnectionState state = ONX::CONNECTED;
                auto found = m_readers.find(c);
                // A connection with no entry is ignored, and so is one whose reader was reset to
                // null during a delivery, as in ReaderDeletedDuringADelivery.
                if (found == m_readers.end() || !found->second) {
                    return;
                }
                found->second->read_tcp_connection(&state);
                // The reader is erased, and so destroyed, before its connection is deleted, so it
                // never outlives the connection; the "disconnected" event is what tests wait on.
                if (state == ONX::DISCONNECTED) {
                    m_readers.erase(c);
                    self.tcp_connection_delete(c);
                    self.record("disconnected");
                }
            };
        }));
    }
    void TearDown() override {
        if (m_component != nullptr) {
            // Readers are destroyed on the component's thread, where they were made and used,
            // before finish stops that thread.
            m_component->call([&](TcpComponent&) { m_readers.clear(); });
        }
        finish();
        tcptest::TcpFixture::TearDown();
    }

    // A peer connected to the component, whose connection reads with a
    // reader made by make.
    std::unique_ptr<Peer> connect(MakeReader make) {
        // The factory is read on the component's thread by on_accepted, so it is set there too.
        EXPECT_TRUE(m_component->call([&](TcpComponent&) { m_make_reader = make; }));
        // Counting first makes the wait below need a new accept, since one test may connect
        // several peers and earlier accepts stay in the journal.
        const int accepted = m_journal.count("accepted");
        std::unique_ptr<Peer> peer(new Peer);
        EXPECT_TRUE(peer->connect(m_port));
        EXPECT_TRUE(m_journal.wait_for("accepted", accepted + 1));
        return peer;
    }

    // Sends the parts one at a time, each after the component has read the
    // one before, so that each arrives in a read of its own.
    void send_in_parts(Peer& peer, const std::vector<std::string>& parts) {
        for (const std::string& part : parts) {
            // A read event recorded after the count shows that this part was consumed before the
            // next one is sent.
            const int reads = m_journal.count("read");
            peer.send(part);
            ASSERT_TRUE(m_journal.wait_for("read", reads + 1));
        }
    }

    std::vector<std::string> messages() {
        std::vector<std::string> found;
        for (const std::string& e : m_journal.events()) {
            // An rfind at position 0 is a prefix test; substr(8) drops the eight characters of
            // "message ".
            if (e.rfind("message ", 0) == 0) {
                found.push_back(e.substr(8));
            }
        }
        return found;
    }

    std::uint16_t m_port = 0;
    MakeReader m_make_reader;
    std::map<TCPConnection*, std::unique_ptr<TCPMessageProducer>> m_readers;
};

MakeReader newline(std::uint32_t buffer_size) {
    return [buffer_size](TcpComponent& c, TCPConnection* connection) {
        return new TCPMessageProducer(&c, connection, buffer_size);
    };
}

// The arguments are the offset of the length field, its size in bytes, whether it holds ASCII
// digits or binary, and the receive buffer size.
MakeReader length(std::uint32_t offset, std::uint32_t size, bool ascii, std::uint32_t buffer) {
    return [=](TcpComponent& c, TCPConnection* connection) {
        return new TCPMessageProducer(&c, connection, offset, size, ascii, buffer);
    };
}

using Strings = std::vector<std::string>;

TEST_F(TCPMessageProducerTest, NewlineFramingAcrossSplitReads) {
    std::unique_ptr<Peer> peer = connect(newline(64));
    send_in_parts(*peer, {"AB\nC", "D\n", "x\r\ny\n", std::string("a\0b", 3), "\n\n"});
    EXPECT_EQ(messages(),
              (Strings{"AB\n", "CD\n", "x\r\n", "y\n", std::string("a\0b\n", 4), "\n"}));
}

TEST_F(TCPMessageProducerTest, LengthFramingAcrossSplitReads) {
    struct Case {
        const char* name;
        MakeReader reader;
        Strings parts;
        Strings expected;
    };
    // Only the low four bytes count, read little-endian: 0x10 is 16, the eight field bytes plus
    // "01234567", and the 0xFF bytes are ignored.
    const std::string eight_byte_field("\x10\0\0\0\xFF\xFF\xFF\xFF", 8);
    // Each length counts the whole message, header and field included. For example, at offset 2
    // the field "0012" gives 12, the size of "AB0012rest!!". In "several in one read", the
    // trailing "X" stays incomplete and is never delivered.
    const Case cases[] = {
        {"two-byte binary",
         length(0, 2, false, 64),
         {std::string("\x05\0X", 3), "YZ"},
         {std::string("\x05\0XYZ", 5)}},
        {"eight-byte field read as four",
         length(0, 8, false, 64),
         {eight_byte_field, "01234567"},
         {eight_byte_field + "01234567"}},
        {"ASCII behind a header",
         length(2, 4, true, 64),
         {"AB00", "12rest!!", "AB0007x"},
         {"AB0012rest!!", "AB0007x"}},
        {"several in one read",
         length(1, 1, false, 64),
         {std::string("a\x02"
                      "b\x03"
                      "c",
                      5),
          "X"},
         {"a\x02",
          "b\x03"
          "c"}},
        {"four-byte field at an offset",
         length(3, 4, false, 64),
         {std::string("hdr\x09\0\0", 6), std::string("\0xy", 3)},
         {std::string("hdr\x09\0\0\0xy", 9)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // messages() collects across all the cases of the fixture, so only the entries added after
        // this count belong to the current case.
        const std::size_t before = messages().size();
        std::unique_ptr<Peer> peer = connect(k.reader);
        send_in_parts(*peer, k.parts);
        const Strings all = messages();
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  k.expected);
    }
}

// A length the reader can never complete, or a buffer filled without a
// complete message, ends the connection instead of waiting for ever.
TEST_F(TCPMessageProducerTest, ImpossibleMessagesDisconnect) {
    struct Case {
        const char* name;
        MakeReader reader;
        std::string bytes;
        const char* line;
    };
    // The cases are: 0 is smaller than the 1-byte field itself; 0xC8 is 200, more than the 16-byte
    // buffer; "-01" is reported as 4294967295; four bytes with no newline fill a 4-byte buffer;
    // and a field ending at byte 10 lies past an 8-byte buffer.
    const Case cases[] = {
        {"length below the field", length(0, 1, false, 64), std::string("\0abc", 4),
         "Invalid message length of [0] bytes. Disconnecting"},
        {"length beyond the buffer", length(0, 1, false, 16),
         "\xC8"
         "abc",
         "Invalid message length of [200] bytes. Disconnecting"},
        {"negative ASCII length", length(0, 3, true, 16), "-01abc",
         "Invalid message length of [4294967295] bytes. Disconnecting"},
        {"line longer than the buffer", newline(4), "abcd",
         "Message does not fit the receive buffer of [4] bytes. Disconnecting"},
        {"length field beyond the buffer", length(6, 4, false, 8), "12345678",
         "Message does not fit the receive buffer of [8] bytes. Disconnecting"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int disconnected = m_journal.count("disconnected");
        std::unique_ptr<Peer> peer = connect(k.reader);
        peer->send(k.bytes);
        ASSERT_TRUE(m_journal.wait_for("disconnected", disconnected + 1));
        EXPECT_EQ(log_lines({"ERR_10535", k.line}), 1);
        int error = -1;
        peer->receive_to_end(&error);
        EXPECT_EQ(error, 0) << "an orderly close";
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(TCPMessageProducerTest, LengthFieldSizes) {
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        // A binary field of 3 bytes is rejected, while ASCII takes it; 1, 2, 4 and 8 pass. That
        // single rejection is the one ERR_10543 line expected below.
        EXPECT_THROW(TCPMessageProducer(&self, nullptr, 0, 3, false, 64),
                     ONX::TCPMessageLengthSizeException);
        EXPECT_NO_THROW(TCPMessageProducer(&self, nullptr, 0, 3, true, 64));
        for (std::uint32_t size : {1u, 2u, 4u, 8u}) {
            EXPECT_NO_THROW(TCPMessageProducer(&self, nullptr, 0, size, false, 64));
        }
    }));
    EXPECT_EQ(log_lines({"ERR_10543", "The maximum size of the message length field is 8 bytes"}),
              1);
}

// The component throws on the second of the messages in its 8-byte buffer.
// That message counts as delivered; the third, left in the buffer, comes
// with the next read, and nothing is written outside the buffer.
TEST_F(TCPMessageProducerTest, ComponentThatThrowsKeepsTheReaderSound) {
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        self.on_message = [](TCPConnection*, TCPMessage* m) {
            const std::string text(reinterpret_cast<const char*>(m->buffer()), m->buffer_size());
            delete m;
            if (text == "bb\n") {
                throw std::runtime_error("refused");
            }
        };
    }));
    std::unique_ptr<Peer> peer = connect(newline(8));
    // These are exactly 8 bytes, filling the buffer: "aa" is delivered, "bb" throws but still
    // counts, and "cc" waits without its newline.
    send_in_parts(*peer, {"aa\nbb\ncc"});
    // This completes "cc" and then delivers "d".
    send_in_parts(*peer, {"\nd\n"});
    EXPECT_EQ(messages(), (Strings{"aa\n", "bb\n", "cc\n", "d\n"}));

    // Complete messages behind the one that threw wait for the next call.
    send_in_parts(*peer, {"bb\nee\n"});
    // "bb" throws again, so "ee" stays in the buffer and the journal holds five messages.
    EXPECT_EQ(messages().size(), 5u);
    send_in_parts(*peer, {"f\n"});
    // The read of "f\n" first delivers the waiting "ee", so the order is kept.
    EXPECT_EQ(messages(), (Strings{"aa\n", "bb\n", "cc\n", "d\n", "bb\n", "ee\n", "f\n"}));
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) { self.on_message = nullptr; }));
}

// The component may drop the reader while it delivers: the rest of that
// read is not delivered, and nothing of the reader is touched afterwards.
TEST_F(TCPMessageProducerTest, ReaderDeletedDuringADelivery) {
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) {
        self.on_message = [this](TCPConnection* c, TCPMessage* m) {
            const std::string text(reinterpret_cast<const char*>(m->buffer()), m->buffer_size());
            delete m;
            if (text == "quit\n") {
                // This destroys the reader inside its own read, so "more\n" is never delivered,
                // and the check in on_read skips the connection from then on.
                m_readers[c].reset();
            }
        };
    }));
    std::unique_ptr<Peer> peer = connect(newline(64));
    send_in_parts(*peer, {"one\nquit\nmore\n"});
    EXPECT_EQ(messages(), (Strings{"one\n", "quit\n"}));
    ASSERT_TRUE(m_component->call([&](TcpComponent& self) { self.on_message = nullptr; }));
}

}  // namespace
