#pragma once

#include <cstddef>
#include <cstdint>

namespace TCPMSG {

// The frame every message travels in: a 4-byte big-endian header holding the
// 8-bit checksum (low 8 bits of the sum of the payload bytes) in its top byte
// and the 24-bit payload length below it, then the payload. Four zero bytes
// are the disconnect notice.
struct Frame {
    static constexpr std::size_t kHeaderSize = 4;
    static constexpr std::uint32_t kMaxLength = 0xFFFFFF;

    // The low 8 bits of the sum of the bytes.
    static std::uint8_t checksum(const void* data, std::size_t length);
    // The same while copying the bytes to `to` (which does not overlap them).
    static std::uint8_t copy_and_checksum(void* to, const void* from, std::size_t length);

    // Writes the header of a payload of length bytes (1 to kMaxLength).
    static void write_header(std::uint8_t checksum, std::uint32_t length, unsigned char* out);
    // Checks the payload's length as every send does and writes its header:
    // an empty or too long payload throws InvalidMsgException
    // ("ConnectionImpl::send:Length cannot be zero", "...:string too large"
    // with the length) and writes nothing.
    static void write_checked_header(const void* payload, std::size_t length, unsigned char* out);

    // Reads a header.
    static void read_header(const unsigned char* in, std::uint8_t* checksum, std::uint32_t* length);
};

}  // namespace TCPMSG
