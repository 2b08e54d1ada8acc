// Frames: their header, and the cutting of received bytes into messages,
// whatever pieces the bytes arrive in and whatever bytes a peer sends.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/FrameBuffer.h"
#include "tests/kpxapi/TcpMsgSupport.h"

namespace {

using TCPMSG::Frame;
using TCPMSG::FrameBuffer;
using tcpmsgtest::framed;

// Renders each byte as two uppercase hex digits, high nibble first, with one space between bytes
// and none at the ends, so bytes 0x26 0x00 become "26 00" and an empty string gives "".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Each expected header is the low byte of the payload's byte sum followed by the length in three
// big-endian bytes: "abc" sums 0x61+0x62+0x63 = 0x126, giving checksum 0x26, and FF 01 sums to
// 0x100, giving 00.
TEST(TcpMsgFrameTest, HeaderHoldsChecksumAndBigEndianLength) {
    struct Case {
        std::string payload;
        const char* bytes;
    };
    // A null byte string means only the four header bytes are compared, for the 300-byte payload
    // whose full hex would be long.
    const Case cases[] = {
        {"abc", "26 00 00 03 61 62 63"},
        {std::string("\xFF\x01", 2), "00 00 00 02 FF 01"},
        {std::string("\x80", 1), "80 00 00 01 80"},
        {std::string(300, '\x01'), nullptr},
    };
    for (const Case& c : cases) {
        const std::string out = framed(c.payload);
        if (c.bytes != nullptr) {
            EXPECT_EQ(hex(out), c.bytes);
        } else {
            EXPECT_EQ(hex(out.substr(0, 4)), "2C 00 01 2C") << "300 = 0x12C, sum 300 -> 0x2C";
        }
    }
    // Lengths around the 32-byte, word and block steps of the sum, all 0xFF
    // (the largest lane sums), from an odd start.
    for (std::size_t length : {0, 1, 7, 8, 9, 31, 32, 33, 40, 2047, 2048, 2049, 2056, 300001}) {
        const std::string bytes(length + 1, '\xFF');
        // Every byte is 0xFF, so the sum is length times 255 kept to eight bits: length 9 gives
        // 2295, which wraps to 247 (0xF7), and length 0 gives 0.
        EXPECT_EQ(Frame::checksum(bytes.data() + 1, length),
                  static_cast<std::uint8_t>(length * 255))
            << length;
        // The copying sum gives the same sum and copies exactly the bytes.
        std::string varied(length + 1, '\0');
        // want is the reference sum built one byte at a time, wrapping at 256 as the checksum
        // does.
        std::uint8_t want = 0;
        for (std::size_t i = 1; i <= length; ++i) {
            // Neighbouring bytes differ by 7 modulo 256, never 0, so a shifted, dropped or doubled
            // byte would show in the copy.
            varied[i] = static_cast<char>(i * 7 + 3);
            want = static_cast<std::uint8_t>(want + varied[i]);
        }
        // The target is two bytes longer and prefilled with 0x5A; the copy goes to index 1, so the
        // first and last bytes stay 0x5A only if nothing is written before or after the range.
        std::string to(length + 2, '\x5A');
        EXPECT_EQ(Frame::copy_and_checksum(&to[1], varied.data() + 1, length), want) << length;
        EXPECT_EQ(to.substr(1, length), varied.substr(1)) << length;
        EXPECT_EQ(to.front(), '\x5A') << length;
        EXPECT_EQ(to.back(), '\x5A') << length;
    }
    unsigned char header[4];
    // The round trip expects the longest length to read back as 0xFFFFFF, the most that three
    // length bytes hold, with the checksum byte kept apart.
    Frame::write_header(0xAB, Frame::kMaxLength, header);
    std::uint8_t checksum = 0;
    std::uint32_t length = 0;
    Frame::read_header(header, &checksum, &length);
    EXPECT_EQ(checksum, 0xAB);
    EXPECT_EQ(length, 0xFFFFFFu);
}

// The one length check of every send (single or batched): the bounds are
// framed, one beyond either is refused with the send's text and writes
// nothing.
TEST(TcpMsgFrameTest, CheckedHeaderTakesOneToTheLongestLength) {
    // Every byte of longest is 0x01, so the checksum of its first n bytes is n mod 256: one byte
    // gives 01 and 0xFFFFFF bytes give FF, hence the headers 01 00 00 01 and FF FF FF FF.
    const std::string longest(Frame::kMaxLength + 1, '\x01');
    struct Case {
        std::size_t length;
        const char* header;  // null: refused
        const char* text;
        int code;
    };
    // The too-large refusal carries the refused length as its code, 16777216 being the longest
    // length plus one; the zero-length refusal carries 0.
    const Case cases[] = {
        {1, "01 00 00 01", nullptr, 0},
        {Frame::kMaxLength, "FF FF FF FF", nullptr, 0},
        {0, nullptr, "ConnectionImpl::send:Length cannot be zero", 0},
        {Frame::kMaxLength + 1, nullptr, "ConnectionImpl::send:string too large", 16777216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Prefilled with 0xAA so that a refused call can be seen to leave the header untouched.
        unsigned char out[Frame::kHeaderSize] = {0xAA, 0xAA, 0xAA, 0xAA};
        if (c.header != nullptr) {
            Frame::write_checked_header(longest.data(), c.length, out);
            EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), sizeof out)), c.header);
            continue;
        }
        try {
            Frame::write_checked_header(longest.data(), c.length, out);
            ADD_FAILURE() << "not refused";
        } catch (const TCPMSG::InvalidMsgException& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), sizeof out)), "AA AA AA AA");
    }
}

