/*
 * Builds and parses the frames that wrap gzip-compressed HTTP bytes. make_frame compresses with
 * gzip and prefixes the header through raw_frame. FrameReader collects fed bytes and, on each next
 * call, returns one complete frame inflated. looks_framed makes a cheap decision from a stream's
 * first 8 bytes.
 */
#include "tools/httppeer/FrameCodec.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace httppeer {

std::string gzip(const std::string& plain) {
    z_stream s;
    std::memset(&s, 0, sizeof s);
    // Under zlib, windowBits 31 selects a gzip wrapper rather than a zlib one. The output buffer
    // exceeds deflateBound, so a single Z_FINISH call completes the member.
    deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&s, plain.size()) + 64);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    const std::size_t n = s.total_out;
    deflateEnd(&s);
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

// The length is written little-endian. For example, 300 (0x12C) gives the bytes 2C 01 00 00, then
// 0x1B.
std::string raw_frame(std::uint32_t length_field, const std::string& payload) {
    std::string frame(5, '\0');
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<char>((length_field >> (8 * i)) & 0xFF);
    }
    frame[4] = 0x1B;
    return frame + payload;
}

std::string make_frame(const std::string& plain) {
    const std::string member = gzip(plain);
    // The length field counts the 5 header bytes too, so a 20-byte member gives 25.
    return raw_frame(static_cast<std::uint32_t>(member.size() + 5), member);
}

bool looks_framed(const std::string& bytes) {
    return bytes.size() >= 8 && static_cast<unsigned char>(bytes[4]) == 0x1B &&
           static_cast<unsigned char>(bytes[5]) == 0x1F &&
           static_cast<unsigned char>(bytes[6]) == 0x8B && bytes[7] == 0x08;
}

// Failure is sticky: once set, every later call returns false. A partial frame returns false and
// is kept until more bytes are fed.
bool FrameReader::next(std::string* plain) {
    if (m_failed || m_pending.size() < 5) {
        return false;
    }
    std::uint32_t length = 0;
    // Reading bytes 3 down to 0 rebuilds the little-endian length that raw_frame wrote.
    for (int i = 3; i >= 0; --i) {
        length = length << 8 | static_cast<unsigned char>(m_pending[i]);
    }
    if (length < 5 || static_cast<unsigned char>(m_pending[4]) != 0x1B) {
        m_failed = true;
        return false;
    }
    if (m_pending.size() < length) {
        return false;
    }
    z_stream s;
    std::memset(&s, 0, sizeof s);
    inflateInit2(&s, 31);
    s.next_in = reinterpret_cast<Bytef*>(&m_pending[5]);
    s.avail_in = length - 5;
    std::string out;
    char chunk[65536];
    int rc = Z_OK;
    // Inflation proceeds in 64 KiB chunks until the gzip member ends (Z_STREAM_END) or an error or
    // a stall stops it. Only a completed member counts as a frame.
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(chunk);
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - s.avail_out);
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END) {
        m_failed = true;
        return false;
    }
    m_pending.erase(0, length);
    *plain = out;
    return true;
}

}  // namespace httppeer
