#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "framework/Exception.h"

namespace ONX {

ONX_PLAIN_EXCEPTION(ZeroLengthBufferException, "ZeroLengthBufferException in Hexdump object");

// A printable dump of a byte range for log records, built whole by the
// constructor and never changed afterwards. Each line holds 16 bytes: the
// offset as eight hexadecimal digits, a colon, two blanks, the bytes in
// hexadecimal each followed by a blank (the column is padded to 48
// characters on a short last line), two blanks, then each byte as itself
// when printable ASCII (0x20 to 0x7E) and as '.' otherwise, and a line feed:
//
//   00000000:  54 68 65 20 71 75 69 63 6B 20 62 72 6F 77 6E 20   The quick brown
//   00000010:  66 6F 78 0A                                       fox.
//
// Typical use is a temporary streamed into one log statement.
class Hexdump {
public:
    // Throws ZeroLengthBufferException for a count of 0 (whatever the
    // pointer), then NullPointerException for a null pointer.
    Hexdump(const void* data, std::uint64_t count);
    ~Hexdump() = default;
    Hexdump(const Hexdump&) = delete;
    Hexdump& operator=(const Hexdump&) = delete;

    // The number of bytes dumped (not the length of the text).
    std::uint64_t length() const { return m_length; }
    // The NUL-terminated text, owned by the dump.
    const unsigned char* data() const { return m_text.get(); }

    static constexpr std::uint64_t m_width = 16;
    static const char m_lookup[17];

private:
    // Writes value as exactly digits uppercase hexadecimal digits at out,
    // keeping the low digits of a longer value.
    static void itoa(unsigned char* out, std::uint64_t value, std::uint64_t digits);

    std::unique_ptr<unsigned char[]> m_text;
    std::uint64_t m_length;
};

// Writes "HEXDUMP of <count> bytes : ", two line ends, the dump text and two
// more line ends.
std::ostream& operator<<(std::ostream& out, const Hexdump& dump);

}  // namespace ONX
