/*
 * Builds the dump text once in the constructor, line by line, into one exactly sized array laid
 * out by the column constants below. itoa writes each offset, and the stream operator prints the
 * finished text.
 */
#include "framework/Hexdump.h"

#include <cstring>

#include "framework/NullPointerException.h"

namespace ONX {

namespace {

// Column layout of one line, all derived from the width.
constexpr std::uint64_t kOffsetDigits = 8;
constexpr std::uint64_t kHexStart = kOffsetDigits + 3;  // after ":  "
constexpr std::uint64_t kHexWidth = 3 * Hexdump::m_width;
constexpr std::uint64_t kCharStart = kHexStart + kHexWidth + 2;
constexpr std::uint64_t kLineLength = kCharStart + Hexdump::m_width + 1;  // with '\n'
static_assert(kLineLength == 4 * Hexdump::m_width + 14, "a full line is 78 characters");

}  // namespace

const char Hexdump::m_lookup[17] = "0123456789ABCDEF";

Hexdump::Hexdump(const void* data, std::uint64_t count) : m_length(count) {
    if (count == 0) {
        throw ZeroLengthBufferException(__FILE__, __LINE__);
    }
    if (data == nullptr) {
        throw NullPointerException(__FILE__, __LINE__);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint64_t remainder = count % m_width;
    const std::uint64_t lines = count / m_width + (remainder != 0 ? 1 : 0);
    // For 20 bytes: remainder 4, two lines, and 2 * 78 - 12 + 1 = 145. Only the character column
    // of the short line shrinks, since the hex column is padded, and the 1 is the final zero.
    const std::uint64_t size = lines * kLineLength - (remainder != 0 ? m_width - remainder : 0) + 1;
    m_text.reset(new unsigned char[size]);
    unsigned char* out = m_text.get();
    for (std::uint64_t first = 0; first < count; first += m_width) {
        const std::uint64_t n = count - first < m_width ? count - first : m_width;
        // Offsets of 2^32 and beyond keep only their low eight digits.
        itoa(out, first, kOffsetDigits);
        std::memcpy(out + kOffsetDigits, ":  ", 3);
        unsigned char* hex = out + kHexStart;
        unsigned char* chars = out + kCharStart;
        for (std::uint64_t i = 0; i < n; ++i) {
            const unsigned char b = bytes[first + i];
            hex[0] = static_cast<unsigned char>(m_lookup[b >> 4]);
            hex[1] = static_cast<unsigned char>(m_lookup[b & 0x0F]);
            hex[2] = ' ';
            hex += 3;
            chars[i] = b >= 0x20 && b <= 0x7E ? b : '.';
        }
        // Pad the hex column of a short line, and the two blanks after it.
        std::memset(hex, ' ', static_cast<std::size_t>(out + kCharStart - hex));
        chars[n] = '\n';
        out = chars + n + 1;
    }
    *out = '\0';
}

void Hexdump::itoa(unsigned char* out, std::uint64_t value, std::uint64_t digits) {
    std::memset(out, '0', static_cast<std::size_t>(digits));
    // Leading zeros are preset by the memset, so the loop stops as soon as value runs out; 0x1A
    // with 8 digits gives 0000001A.
    for (std::uint64_t i = digits; i > 0 && value != 0; --i) {
        out[i - 1] = static_cast<unsigned char>(m_lookup[value & 0x0F]);
        value >>= 4;
    }
}

std::ostream& operator<<(std::ostream& out, const Hexdump& dump) {
    return out << "HEXDUMP of " << dump.length() << " bytes : \n\n"
               << reinterpret_cast<const char*>(dump.data()) << "\n\n";
}

}  // namespace ONX
