/*
 * Tests TCPMessage: it copies its bytes, tracks how much of them has been written, refuses a write
 * count that passes its end, and refuses null or empty input. whole_message_written(n) advances an
 * offset by n and reports whether the end has been reached. write_buffer and write_length then
 * give the unsent rest.
 */
#include "framework/TCPMessage.h"

#include <gtest/gtest.h>

#include "framework/NullPointerException.h"

namespace {

using ONX::TCPMessage;

const std::uint8_t kFive[] = {'h', 'e', 'l', 'l', 'o'};

TEST(TCPMessageTest, CopiesTheBytes) {
    std::uint8_t bytes[] = {1, 2, 3};
    TCPMessage m(bytes, 3);
    bytes[0] = 9;
    // The message holds a copy, not the caller's array, so the later change to bytes does not
    // reach it.
    EXPECT_NE(m.buffer(), bytes);
    EXPECT_EQ(m.buffer()[0], 1);
    EXPECT_EQ(m.buffer_size(), 3u);
}

TEST(TCPMessageTest, WriteOffsetAdvancesToTheEnd) {
    TCPMessage m(kFive, 5);
    EXPECT_EQ(m.write_length(), 5u);
    EXPECT_EQ(m.write_buffer(), m.buffer());
    EXPECT_FALSE(m.whole_message_written(0));
    EXPECT_EQ(m.write_length(), 5u);
    // Trace: 2 of 5 bytes written leaves the offset at 2 and 3 bytes to send.
    EXPECT_FALSE(m.whole_message_written(2));
    EXPECT_EQ(m.write_buffer(), m.buffer() + 2);
    EXPECT_EQ(m.write_length(), 3u);
    EXPECT_TRUE(m.whole_message_written(3));
    EXPECT_EQ(m.write_length(), 0u);
    EXPECT_TRUE(m.whole_message_written(0));
}

// An overflow is refused before it is counted: the message keeps a usable
// offset instead of one past its end.
TEST(TCPMessageTest, OverflowIsRefusedAndNotCommitted) {
    struct Case {
        std::uint32_t first;
        std::uint32_t second;
    };
    // Cases: 3 + 3 and 0 + 6 pass 5; 4 + 0xFFFFFFFF wraps to 3 in 32 bits and must still be
    // refused; 5 + 1 comes after a complete write.
    for (const Case c : {Case{3, 3}, Case{0, 6}, Case{4, 0xFFFFFFFFu}, Case{5, 1}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        TCPMessage m(kFive, 5);
        m.whole_message_written(c.first);
        EXPECT_THROW(m.whole_message_written(c.second), ONX::TCPMessageBufferOverflowException);
        // The refused count leaves the offset where the first write put it.
        EXPECT_EQ(m.write_length(), 5u - c.first);
        EXPECT_EQ(m.write_buffer(), m.buffer() + c.first);
    }
}

TEST(TCPMessageTest, RefusesNullAndEmpty) {
    EXPECT_THROW(TCPMessage(kFive, 0), ONX::TCPMessageEmptyBufferException);
    // Given both a null pointer and a zero size, the null check comes before the empty check.
    EXPECT_THROW(TCPMessage(nullptr, 0), ONX::NullPointerException) << "the pointer comes first";
    EXPECT_THROW(TCPMessage(nullptr, 4), ONX::NullPointerException);
}

}  // namespace
