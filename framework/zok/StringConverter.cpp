/*
 * Holds a text as UTF-8 and converts between UTF-8 and UTF-16. UTF-8 input is stored as given.
 * UTF-16 input is transcoded at construction: surrogate pairs are joined, and an unpaired
 * surrogate throws. WideStr decodes the stored UTF-8 back into UTF-16 and throws on any malformed,
 * overlong or surrogate sequence. Null inputs become empty texts, and both directions stop at the
 * first NUL.
 */
#include "framework/zok/StringConverter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "framework/zok/Downcast.h"
#include "framework/zok/Error.h"

namespace zok {

namespace {

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Example: U+00E9 takes the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `p` (before `end`) into *code; returns its
// length, or 0 for a malformed, overlong or surrogate sequence.
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t* code) {
    const unsigned char lead = p[0];
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // A lead byte of the form 10xxxxxx (a continuation byte) or 11111xxx matches no branch and is
    // rejected.
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected rather than read past `end`.
    if (static_cast<std::size_t>(end - p) < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Example: C0 80 decodes to 0, which is below the two-byte minimum of 0x80, so this overlong
    // form is rejected.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

// Counts units up to the terminating zero; the text must be zero-terminated.
std::size_t Length16(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

StringConverter::StringConverter(const char16_t* text) {
    if (text == nullptr) {
        // A null pointer is converted as the empty text.
        text = u"";
    }
    ConstructInternalRepresentation(text, Length16(text));
}

StringConverter::StringConverter(const std::u16string& text) {
    ConstructInternalRepresentation(text.c_str(), text.size());
}

StringConverter::StringConverter(const char* text) : m_utf8(text != nullptr ? text : "") {}

// Built from c_str, so only the part before the first NUL character is kept.
StringConverter::StringConverter(const std::string& text) : m_utf8(text.c_str()) {}

void StringConverter::ConstructInternalRepresentation(const char16_t* text, std::size_t units) {
    // The sizes the converter takes are ints: the units with their terminator,
    // and four bytes per unit of output room.
    Downcast<int>(std::uint64_t{units} + 1, "<no info>");
    // Both checks throw when a size does not fit an int; their results are discarded.
    Downcast<int>(std::uint64_t{units} * 4 + 4, "<no info>");
    // Each UTF-16 unit yields at most 3 UTF-8 bytes (a pair of 2 units yields 4), so this reserve
    // is always enough.
    m_utf8.reserve(units * 3);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t unit = text[i];
        // An embedded zero unit ends the conversion, as the terminator would.
        if (unit == 0) {
            break;
        }
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
            // Example: D83D DE00 gives 0x3D << 10 = 0xF400, plus 0x200, plus 0x10000, which is
            // U+1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            Error error("zok::StringConverter: failed to convert the UTF-16 text: ");
            error << "unpaired surrogate at unit " << static_cast<std::uint32_t>(i);
            throw error;
        }
        AppendUtf8(m_utf8, unit);
    }
}

std::u16string StringConverter::WideStr() const {
    // Throws when the stored length plus 2 does not fit an int, before any decoding starts.
    Downcast<int>(std::uint64_t{m_utf8.size()} + 2, "<no info>");
    std::u16string wide;
    wide.reserve(m_utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(m_utf8.c_str());
    // The end comes from strlen, so decoding stops at the first NUL byte.
    const unsigned char* end = p + std::strlen(m_utf8.c_str());
    while (p < end) {
        char32_t code;
        const std::size_t length = DecodeUtf8(p, end, &code);
        if (length == 0) {
            Error error("zok::StringConverter::WideStr");
            // The message carries the whole stored text and the EILSEQ number.
            error << ": failed to convert the string: " << m_utf8.c_str() << " last error "
                  << static_cast<std::uint32_t>(EILSEQ);
            throw error;
        }
        // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and the low 10
        // bits 0x200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (code >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
        p += length;
    }
    return wide;
}

}  // namespace zok
