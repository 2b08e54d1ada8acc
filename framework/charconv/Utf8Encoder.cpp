/*
 * Converts UTF-16 units to UTF-8 one code point at a time. Each unit, or surrogate pair, is first
 * reduced to a code point. Its encoded length is then chosen from its range, room is checked, and
 * its bytes are written before the output offset advances.
 */
#include "framework/charconv/Utf8Encoder.h"

namespace {

bool is_high(uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

int ucs2_to_utf8(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity) {
    if (dst == nullptr || dst_capacity < 0 || (src == nullptr && count > 0)) {
        return kCharconvNoRoom;
    }
    int32_t out = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t cp = src[i];
        if (is_high(src[i]) && i + 1 < count && is_low(src[i + 1])) {
            // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i
            // then skips the low unit.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
            ++i;
        } else if (is_high(src[i]) || is_low(src[i])) {
            cp = 0xFFFD;
        }
        // U+00E9 needs 2 bytes, U+FFFD needs 3 and U+1F600 needs 4. A pair yields at most
        // 0x10FFFF, so 4 bytes always suffice.
        const int32_t need = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // Checked before any byte of the code point is written, so dst never ends in a partial
        // sequence; the earlier code points stay in dst.
        if (dst_capacity - out < need) {
            return kCharconvNoRoom;
        }
        char* p = dst + out;
        switch (need) {
            case 1:
                p[0] = static_cast<char>(cp);
                break;
            case 2:
                // Example: U+00E9 gives C0|03 = C3 and 80|29 = A9.
                p[0] = static_cast<char>(0xC0 | (cp >> 6));
                p[1] = static_cast<char>(0x80 | (cp & 0x3F));
                break;
            case 3:
                p[0] = static_cast<char>(0xE0 | (cp >> 12));
                p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                p[2] = static_cast<char>(0x80 | (cp & 0x3F));
                break;
            default:
                p[0] = static_cast<char>(0xF0 | (cp >> 18));
                p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                p[3] = static_cast<char>(0x80 | (cp & 0x3F));
                break;
        }
        out += need;
    }
    return out;
}
