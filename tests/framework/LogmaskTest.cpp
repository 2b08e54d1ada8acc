/*
 * Checks logmask_t, a mask held in three 64-bit words: its 48-digit hex text, how 1-based bit
 * numbers map to a word index and a one-bit value, and its zero and intersection tests.
 */
#include "framework/logmask_t.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using ONX::logmask_t;

TEST(Logmask, TextIsFortyEightDigitsHighestWordFirst) {
    struct Case {
        logmask_t mask;
        std::string text;
    };
    // The first constructor argument prints last: logmask_t(1, 0, 0) ends in "1", and
    // logmask_t(0x2710, 0x800, 0xABCDEF) puts ABCDEF in the first sixteen digits.
    const Case cases[] = {
        {logmask_t(), std::string(48, '0')},
        {logmask_t(1, 0, 0), std::string(47, '0') + "1"},
        {logmask_t(0, 1, 0), std::string(31, '0') + "1" + std::string(16, '0')},
        {logmask_t(0, 0, uint64_t{1} << 63), "8" + std::string(47, '0')},
        {logmask_t(0x2710, 0x800, 0xABCDEF),
         "0000000000ABCDEF"
         "0000000000000800"
         "0000000000002710"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mask.to_string(), c.text);
    }
}

TEST(Logmask, BitNumbersMapToWordAndPosition) {
    struct Case {
        uint64_t bit;
        int word;
        uint64_t value;
    };
    // Bits count from 1 and word 2 holds the lowest ones: bit 64 is the top bit of word 2, and bit
    // 65 starts word 1 at value 1.
    const Case cases[] = {
        {1, 2, 1},   {64, 2, uint64_t{1} << 63},  {65, 1, 1}, {128, 1, uint64_t{1} << 63},
        {129, 0, 1}, {192, 0, uint64_t{1} << 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        EXPECT_EQ(logmask_t::word_of_bit(c.bit), c.word);
        EXPECT_EQ(logmask_t::value_of_bit(c.bit), c.value);
    }
}

TEST(Logmask, IntersectionLooksAtEveryWord) {
    EXPECT_TRUE(logmask_t().is_zero());
    EXPECT_FALSE(logmask_t(0, 0, 4).is_zero());
    EXPECT_TRUE(logmask_t(0, 0, 4).intersects(logmask_t(1, 0, 6)));
    EXPECT_TRUE(logmask_t(0, 8, 0).intersects(logmask_t(0, 9, 0)));
    // Set bits in different words do not intersect, and neither does a zero mask with a full one.
    EXPECT_FALSE(logmask_t(1, 0, 0).intersects(logmask_t(0, 1, 0)));
    EXPECT_FALSE(logmask_t().intersects(logmask_t(~0ULL, ~0ULL, ~0ULL)));
}

}  // namespace
