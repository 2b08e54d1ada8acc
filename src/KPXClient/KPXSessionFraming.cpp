// The compressed framing of KPXSession: detection, deflate and inflate.

#include <cstring>

#include "src/KPXClient/KPXSession.h"

namespace PLUV {

namespace {

// True when p holds the frame marker 0x1B followed by the first three bytes of a gzip member, so a
// lone 0x1B in other data is not taken for a frame. Four bytes from p must be readable.
bool is_marker(const char* p) {
    return static_cast<unsigned char>(p[0]) == 0x1B && static_cast<unsigned char>(p[1]) == 0x1F &&
           static_cast<unsigned char>(p[2]) == 0x8B && static_cast<unsigned char>(p[3]) == 0x08;
}

// Reads least significant byte first; going through unsigned char keeps bytes of 0x80 and above
// from being sign-extended.
std::uint32_t read_le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
           static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

void write_le32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

constexpr int kGzipWindowBits = 31;  // 15, with the gzip wrapper

}  // namespace

// Scans from the buffer's start, and the first of the two patterns found wins. With neither, it
// returns with the mode still unknown.
void KPXSession::detect_framing() {
    for (std::uint32_t i = 0; i + 3 < m_plain_count; ++i) {
        const char* p = m_plain_receive + i;
        if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
            m_receive_mode = MODE_PLAIN;
            break;
        }
        // Only from offset 4, because the frame's 4-byte length comes before the marker: 4 length
        // bytes then 1B 1F 8B 08 match at i = 4.
        if (i >= 4 && is_marker(p)) {
            m_receive_mode = MODE_FRAMED;
            break;
        }
    }
    if (m_receive_mode == MODE_UNKNOWN) {
        return;
    }
    if (m_send_mode == MODE_UNKNOWN) {
        m_send_mode = m_receive_mode;
    }
    // Everything received moves to the compressed buffer: the length prefix and any bytes before
    // it. decompress_frames skips those earlier bytes. The plain buffer restarts empty for the
    // inflated text.
    if (m_receive_mode == MODE_FRAMED) {
        std::memcpy(m_compressed_receive, m_plain_receive, m_plain_count);
        m_compressed_count = m_plain_count;
        m_compressed_read = 0;
        m_plain_count = 0;
    }
}

bool KPXSession::compress_pending() {
    constexpr std::uint32_t kRoom = kBufferSize - kFrameHeader;
    // Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocator. Level 1
    // favours speed.
    std::memset(&m_stream, 0, sizeof m_stream);
    int rc = deflateInit2(&m_stream, 1, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        ONX_LOG_WRN(
            m_log_handle, 90209, this,
            "Compression set-up failed (zlib " << rc << "), dropping session id: " << m_session_id);
        return false;
    }
    // Take as much as is sure to fit one frame; the rest goes in the next.
    std::uint32_t take = m_queued - m_sent;
    // deflateBound is never below its input, so a full queue of 655360 bytes exceeds kRoom
    // (655355). take then drops by an eighth plus one, to 573439, whose bound fits. The +1 makes
    // small amounts shrink too.
    while (deflateBound(&m_stream, take) > kRoom) {
        take -= take / 8 + 1;
    }
    m_stream.next_in = reinterpret_cast<Bytef*>(send_buffer() + m_sent);
    m_stream.avail_in = take;
    m_stream.next_out = reinterpret_cast<Bytef*>(m_compressed_send + kFrameHeader);
    m_stream.avail_out = kRoom;
    // With output room of at least deflateBound, one Z_FINISH call ends the member, so any other
    // result is a failure.
    rc = deflate(&m_stream, Z_FINISH);
    const std::uint32_t produced = static_cast<std::uint32_t>(m_stream.total_out);
    deflateEnd(&m_stream);
    if (rc != Z_STREAM_END) {
        ONX_LOG_WRN(
            m_log_handle, 90209, this,
            "Compression failed (zlib " << rc << "), dropping session id: " << m_session_id);
        return false;
    }
    m_frame_length = kFrameHeader + produced;
    m_frame_sent = 0;
    write_le32(m_compressed_send, m_frame_length);
    m_compressed_send[4] = static_cast<char>(kMarker);
    // Only the taken bytes count as framed; the rest of the queue waits for the next frame.
    m_sent += take;
    return true;
}

