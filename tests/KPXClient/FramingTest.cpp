// Compressed framing on real loopback connections: detection, frames split
// over reads or sharing one, refused frames, compaction, and agreement with
// an independent frame codec in both directions.

#include <memory>
#include <random>
#include <string>

#include "tests/KPXClient/support/SessionFixture.h"
#include "tools/httppeer/FrameCodec.h"

namespace {

using httppeer::make_frame;
using httppeer::raw_frame;
using httptest::ProbeSession;
using httptest::SessionFixture;
using httptest::TestClient;
using PLUV::KPXSession;

// Deterministic pseudo-random bytes: the same `n` and seed always give the same string, so
// expected data can be rebuilt, and random bytes barely compress.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return s;
}

class FramingTest : public SessionFixture {
protected:
    // A client with probe sessions, and one peer connected to it.
    void connect(int send_mode = KPXSession::MODE_UNKNOWN) { m_peer = open_probe(send_mode); }
    // Polls until the probe session's received plain bytes equal `plain` exactly, not just a
    // prefix.
    bool received(const std::string& plain) {
        return wait_until(
            [&](TestClient& t) { return probe(t) != nullptr && probe(t)->received == plain; });
    }
    // Every frame the peer gets until the stream holds plain bytes' worth.
    std::string read_frames(std::size_t plain_size, int* frames) {
        httppeer::FrameReader reader;
        std::string plain;
        *frames = 0;
        while (plain.size() < plain_size) {
            const std::string head = m_peer->receive(4);
            if (head.size() < 4) {
                break;
            }
            std::uint32_t length = 0;
            for (int i = 3; i >= 0; --i) {
                length = length << 8 | static_cast<unsigned char>(head[i]);
            }
            reader.feed(head + m_peer->receive(length < 4 ? 0 : length - 4));
            std::string piece;
            if (!reader.next(&piece)) {
                break;
            }
            plain += piece;
            ++*frames;
        }
        return plain;
    }
    // The peer sees the connection end.
    void expect_closed() {
        // `error` starts at -1 and must be 0 after `receive_to_end`, an orderly close; the client
        // must then hold no session.
        int error = -1;
        m_peer->receive_to_end(&error);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(wait_until([](TestClient& t) { return t.session_count() == 0; }));
    }

    std::unique_ptr<tcptest::Peer> m_peer;
};

// Whichever comes first decides the form: a blank line ("\r\n\r\n") makes the session plain and
// passes everything through unchanged, frame bytes included, while a leading frame makes it
// framed, and bytes after the frame are not part of the received plain text.
TEST_F(FramingTest, FirstBytesDecideThePlainOrFramedForm) {
    const std::string plain_request = "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    const struct {
        const char* name;
        std::string bytes;
        int mode;
        std::string plain;
    } cases[] = {
        {"plain header", plain_request, KPXSession::MODE_PLAIN, plain_request},
        {"a frame", make_frame(plain_request), KPXSession::MODE_FRAMED, plain_request},
        {"line ends before a marker", "ab\r\n\r\n" + make_frame("x"), KPXSession::MODE_PLAIN,
         "ab\r\n\r\n" + make_frame("x")},
        {"marker before line ends", make_frame("hello") + "\r\n\r\n", KPXSession::MODE_FRAMED,
         "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        m_peer->send(c.bytes);
        EXPECT_TRUE(received(c.plain));
        ASSERT_TRUE(m_client->call([&](TestClient& t) {
            EXPECT_EQ(probe(t)->get_receive_mode(), c.mode);
            EXPECT_EQ(probe(t)->get_send_mode(), c.mode) << "an accepted session answers in kind";
            // The answer goes out in the same form.
            probe(t)->queue("answer");
            // The queued answer is written at once, in the session's send form.
            EXPECT_TRUE(probe(t)->on_tcp_write(true));
        }));
        if (c.mode == KPXSession::MODE_FRAMED) {
            int frames = 0;
            EXPECT_EQ(read_frames(6, &frames), "answer");
            EXPECT_EQ(frames, 1);
        } else {
            EXPECT_EQ(m_peer->receive(6), "answer");
        }
        finish();
    }
}

TEST_F(FramingTest, FrameOverTwoReadsIsInflatedWhenComplete) {
    connect();
    const std::string plain = "POST / HTTP/1.1\r\n\r\n" + std::string(3000, 'z');
    const std::string frame = make_frame(plain);
    // The first half is sent alone; the wait on the compressed count proves that those bytes were
    // buffered before the check that nothing was inflated yet.
    const std::size_t half = frame.size() / 2;
    m_peer->send(frame.substr(0, half));
    ASSERT_TRUE(
        wait_until([&](TestClient& t) { return probe(t)->get_compressed_count() == half; }));
    ASSERT_TRUE(m_client->call([](TestClient& t) {
        EXPECT_EQ(probe(t)->inputs, 0) << "no input before the frame is complete";
        EXPECT_TRUE(probe(t)->received.empty());
    }));
    m_peer->send(frame.substr(half));
    EXPECT_TRUE(received(plain));
}

