/*
 * Checks how MsgVer orders versions, its dotted text and packed number forms, and min_msg_ver,
 * which picks the version both sides can speak.
 */
#include "kpxapi/MsgVer.h"

#include <gtest/gtest.h>

using KPXAPI::MsgVer;

namespace {

struct OrderCase {
    MsgVer low;
    MsgVer high;
};

TEST(MsgVer, ComparesBytesFromMajorAsUnsignedNumbers) {
    const OrderCase cases[] = {
        {MsgVer(1, 9, 0, 0), MsgVer(1, 10, 0, 0)},
        {MsgVer(1, 255, 255, 255), MsgVer(2, 0, 0, 0)},
        {MsgVer(0, 1, 0, 6), MsgVer(0, 1, 0, 7)},
        {MsgVer(0, 1, 0, 255), MsgVer(0, 1, 1, 0)},
        {MsgVer(127, 0, 0, 0), MsgVer(128, 0, 0, 0)},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.low.to_string() + " < " + c.high.to_string());
        EXPECT_TRUE(c.high >= c.low);
        EXPECT_FALSE(c.low >= c.high);
        EXPECT_TRUE(c.low <= c.high);
        EXPECT_FALSE(c.high <= c.low);
    }
    const MsgVer same(1, 8, 0, 7);
    EXPECT_TRUE(same >= MsgVer(1, 8, 0, 7));
    EXPECT_TRUE(same <= MsgVer(1, 8, 0, 7));
}

TEST(MsgVer, TextAndNumberForms) {
    EXPECT_EQ(KPXAPI::CURRENT_MSG_VER.to_string(), "2.2.0.3");
    EXPECT_EQ(MsgVer(1, 10, 0, 255).to_string(), "1.10.0.255");
    EXPECT_EQ(MsgVer(1, 2, 3, 4).as_uint(), 0x04030201u);
    EXPECT_EQ(MsgVer::from_uint(0x04030201u), MsgVer(1, 2, 3, 4));
    // The number form does not order versions: 2.0.0.0 is above 1.0.0.1.
    EXPECT_LT(MsgVer(2, 0, 0, 0).as_uint(), MsgVer(1, 0, 0, 1).as_uint());
}

// min_msg_ver returns the peer version when it is lower than CURRENT_MSG_VER, and CURRENT_MSG_VER
// otherwise, including on an exact tie.
TEST(MsgVer, GateVersionIsTheLowerOfPeerAndOwn) {
    struct Case {
        MsgVer other;
        MsgVer gate;
    } cases[] = {
        {MsgVer(3, 0, 0, 0), KPXAPI::CURRENT_MSG_VER},
        {MsgVer(2, 2, 0, 3), KPXAPI::CURRENT_MSG_VER},
        {MsgVer(2, 2, 0, 2), MsgVer(2, 2, 0, 2)},
        {MsgVer(0, 0, 0, 0), MsgVer(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KPXAPI::min_msg_ver(c.other), c.gate) << c.other.to_string();
    }
}

}  // namespace