int KPXSession::decompress_frames() {
    int inflated = 0;
    std::uint32_t position = m_compressed_read;
    for (;;) {
        // The next marker; a frame starts 4 bytes before it.
        std::uint32_t start = position;
        bool found = false;
        // Starting 4 bytes past position leaves room for the length prefix, so a frame right at
        // the read position gives start equal to position.
        for (std::uint32_t i = position + 4; i + 3 < m_compressed_count; ++i) {
            if (is_marker(m_compressed_receive + i)) {
                start = i - 4;
                found = true;
                break;
            }
        }
        if (!found) {
            break;
        }
        if (start != position) {
            ONX_LOG_WRN(m_log_handle, 90208, this,
                        "Skipped " << start - position
                                   << " bytes that belong to no compressed frame, session id: "
                                   << m_session_id);
            position = start;
            m_compressed_read = start;
        }
        const std::uint32_t length = read_le32(m_compressed_receive + start);
        // A length under 5 cannot hold the frame header, and one above kBufferSize could never fit
        // the buffer.
        if (length < kFrameHeader || length > kBufferSize) {
            overflow();
            return -1;
        }
        // Incomplete frame: start equals m_compressed_read here, so making room moves it to offset
        // 0, where any accepted length fits. Then the loop waits for more bytes.
        if (m_compressed_count - start < length) {
            if (start + length > kBufferSize) {
                compact_compressed(true);
            }
            break;
        }
        std::memset(&m_stream, 0, sizeof m_stream);
        int rc = inflateInit2(&m_stream, kGzipWindowBits);
        std::uint32_t produced = 0;
        bool out_of_room = false;
        if (rc == Z_OK) {
            m_stream.next_in =
                reinterpret_cast<Bytef*>(m_compressed_receive + start + kFrameHeader);
            m_stream.avail_in = length - kFrameHeader;
            m_stream.next_out = reinterpret_cast<Bytef*>(m_plain_receive + m_plain_count);
            m_stream.avail_out = kBufferSize - m_plain_count;
            rc = inflate(&m_stream, Z_SYNC_FLUSH);
            produced = static_cast<std::uint32_t>(m_stream.total_out);
            out_of_room = m_stream.avail_out == 0;
            inflateEnd(&m_stream);
        }
        if (rc == Z_STREAM_END) {
            m_plain_count += produced;
            position = start + length;
            m_compressed_read = position;
            ++inflated;
            continue;
        }
        // The read position stays at start, so the whole frame is inflated again later. With an
        // empty plain buffer it cannot fit at all and is refused.
        if ((rc == Z_OK || rc == Z_BUF_ERROR) && out_of_room && m_plain_count != 0) {
            // Tried again once the subclass has consumed what is before it.
            break;
        }
        // Inflated bigger than the whole buffer, cut short, or damaged.
        ONX_LOG_WRN(m_log_handle, 90208, this,
                    "Compressed frame of " << length << " bytes refused (zlib " << rc
                                           << (out_of_room ? ", larger than the buffer" : "")
                                           << "), dropping session id: " << m_session_id);
        return -1;
    }
    compact_compressed(false);
    return inflated;
}

void KPXSession::compact_compressed(bool make_room) {
    if (m_compressed_read == 0) {
        return;
    }
    if (m_compressed_read >= m_compressed_count) {
        m_compressed_read = 0;
        m_compressed_count = 0;
        return;
    }
    const std::uint32_t unread = m_compressed_count - m_compressed_read;
    // Moves unread bytes down only when few or when room is demanded. Example: read 700 of count
    // 1200 moves 500 bytes, giving count 500 and read 0.
    if (unread < kCompactBelow || make_room) {
        std::memmove(m_compressed_receive, m_compressed_receive + m_compressed_read, unread);
        m_compressed_count = unread;
        m_compressed_read = 0;
    }
}

}  // namespace PLUV