TEST_F(FramingTest, TwoFramesInOneReadAreInflatedInOrder) {
    connect();
    m_peer->send(make_frame("first|") + make_frame("second"));
    EXPECT_TRUE(received("first|second"));
}

// 999 unread bytes behind the read position move to the buffer's start,
// 1,000 stay where they are.
TEST_F(FramingTest, CompactionOfAnIncompleteFrame) {
    // At 999 unread bytes the read position returns to 0 after compaction; at 1000 it stays at the
    // end of the first frame.
    const struct {
        std::size_t unread;
        bool moved;
    } cases[] = {{999, true}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unread);
        connect();
        const std::string first = make_frame("head");
        // 5000 random bytes make a frame longer than either unread count, so it stays incomplete
        // after the first send.
        const std::string second = make_frame(random_bytes(5000, 7));
        m_peer->send(first + second.substr(0, c.unread));
        ASSERT_TRUE(wait_until([&](TestClient& t) {
            const ProbeSession* p = probe(t);
            return p->received == "head" &&
                   p->get_compressed_count() - p->get_compressed_read() == c.unread;
        }));
        ASSERT_TRUE(m_client->call([&](TestClient& t) {
            EXPECT_EQ(probe(t)->get_compressed_read(), c.moved ? 0u : first.size());
        }));
        m_peer->send(second.substr(c.unread));
        EXPECT_TRUE(received("head" + random_bytes(5000, 7)));
        finish();
    }
}

TEST_F(FramingTest, RefusedFramesDropTheSessionWithAWarning) {
    // Flipping two bytes inside the compressed data makes inflation fail.
    std::string damaged = make_frame(std::string(2000, 'q'));
    damaged[20] = static_cast<char>(damaged[20] ^ 0x55);
    damaged[21] = static_cast<char>(damaged[21] ^ 0x55);
    // All zeros compress to a small frame that inflates one byte past the buffer.
    const std::string bomb = make_frame(std::string(KPXSession::kBufferSize + 1, '\0'));
    // The length field is 4, below the minimum of 5; 8 filler bytes follow.
    std::string short_frame = raw_frame(4, "\x1F\x8B\x08");
    const struct {
        const char* name;
        std::string bytes;
        const char* warning;
    } cases[] = {
        {"damaged gzip data", damaged, "WRN_90208"},
        {"inflates to more than the buffer", bomb, "WRN_90208"},
        {"length field below 5", short_frame + std::string(8, 'x'), "WRN_90207"},
        {"length field above the buffer", raw_frame(KPXSession::kBufferSize + 1, "\x1F\x8B\x08"),
         "WRN_90207"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        m_peer->send(c.bytes);
        expect_closed();
        int warnings = 0;
        // Only log lines since the last call are counted, and a line must start with the warning
        // code and name the dropped session, exactly once.
        for (const std::string& line : new_lines()) {
            warnings += line.rfind(c.warning, 0) == 0 &&
                        line.find("dropping session id: ") != std::string::npos;
        }
        EXPECT_EQ(warnings, 1);
        finish();
    }
}

// What the session compresses, an independent inflater reads; 640 KB that
// do not compress go out in more than one frame, whole and in order.
TEST_F(FramingTest, CompressedRepliesAgreeWithAnIndependentCodec) {
    // `min_frames` is the fewest frames the reply can take: one for short text, at least two for a
    // buffer's worth of incompressible data, at least four for three buffers and 17 bytes.
    const struct {
        const char* name;
        std::string plain;
        int min_frames;
    } cases[] = {
        {"text", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1},
        {"incompressible 640 KB", random_bytes(KPXSession::kBufferSize, 3), 2},
        {"several megabytes", random_bytes(3 * KPXSession::kBufferSize + 17, 5), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Framed from the start, because here the session sends before it has received anything to
        // detect a form from.
        connect(KPXSession::MODE_FRAMED);
        ASSERT_TRUE(m_client->call([&](TestClient& t) {
            probe(t)->queue(c.plain);
            EXPECT_TRUE(probe(t)->on_tcp_write(true));
        }));
        int frames = 0;
        const std::string got = read_frames(c.plain.size(), &frames);
        EXPECT_TRUE(got == c.plain);
        // Frames are counted while their inflated pieces are joined, so the size and order of
        // every split frame are checked.
        EXPECT_GE(frames, c.min_frames);
        finish();
    }
}

}  // namespace
