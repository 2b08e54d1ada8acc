/*
 * Renders the three words as hexadecimal, filling each word's 16 digits from the right by peeling
 * off its low nibble.
 */
#include "framework/logmask_t.h"

namespace ONX {

std::string logmask_t::to_string() const {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(48, '0');
    for (int w = 0; w < 3; ++w) {
        uint64_t v = m_words[w];
        for (int d = 15; d >= 0; --d) {
            text[static_cast<size_t>(w * 16 + d)] = kDigits[v & 0xF];
            v >>= 4;
        }
    }
    return text;
}

}  // namespace ONX
