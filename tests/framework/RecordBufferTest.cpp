/*
 * Tests ONX::RecordBuffer, a bounded byte buffer that also serves as a std::streambuf. The tests
 * cover line-feed widening, refusing output beyond capacity, and the was_cut() flag that records
 * it.
 */
#include "framework/RecordBuffer.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using ONX::RecordBuffer;

std::string contents(const RecordBuffer& b) {
    return std::string(b.data(), b.size());
}

TEST(RecordBuffer, LineFeedsWidenWithinCapacity) {
    struct Case {
        const char* name;
        size_t capacity;
        std::string before;
        size_t from;
        std::string after;
    };
    // In the cut cases, the widened text is trimmed to capacity, and a closing feed is kept when
    // the input had one. For example, capacity 8 and "abcdefg\n" give six letters plus "\r\n".
    const Case cases[] = {
        {"every feed", 16, "ab\ncd\n", 0, "ab\r\ncd\r\n"},
        {"no feed", 16, "abc", 0, "abc"},
        {"only from the offset", 16, "x\nab\n", 2, "x\nab\r\n"},
        {"exactly full", 8, "abcdef\n", 0, "abcdef\r\n"},
        {"cut keeps the final feed", 8, "abcdefg\n", 0, "abcdef\r\n"},
        {"cut counts inner feeds", 8, "a\nb\nc\nd\n", 0, "a\r\nb\r\n\r\n"},
        {"cut without a final feed", 4, "a\nbc", 0, "a\r\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuffer b(c.capacity, 8);
        ASSERT_EQ(b.append(c.before.data(), c.before.size()), c.before.size());
        b.expand_line_ends(c.from);
        EXPECT_EQ(contents(b), c.after);
    }
}

TEST(RecordBuffer, RefusesOutputBeyondCapacityAndRemembersIt) {
    RecordBuffer b(4, 8);
    EXPECT_EQ(b.append("abcdef", 6), 4u);
    EXPECT_TRUE(b.was_cut());
    // The buffer is full after the cut, so end_line replaces the last byte: "abcd" becomes
    // "abc\n".
    b.end_line();
    EXPECT_EQ(contents(b), "abc\n");

    // Resetting the size to zero also clears the cut flag.
    b.set_size(0);
    EXPECT_FALSE(b.was_cut());
    std::ostream os(&b);
    os << "xy";
    EXPECT_FALSE(b.was_cut());
    // Only "zz" fits in the four bytes; the refused byte sets badbit on the stream as well as the
    // cut flag.
    os << "zzz";
    EXPECT_TRUE(os.bad());
    EXPECT_TRUE(b.was_cut());
    EXPECT_EQ(contents(b), "xyzz");

    // A position reserved past capacity takes no output until moved back.
    b.set_size(10);
    EXPECT_EQ(b.size(), 10u);
    EXPECT_EQ(b.append("q", 1), 0u);
    b.set_size(1);
    EXPECT_EQ(b.append("q", 1), 1u);
    EXPECT_EQ(contents(b), "xq");
}

}  // namespace
