/*
 * Converts between text and primitive values in both directions. from_text parses into a zeroed
 * PrimitiveValue, either with local parsers or with the codec's text conversions, and keeps buffer
 * bytes in the caller's storage. to_text decodes an encoded primitive and formats the three number
 * types itself with std::to_chars. It leaves every other type to znqbPrimitiveToString.
 */
#include "fieldtypes/PrimitiveText.h"

#include <charconv>
#include <cstring>

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbTextConversions.h"
#include "fieldtypes/DecimalText.h"

namespace QOR_NAMESPACE {

namespace {

// Gives the value of one hexadecimal digit, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes of text with each "(0xHH)" taken as one byte.
void unescape_bytes(const char* text, std::string& out) {
    out.clear();
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        // The length test keeps all five following reads inside the text. "a(0x41)b" becomes
        // "aAb", while "(0x4)" or "(0xZZ)" are copied as they stand.
        if (text[i] == '(' && length - i >= 6 && text[i + 1] == '0' && text[i + 2] == 'x' &&
            hex_digit(text[i + 3]) >= 0 && hex_digit(text[i + 4]) >= 0 && text[i + 5] == ')') {
            out += static_cast<char>(hex_digit(text[i + 3]) * 16 + hex_digit(text[i + 4]));
            i += 5;
        } else {
            out += text[i];
        }
    }
}

// Room for the text of one non-buffer primitive.
constexpr uint32_t kTextArea = 1024;
// The codec writes a FLOAT into that area with "%.*g" at this precision.
constexpr int kFloatPrecision = kTextArea - 3;
// The longest such text: sign, 767 significant digits, point, exponent.
constexpr size_t kFloatText = 1100;

}  // namespace

bool PrimitiveText::from_text(uint8_t type, const char* text, PrimitiveValue& value,
                              std::string& storage) {
    // Zeroing first is what gives the empty text the type's zero, since most empty cases below
    // return true without writing value.
    std::memset(&value, 0, sizeof value);
    bool empty = *text == '\0';
    // Wraps the text itself, uncopied, for the codec's conversions.
    QelBuffer in{static_cast<uint32_t>(std::strlen(text)),
                 reinterpret_cast<unsigned char*>(const_cast<char*>(text))};
    switch (type) {
        case ZNQB_DATA_DT_INTEGER:
            // An empty text is accepted whatever the parser returns for it.
            return DecimalText::to_int64(text, value.integer) || empty;
        case ZNQB_DATA_DT_UNSIGNED_INTEGER:
            return DecimalText::to_uint64(text, value.unsigned_integer) || empty;
        case ZNQB_DATA_DT_FLOAT: {
            if (empty) {
                return true;
            }
            const char* end = text;
            // The parser must consume the whole text: "1.5" passes, but "1.5x" stops at the x and
            // is refused.
            return DecimalText::to_double(text, value.floating, &end) && *end == '\0';
        }
        case ZNQB_DATA_DT_REAL:
            return empty || znqbBufferToReal(&value.real, &in) >= ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_DATE:
            return empty || znqbStringToDate(&value.date, &in) >= ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_TIME:
            return empty || znqbStringToTime(&value.time, &in) >= ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_DATETIME:
            return empty || znqbStringToDateTime(&value.date_time, &in) >= ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_BUFFER:
            // value.buffer points into storage, so storage must outlive value and stay unchanged.
            // An empty result has length 0.
            unescape_bytes(text, storage);
            value.buffer.length = static_cast<uint32_t>(storage.size());
            value.buffer.data = reinterpret_cast<unsigned char*>(&storage[0]);
            return true;
        default:
            return false;
    }
}

std::string PrimitiveText::to_text(const znqbEncBuffer& encoded, uint8_t type) {
    // Empty data, and codes at or below UNKNOWN or above BUFFER, give the empty string before any
    // decoding.
    if (encoded.length == 0 || encoded._data == nullptr || type <= ZNQB_DATA_DT_UNKNOWN ||
        type > ZNQB_DATA_DT_BUFFER) {
        return std::string();
    }
    // Numbers are written here with std::to_chars, which gives the codec's
    // printf text ("%lld", "%llu", and "%.*g" at its precision for a
    // 1,024-byte area: every digit of the double) many times faster.
    char digits[kFloatText];
    switch (type) {
        case ZNQB_DATA_DT_INTEGER: {
            int64_t v = 0;
            if (znqbDecodeInt(&encoded, &v) != ZNQB_RET_SUCCESS) {
                return std::string();
            }
            // The to_chars of a 64-bit integer needs at most 20 characters, far inside the area,
            // so its result is not checked.
            return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        }
        case ZNQB_DATA_DT_UNSIGNED_INTEGER: {
            uint64_t v = 0;
            if (znqbDecodeUInt(&encoded, &v) != ZNQB_RET_SUCCESS) {
                return std::string();
            }
            return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        }
        case ZNQB_DATA_DT_FLOAT: {
            double v = 0;
            if (znqbDecodeFloat(&encoded, &v) != ZNQB_RET_SUCCESS) {
                return std::string();
            }
            auto result = std::to_chars(digits, digits + sizeof digits, v,
                                        std::chars_format::general, kFloatPrecision);
            // A conversion error still yields the empty string rather than partial digits.
            return result.ec == std::errc() ? std::string(digits, result.ptr) : std::string();
        }
        default:
            break;
    }
    // The remaining types go through the codec into a zeroed 1024-byte area.
    char area[kTextArea] = {};
    QelBuffer out{kTextArea, reinterpret_cast<unsigned char*>(area)};
    // The text is taken from out.data and out.length as the call leaves them. A null data pointer
    // counts as failure.
    if (znqbPrimitiveToString(&out, type, &encoded) != ZNQB_RET_SUCCESS || out.data == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(out.data), out.length);
}

}  // namespace QOR_NAMESPACE
