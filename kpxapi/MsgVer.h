#pragma once

// Protocol version of an API message: four unsigned bytes, major first. The
// header of every message carries the writer's version; fields that joined
// the protocol later are gated on the lower of the two sides' versions.

#include <cstdint>
#include <string>

namespace KPXAPI {

class MsgVer {
public:
    constexpr MsgVer() : m_bytes{0, 0, 0, 0} {}
    constexpr MsgVer(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build)
        : m_bytes{major, minor, patch, build} {}

    // Lexicographic on the bytes from major to build, each unsigned. Gates
    // are tested once per field record, so the test is one integer compare.
    constexpr bool operator>=(const MsgVer& other) const { return order() >= other.order(); }
    constexpr bool operator<=(const MsgVer& other) const { return order() <= other.order(); }
    constexpr bool operator==(const MsgVer& other) const { return order() == other.order(); }
    constexpr bool operator!=(const MsgVer& other) const { return order() != other.order(); }

    uint8_t major_number() const { return m_bytes[0]; }
    uint8_t minor_number() const { return m_bytes[1]; }
    uint8_t patch_number() const { return m_bytes[2]; }
    uint8_t build_number() const { return m_bytes[3]; }

    // "major.minor.patch.build" in decimal.
    std::string to_string() const;

    // The four bytes as one little-endian number (major lowest). Carries a
    // version by value; comparing two such numbers does not order versions.
    uint32_t as_uint() const;
    static MsgVer from_uint(uint32_t value);

    // The wire form: the four bytes in order.
    uint8_t* data() { return m_bytes; }
    const uint8_t* data() const { return m_bytes; }

private:
    // The bytes as one number with major highest: its order is the versions'.
    constexpr uint32_t order() const {
        return uint32_t{m_bytes[0]} << 24 | uint32_t{m_bytes[1]} << 16 | uint32_t{m_bytes[2]} << 8 |
               uint32_t{m_bytes[3]};
    }

    uint8_t m_bytes[4];
};

static_assert(sizeof(MsgVer) == 4, "a version travels as exactly four bytes");

// The process's own version, stamped into every message it builds.
inline constexpr MsgVer CURRENT_MSG_VER{2, 2, 0, 3};

// Gates: a field is on the wire only when the gate version of its message is
// at least the constant.
inline constexpr MsgVer MSG_VER_0_1_0_5{0, 1, 0, 5};
inline constexpr MsgVer MSG_VER_0_1_0_6{0, 1, 0, 6};
inline constexpr MsgVer MSG_VER_0_1_0_7{0, 1, 0, 7};
inline constexpr MsgVer MSG_VER_0_1_0_8{0, 1, 0, 8};
inline constexpr MsgVer MSG_VER_1_5_4_0{1, 5, 4, 0};
inline constexpr MsgVer MSG_VER_1_5_4_1{1, 5, 4, 1};
inline constexpr MsgVer MSG_VER_1_6_0_0{1, 6, 0, 0};
inline constexpr MsgVer MSG_VER_1_7_0_0{1, 7, 0, 0};
inline constexpr MsgVer MSG_VER_1_8_0_0{1, 8, 0, 0};
inline constexpr MsgVer MSG_VER_1_8_0_4{1, 8, 0, 4};
inline constexpr MsgVer MSG_VER_1_8_0_7{1, 8, 0, 7};
inline constexpr MsgVer MSG_VER_2_0_0_1{2, 0, 0, 1};

// Gate version of one message. Writing, `other` is the peer's version;
// reading, it is the version found in the message's own header. Either way
// the result is the lower of it and CURRENT_MSG_VER, so a newer peer is
// served at the process's own version.
constexpr MsgVer min_msg_ver(const MsgVer& other) {
    return CURRENT_MSG_VER <= other ? CURRENT_MSG_VER : other;
}

}  // namespace KPXAPI
