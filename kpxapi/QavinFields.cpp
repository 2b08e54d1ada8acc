/*
 * Converts the text of fields whose type code is 18 between the Qavin encoding and UTF-8, or from
 * UTF-8 into one of the five charsets in the switch below. Each conversion passes through a UCS-2
 * unit buffer as large as the output block, and returns the bytes written, or 0 for any failure.
 * The field loop gives each field a new block six times its length, swaps it in only when bytes
 * came out, and frees the old block; a failed field keeps its old buffer.
 */
#include "kpxapi/QavinFields.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "framework/charconv/CharsetEncoders.h"
#include "framework/charconv/QavinDecoder.h"
#include "framework/charconv/Utf8Decoder.h"
#include "framework/charconv/Utf8Encoder.h"

namespace KPXAPI {

namespace {

constexpr int32_t kQavinType = 18;
constexpr uint64_t kGrowth = 6;  // output bytes per input byte

// A name's position plus one is its charset code, so "ISO2022J" is 2 and "Big5" is 6.
const char* const kCharsetNames[] = {"VANQ", "ISO2022J", "ISO2022C", "UTF8", "ShiftJIS", "Big5"};

bool has_escape_before_nul(const char* text, uint32_t length) {
    // Only the bytes before the first NUL or the length, whichever comes first, are searched for
    // 0x1B.
    for (uint32_t i = 0; i < length && text[i] != '\0'; ++i) {
        if (text[i] == '\x1b') {
            return true;
        }
    }
    return false;
}

}  // namespace

int charset_code(const char* name) {
    if (name == nullptr) {
        return CHARSET_UNKNOWN;
    }
    for (int i = 0; i < 6; ++i) {
        // Matching ignores case, so "utf8" returns 4.
        if (strcasecmp(name, kCharsetNames[i]) == 0) {
            return i + 1;
        }
    }
    return CHARSET_UNKNOWN;
}

std::string charset_name(int code) {
    return code >= 1 && code <= 6 ? kCharsetNames[code - 1] : "UNKNOWN";
}

uint32_t qavin_to_utf8(char* out, uint32_t capacity, const char* text, uint32_t length) {
    if (out == nullptr || text == nullptr || capacity == 0 || length == 0 || capacity > INT32_MAX ||
        length > INT32_MAX) {
        return 0;
    }
    // Text with no 0x1B before its end or its first NUL gives 0 and is left unconverted.
    if (!has_escape_before_nul(text, length)) {
        return 0;
    }
    // The UCS-2 buffer has as many units as the output has bytes; the limits above keep both sizes
    // within the converters' 32-bit counts.
    std::unique_ptr<uint16_t[]> units(new uint16_t[capacity]);
    const int count = qavin_to_ucs2(text, static_cast<int32_t>(length), units.get(),
                                    static_cast<int32_t>(capacity));
    if (count <= 0) {
        return 0;
    }
    const int written = ucs2_to_utf8(units.get(), count, out, static_cast<int32_t>(capacity));
    return written > 0 ? static_cast<uint32_t>(written) : 0;
}

uint32_t utf8_to_charset(char* out, uint32_t capacity, const char* text, uint32_t length,
                         int code) {
    // UTF-8 as the target, or an unknown code, gives 0, so the field keeps its UTF-8 bytes.
    if (code == CHARSET_UNKNOWN || code == CHARSET_UTF8 || out == nullptr || text == nullptr ||
        capacity == 0 || length == 0 || capacity > INT32_MAX || length > INT32_MAX) {
        return 0;
    }
    std::unique_ptr<uint16_t[]> units(new uint16_t[capacity]);
    const int count = utf8_to_ucs2(units.get(), static_cast<int32_t>(capacity), text,
                                   static_cast<int32_t>(length));
    if (count <= 0) {
        return 0;
    }
    const int32_t room = static_cast<int32_t>(capacity);
    int written;
    switch (code) {
        case CHARSET_VANQ:
            written = ucs2_to_vanq(units.get(), count, out, room);
            break;
        case CHARSET_ISO2022J:
            written = ucs2_to_iso2022j(units.get(), count, out, room);
            break;
        case CHARSET_ISO2022C:
            written = ucs2_to_iso2022c(units.get(), count, out, room);
            break;
        case CHARSET_SHIFTJIS:
            written = ucs2_to_shiftjis(units.get(), count, out, room);
            break;
        case CHARSET_BIG5:
            written = ucs2_to_big5(units.get(), count, out, room);
            break;
        default:
            return 0;
    }
    return written > 0 ? static_cast<uint32_t>(written) : 0;
}

void convert_qavin_fields_by_code(t_dbe_global_field_vector& fields, bool to_utf8, int code) {
    for (t_dbe_global_field& field : fields) {
        const uint32_t length = field.buffer_length();
        const unsigned char* old_block = field.buffer();
        if (field.hvn_type != kQavinType || length == 0 || old_block == nullptr) {
            continue;
        }
        // A block that a 32-bit length cannot describe is not attempted.
        const uint64_t block_size = kGrowth * length;
        if (block_size > INT32_MAX) {
            continue;
        }
        // For example, a 100-byte field gets a 600-byte block; the field's new length is the
        // number of bytes written, not the block size.
        std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
        char* out = reinterpret_cast<char*>(block.get());
        const char* in = reinterpret_cast<const char*>(old_block);
        const uint32_t n =
            to_utf8 ? qavin_to_utf8(out, static_cast<uint32_t>(block_size), in, length)
                    : utf8_to_charset(out, static_cast<uint32_t>(block_size), in, length, code);
        if (n > 0) {
            // The old pointer was taken before the swap and is freed with delete[] only once the
            // field holds the new block; when n is 0, the unique_ptr frees the new block instead.
            field.set_buffer(block.release(), n);
            delete[] old_block;
        }
    }
}

void convert_qavin_fields(t_dbe_global_field_vector& fields, bool to_utf8, const char* charset) {
    convert_qavin_fields_by_code(fields, to_utf8, charset_code(charset));
}

}  // namespace KPXAPI
