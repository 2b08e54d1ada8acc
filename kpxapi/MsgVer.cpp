/*
 * Formats a version as decimal text, and carries it as one 32-bit number with the major byte
 * lowest in both directions.
 */
#include "kpxapi/MsgVer.h"

#include <cstdio>

namespace KPXAPI {

std::string MsgVer::to_string() const {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]);
    return text;
}

uint32_t MsgVer::as_uint() const {
    return uint32_t{m_bytes[0]} | uint32_t{m_bytes[1]} << 8 | uint32_t{m_bytes[2]} << 16 |
           uint32_t{m_bytes[3]} << 24;
}

MsgVer MsgVer::from_uint(uint32_t value) {
    return MsgVer(static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24));
}

}  // namespace KPXAPI
