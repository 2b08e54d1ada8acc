#pragma once

#include <cstdint>
#include <string>

namespace ONX {

// A 192-bit log mask. Bits are numbered 1 to 192; bit n lies at position
// (n - 1) mod 64 of the word that holds its range. The words are stored
// highest bits first:
//
//   word(0): bits 129..192   word(1): bits 65..128   word(2): bits 1..64
//
// The constructor takes them lowest bits first, so logmask_t(0x1) is bit 1 and
// logmask_t(0, 0x1) is bit 65. A plain value type, copied freely.
class logmask_t {
public:
    constexpr logmask_t() noexcept : m_words{0, 0, 0} {}
    constexpr explicit logmask_t(uint64_t bits_1_64, uint64_t bits_65_128 = 0,
                                 uint64_t bits_129_192 = 0) noexcept
        : m_words{bits_129_192, bits_65_128, bits_1_64} {}

    // Word i in storage order (0 holds bits 129..192).
    constexpr uint64_t word(int i) const noexcept { return m_words[i]; }
    void set_word(int i, uint64_t value) noexcept { m_words[i] = value; }

    constexpr bool is_zero() const noexcept { return (m_words[0] | m_words[1] | m_words[2]) == 0; }

    // True when the two masks have a set bit in common.
    constexpr bool intersects(const logmask_t& other) const noexcept {
        return ((m_words[0] & other.m_words[0]) | (m_words[1] & other.m_words[1]) |
                (m_words[2] & other.m_words[2])) != 0;
    }

    // Storage index of the word holding bit n: 2 for n <= 64, 1 for n <= 128,
    // else 0. The value of bit n inside that word: 1 << ((n - 1) mod 64),
    // computed on the unsigned number.
    static constexpr int word_of_bit(uint64_t n) noexcept { return n <= 64 ? 2 : n <= 128 ? 1 : 0; }
    static constexpr uint64_t value_of_bit(uint64_t n) noexcept {
        return uint64_t{1} << ((n - 1) % 64);
    }

    // 48 upper-case hexadecimal digits, the words in storage order, each as 16
    // digits with leading zeros; read as one number its lowest bit is bit 1.
    std::string to_string() const;

    friend constexpr bool operator==(const logmask_t& a, const logmask_t& b) noexcept {
        return a.m_words[0] == b.m_words[0] && a.m_words[1] == b.m_words[1] &&
               a.m_words[2] == b.m_words[2];
    }
    friend constexpr bool operator!=(const logmask_t& a, const logmask_t& b) noexcept {
        return !(a == b);
    }

private:
    uint64_t m_words[3];
};

}  // namespace ONX
