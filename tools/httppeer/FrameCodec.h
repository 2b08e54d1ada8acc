#pragma once

// The compressed framing of the HTTP sessions, written independently of the
// sessions so that tests check one against the other. A frame is a 4-byte
// little-endian length of the whole frame, the byte 0x1B and one gzip member.

#include <cstdint>
#include <string>

namespace httppeer {

// One frame holding plain (gzip level 6).
std::string make_frame(const std::string& plain);

// A frame with the given length field and the raw bytes behind the marker.
std::string raw_frame(std::uint32_t length_field, const std::string& payload);

// One gzip member of plain.
std::string gzip(const std::string& plain);

// Cuts frames out of a byte stream and inflates them.
class FrameReader {
public:
    void feed(const std::string& bytes) { m_pending += bytes; }
    // The next complete frame's plain bytes; false when none is complete yet.
    // A damaged frame sets failed().
    bool next(std::string* plain);
    bool failed() const { return m_failed; }
    std::size_t pending() const { return m_pending.size(); }

private:
    std::string m_pending;
    bool m_failed = false;
};

// True when bytes start like a frame (0x1B 0x1F 0x8B 0x08 at offset 4).
bool looks_framed(const std::string& bytes);

}  // namespace httppeer