// Each case feeds the pieces one by one and records, after each, the
// messages that came out ("-" for the notice).
TEST(TcpMsgFrameTest, CutsFramesWhateverThePieces) {
    // a is the four header bytes plus "abc", seven bytes in all; b is fifteen.
    const std::string a = framed("abc");
    const std::string b = framed("hello world");
    // The notice is a header with zero checksum and zero length; it comes out as an empty message,
    // recorded as "-".
    const std::string notice(4, '\0');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::vector<std::string>> after;
    };
    // The first case splits a's header after one and four bytes, then its payload after one byte,
    // so only the last piece completes the frame.
    const Case cases[] = {
        {"one byte, three, then the payload in two",
         {a.substr(0, 1), a.substr(1, 3), a.substr(4, 1), a.substr(5)},
         {{}, {}, {}, {"abc"}}},
        {"two frames in one piece", {a + b}, {{"abc", "hello world"}}},
        {"a frame and the start of the next",
         {a + b.substr(0, 6), b.substr(6)},
         {{"abc"}, {"hello world"}}},
        {"the notice", {notice}, {{"-"}}},
        {"a frame then the notice", {a + notice}, {{"abc", "-"}}},
        {"byte by byte", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameBuffer buffer;
        std::vector<std::string> pieces = c.pieces;
        std::vector<std::vector<std::string>> after = c.after;
        // The byte-by-byte case has empty tables; they are built here with one piece per byte of b
        // and no message until its fifteenth byte.
        if (pieces.empty()) {
            for (char ch : b) {
                pieces.emplace_back(1, ch);
                after.emplace_back();
            }
            after.back() = {"hello world"};
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            buffer.append(pieces[i].data(), pieces[i].size());
            std::vector<std::string> out;
            std::string message;
            // Drains every complete message after each piece, so a frame must come out as soon as
            // its last byte arrives.
            while (buffer.next(&message)) {
                out.push_back(message.empty() ? "-" : message);
            }
            EXPECT_EQ(out, after[i]) << "after piece " << i;
        }
        // Every case ends on a frame boundary, so nothing may remain buffered.
        EXPECT_EQ(buffer.buffered(), 0u);
    }
}

