#include "framework/charconv/Utf8Decoder.h"

namespace {

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

int utf8_to_ucs2(uint16_t* dst, int32_t dst_capacity, const char* src, int32_t src_len) {
    if (dst == nullptr || src == nullptr || dst_capacity < 2) {
        return kCharconvNoRoom;
    }
    const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
    int32_t pos = 0;
    int32_t count = 0;
    bool invalid = false;
    // One unit of the capacity stays free for the terminating zero, so a text
    // that does not fit is reported rather than cut short.
    while (pos < src_len && count < dst_capacity - 1) {
        const uint8_t lead = in[pos];
        uint32_t unit;
        if (lead < 0x80) {
            unit = lead;
            pos += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (src_len - pos < 2 || !is_continuation(in[pos + 1])) {
                invalid = true;
                break;
            }
            unit = (static_cast<uint32_t>(lead & 0x1F) << 6) | (in[pos + 1] & 0x3F);
            pos += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (src_len - pos < 3 || !is_continuation(in[pos + 1]) ||
                !is_continuation(in[pos + 2])) {
                invalid = true;
                break;
            }
            unit = (static_cast<uint32_t>(lead & 0x0F) << 12) |
                   (static_cast<uint32_t>(in[pos + 1] & 0x3F) << 6) | (in[pos + 2] & 0x3F);
            if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF)) {
                invalid = true;  // overlong form or surrogate
                break;
            }
            pos += 3;
        } else {
            // A stray continuation byte, an overlong lead (C0, C1) or a lead of
            // 0xF0 or above, whose code points UCS-2 cannot hold.
            invalid = true;
            break;
        }
        dst[count++] = static_cast<uint16_t>(unit);
    }
    dst[count] = 0;
    if (invalid) {
        return kCharconvInvalid;
    }
    return pos < src_len ? kCharconvNoRoom : count;
}
