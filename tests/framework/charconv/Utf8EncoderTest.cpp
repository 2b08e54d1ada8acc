/*
 * Tests ucs2_to_utf8. It must encode one-, two- and three-byte forms, join a surrogate pair into
 * one four-byte sequence, and turn a lone surrogate into the bytes of U+FFFD. Output that does not
 * fit and null buffers return kCharconvNoRoom. Every non-surrogate unit from 1 to 0xFFFF must
 * survive a round trip through utf8_to_ucs2.
 */
#include "framework/charconv/Utf8Encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/charconv/Utf8Decoder.h"

namespace {

TEST(Utf8Encoder, EncodesEachSequenceLength) {
    const struct {
        std::vector<uint16_t> units;
        std::string utf8;
    } cases[] = {
        {{0x41, 0x7F}, "A\x7f"},
        {{0xE9}, "\xc3\xa9"},
        {{0x65E5, 0x672C}, "\xe6\x97\xa5\xe6\x9c\xac"},
        {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},
        {{0xD800, 0x41},
         "\xef\xbf\xbd"
         "A"},
        {{0xDC00}, "\xef\xbf\xbd"},
        {{0xFFFD}, "\xef\xbf\xbd"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        char out[32];
        const int n =
            ucs2_to_utf8(c.units.data(), static_cast<int32_t>(c.units.size()), out, sizeof out);
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(out, n), c.utf8);
    }
}

// "A" plus the three-byte 0x65E5 needs 4 bytes, one more than out holds. A one-byte result in a
// one-byte buffer succeeds, so the encoder keeps no room for a zero.
TEST(Utf8Encoder, RefusesWhatDoesNotFit) {
    const uint16_t units[] = {0x41, 0x65E5};
    char out[3];
    EXPECT_EQ(ucs2_to_utf8(units, 2, out, 3), kCharconvNoRoom);
    EXPECT_EQ(ucs2_to_utf8(units, 1, out, 1), 1);
    EXPECT_EQ(ucs2_to_utf8(units, 1, nullptr, 4), kCharconvNoRoom);
    EXPECT_EQ(ucs2_to_utf8(nullptr, 1, out, 3), kCharconvNoRoom);
}

TEST(Utf8Encoder, RoundTripsThroughTheDecoder) {
    std::vector<uint16_t> all;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        if (u < 0xD800 || u > 0xDFFF) {
            all.push_back(static_cast<uint16_t>(u));
        }
    }
    // No unit in the list needs more than three bytes, so three per unit always suffices.
    std::string utf8(all.size() * 3, '\0');
    const int n = ucs2_to_utf8(all.data(), static_cast<int32_t>(all.size()), &utf8[0],
                               static_cast<int32_t>(utf8.size()));
    ASSERT_GT(n, 0);
    // One extra unit holds the decoder's terminating zero, which is popped before comparing.
    std::vector<uint16_t> back(all.size() + 1);
    EXPECT_EQ(utf8_to_ucs2(back.data(), static_cast<int32_t>(back.size()), utf8.data(), n),
              static_cast<int>(all.size()));
    back.pop_back();
    EXPECT_EQ(back, all);
}

}  // namespace