TEST(TcpMsgFrameTest, ChecksumFailureThrowsWithHeaderByteAndEmptiesTheBuffer) {
    // Index 6 is the payload's third byte, after four header bytes; flipping bit 0x10 changes the
    // sum, so the header's checksum byte no longer matches and becomes the expected code.
    std::string changed = framed("abcdef");
    changed[6] ^= 0x10;
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    // A zero-length frame with checksum 5 must fail, unlike the all-zero notice; the last case
    // announces one byte 0x00, which sums to 0 against a header checksum of 1.
    const Case cases[] = {
        {"zero length with a checksum", std::string("\x05\x00\x00\x00", 4), 5},
        {"one payload byte changed", changed, static_cast<unsigned char>(changed[0])},
        {"wrong checksum byte", std::string("\x01\x00\x00\x01\x00", 5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameBuffer buffer;
        buffer.append(c.bytes.data(), c.bytes.size());
        // A valid frame follows the bad one, to show that it is dropped with it instead of being
        // delivered later.
        const std::string after = framed("next");
        buffer.append(after.data(), after.size());
        std::string message;
        try {
            buffer.next(&message);
            ADD_FAILURE() << "no exception";
        } catch (const TCPMSG::InvalidMsgException& e) {
            EXPECT_STREQ(e.what(), "ConnectionImpl::message_from_input_buff:string check failed");
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.to_string(),
                      "InvalidMsgException - ConnectionImpl::message_from_input_buff:string check "
                      "failed (" +
                          std::to_string(c.code) + ")");
        }
        EXPECT_EQ(buffer.buffered(), 0u) << "nothing after a bad frame is delivered";
        EXPECT_FALSE(buffer.next(&message));
    }
}

TEST(TcpMsgFrameTest, LongestLengthWaitsForAllItsBytes) {
    FrameBuffer buffer;
    // Checksum 0 with length 0xFFFFFF; the payload is all zeros, so its sum is also 0 and the
    // frame is valid once complete.
    const std::string header("\x00\xFF\xFF\xFF", 4);
    buffer.append(header.data(), header.size());
    const std::string chunk(1 << 20, '\0');
    std::string message;
    std::size_t given = 0;
    // Appends whole 1 MiB chunks while the frame stays short: fifteen chunks give 15728640 bytes,
    // since a sixteenth would reach 16777216, past the longest length of 16777215.
    while (given + chunk.size() < Frame::kMaxLength) {
        buffer.append(chunk.data(), chunk.size());
        given += chunk.size();
        ASSERT_FALSE(buffer.next(&message)) << "incomplete at " << given;
    }
    // The last piece is 16777215 - 15728640 = 1048575 bytes, one short of a chunk, completing the
    // frame exactly.
    buffer.append(chunk.data(), Frame::kMaxLength - given);
    ASSERT_TRUE(buffer.next(&message));
    EXPECT_EQ(message.size(), Frame::kMaxLength);
    EXPECT_EQ(buffer.buffered(), 0u);
}

// Thousands of small frames in few large pieces: the consumed front is
// dropped on the way (beyond 64 KB) without losing or reordering a byte.
TEST(TcpMsgFrameTest, ManyFramesPerPieceSurviveCompaction) {
    std::string stream;
    std::vector<std::string> sent;
    for (int i = 0; i < 20000; ++i) {
        // Payloads are distinct and add 0 to 36 'x' bytes, so frames differ in size and a lost or
        // reordered one changes the list.
        sent.push_back("message " + std::to_string(i) + std::string(i % 37, 'x'));
        stream += framed(sent.back());
    }
    FrameBuffer buffer;
    std::vector<std::string> got;
    std::string message;
    const std::size_t piece = 100003;  // frames straddle the pieces
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::string part = stream.substr(at, piece);
        buffer.append(part.data(), part.size());
        // Take only some, so that consumed bytes pile up in front.
        for (int n = 0; n < 3000 && buffer.next(&message); ++n) {
            got.push_back(message);
        }
    }
    while (buffer.next(&message)) {
        got.push_back(message);
    }
    EXPECT_EQ(got, sent);
}

// Whatever bytes arrive, cutting ends in messages, a wait for more, or the
// checksum failure; never anything else.
TEST(TcpMsgFrameTest, HostileBytesOnlyYieldFramesOrTheChecksumFailure) {
    // A fixed seed makes every run replay the same bytes.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        FrameBuffer buffer;
        // Up to 63 bytes, each zero about one time in four, so zero length and checksum bytes
        // occur often.
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() % 4 == 0 ? 0 : random());
        }
        // Keep lengths small now and then so that frames complete.
        if (bytes.size() >= 4 && round % 2 == 0) {
            bytes[1] = 0;
            bytes[2] = 0;
            // Length bytes 00 00 and 0 to 7 announce at most seven payload bytes, which the random
            // tail can complete.
            bytes[3] = static_cast<char>(random() % 8);
        }
        std::string message;
        try {
            buffer.append(bytes.data(), bytes.size());
            while (buffer.next(&message)) {
            }
        } catch (const TCPMSG::InvalidMsgException&) {
            // Whenever the checksum failure is thrown the buffer must be empty; any other
            // exception escapes the round and fails the test.
            EXPECT_EQ(buffer.buffered(), 0u);
        }
    }
}

}  // namespace
